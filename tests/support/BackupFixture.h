// A private program folder, a backup folder and a database with awkward data, on the
// tests' MariaDB server.
#pragma once

#include "support/TempDir.h"

#include <QMap>
#include <QProcess>
#include <QStringList>

#include <functional>

// What `dumpero direct` printed, each line's leading time stamp taken off (rawStdErr
// and rawStdOut keep it).
struct ProcessResult {
    int exitCode = -1;
    QByteArray stdErr;
    QByteArray stdOut;
    QByteArray rawStdErr = {};
    QByteArray rawStdOut = {};
};

// A Python script that runs its arguments as a program on a pseudo-terminal and prints
// what the program wrote there, ending with its exit code: `python3 -c kOnATerminal PROGRAM ...`.
inline constexpr const char kOnATerminal[] = "import os, pty, sys\n"
                                          "pid, fd = pty.fork()\n"
                                          "if pid == 0: os.execv(sys.argv[1], sys.argv[1:])\n"
                                          "out = b''\n"
                                          "while True:\n"
                                          "    try: data = os.read(fd, 65536)\n"
                                          "    except OSError: break\n"
                                          "    if not data: break\n"
                                          "    out += data\n"
                                          "sys.stdout.buffer.write(out)\n"
                                          "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";

class BackupFixture : public TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program folder holding copies of dumpero, dumpero-setconf and dumpero-extract.
    QString AppFolder() const { return m_appFolder; }
    // Makes `name` (below the test's folder) the program folder, with fresh copies.
    void UseAppFolder(const QString& name);
    QString BackupFolder() const { return Path("backup") + "/"; }

    // Settings that back up the fixture's database into BackupFolder().
    QMap<QString, QString> GoodSettings() const;
    void SetConf(const QMap<QString, QString>& settings);
    // `dumpero direct` in the test's folder, without a display; `childSetup` runs in the
    // child before the program starts (signal dispositions, limits, umask).
    ProcessResult RunDirect(const QStringList& extraEnv = {}, const std::function<void()>& childSetup = {});
    // Starts `dumpero direct` the same way, without waiting for it; with `launcher`,
    // that program runs it (its arguments, then dumpero's path and "direct").
    void StartDirect(QProcess& p, const QStringList& extraEnv = {}, const QStringList& launcher = {});
    // `dumpero direct` as StartDirect() starts it, with a pseudo-terminal for standard
    // input, output and error (python3's pty); what the terminal showed goes in stdOut,
    // as it came (with its time stamps), and stdErr stays empty.
    ProcessResult RunDirectOnATerminal(const QStringList& extraEnv = {});
    // One of the three programs of the program folder, run in the test's folder without a
    // display or DUMPERO_HOME, with `input` on standard input and `env` added.
    ProcessResult RunProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                             const QStringList& env = {});
    // Fills the fixture's database with generated rows (bench/gen_dump.py).
    void LoadGeneratedRows(int sizeMb, int seed);
    // The environment that loads the fault shim (see faultshim/FaultShim.c).
    static QStringList ShimEnv(const QStringList& more);
    // True once no process runs whose command line holds `marker`; waits up to `ms`.
    static bool NoProcessWith(const QByteArray& marker, int ms = 5000);

    // A stand-in dump client beside the program: a shell script with `body`.
    void WriteFakeDump(const QString& name, const QByteArray& body);
    // Writes that stand-in and makes it the dump client of GoodSettings(); returns
    // the settings stored.
    QMap<QString, QString> UseFakeDump(const QString& name, const QByteArray& body);

    // Flips a bit pattern in the program folder's set.dat so that it no longer loads;
    // returns its bytes as they now are.
    QByteArray DamageSetDat();
    // The bytes of the program folder's set.dat.
    QByteArray SetDatBytes() const;

    // Every file below the test's folder whose name matches one of `patterns`.
    QStringList FilesMatching(const QStringList& patterns) const;
    // The files of BackupFolder(), hidden ones too, but for the series lock.
    QStringList Archives() const;

    // Loads `dump` into a fresh database; returns its name.
    QString Restore(const QByteArray& dump);
    // CHECKSUM TABLE of every table of `database`, by table name.
    QMap<QString, QString> Checksums(const QString& database);

    static const QString kPassword;
    // What standard error of a good run holds while the archive password prefix is the
    // public default, and nothing else.
    static QByteArray DefaultPrefixWarning();
    // `text` without the local time ("2026-12-15T03:00:04+01:00 ") that starts each line
    // of an unattended run's output; false in `allDated` when a line lacks it.
    static QByteArray Undated(const QByteArray& text, bool* allDated = nullptr);
    // An unattended run's report lines (standard output) without the time and "dumpero: ".
    static QByteArray ReportLines(const QByteArray& text);
    QString m_database;
    QString m_user;
    QStringList m_databasesToDrop;
    QString m_appFolder;
};
