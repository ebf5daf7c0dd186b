// RcloneStore: a folder of an rclone remote (object storage, an SFTP server, ...) as an
// off-site store, each call one start of the rclone client.
#pragma once

#include "offsite/OffsiteSettings.h"
#include "offsite/OffsiteStore.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QStringList>

struct RunResult;

// Empty when rclone can take `settings` (whose `remote` is not empty); otherwise why
// not, naming the setting: a remote RemoteNameProblem refuses, an empty `rclone`, and
// one on the local backend (":local:", or a remote that rclone_config defines as a local
// folder or an alias of one) that is the backup folder, lies inside it or holds it
// (links resolved): each run would copy onto itself and remote_keep delete archives
// that keep keeps.
QString RcloneSettingsProblem(const OffsiteSettings& settings);

// The client is started as the dump client is (argument vector, no shell, a session of
// its own, killed with us and on a stop request), with a minimal environment and
// bounded retries. Each start has its own time limit besides the step's: 60 s, plus the
// archive's size at `remote_min_rate` when it moves or reads an archive, so a storage
// that accepts connections and then stalls fails the call in that time, not in the
// many minutes rclone's own retries of an idle connection would take; once one has
// reached it, Stalled() is true and nothing more is started in the step. Listings go
// through a file in the scratch folder; logs are read as rclone's JSON lines. Secrets
// stay in the configuration file: no key ever stands on a command line.
//
//     RcloneStore store(settings, programFolder, workFolder);
//     if (const QString why = store.CheckBeforeTheDump(); !why.isEmpty()) fail(why);
//     store.StartStep(limit);
//     store.List(sizes, why);
class RcloneStore : public OffsiteStore {
public:
    // `scratchFolder` (ending in "/") takes the client's listings while it runs.
    RcloneStore(const OffsiteSettings& settings, const QString& programFolder, const QString& scratchFolder);

    // rclone asks for MD5 where the storage keeps it (S3 does, for uploads from a file),
    // else for SHA-1: a storage asked for a hash it lacks may fail the listing, so one
    // listing for each.
    int Features() const override { return kHashMd5 | kHashSha1; }
    QString Location() const override { return m_remote; }
    QString PathOf(const QString& name) const override;

    // The client found (as the dump client is: a path relative to the program's folder,
    // a program beside ours, or a name along PATH) and trusted; its configuration a
    // regular file only its owner may read (mode 0600) and only trusted owners may change.
    QString CheckBeforeTheDump() override;
    void StartStep(std::chrono::seconds limit) override;

    bool List(QMap<QString, qint64>& sizes, QString& why) override;
    bool ListOne(const QString& name, int hashes, qint64 bytes, RemoteFile& file, QString& why) override;
    // From the file, not a stream: the object then carries its MD5 on S3 too.
    bool Upload(const QString& localPath, const QString& name, qint64 bytes, bool& touched, QString& why) override;
    bool Delete(const QString& name, QString& why) override;
    // rclone checks the download against the storage's hash.
    bool Download(const QString& name, const QString& localPath, QString& why) override;

    bool Stopped() const override { return m_stopped; }
    bool Stalled() const override { return m_stalled; }

private:
    QStringList CommonArguments() const;
    // Runs the client with `arguments`; false with `why` set when it failed. With `out`,
    // its standard output; with `upload`, its statistics go to OnProgress as that archive's.
    // `bytes`: the size of the archive the call moves or reads, which lengthens its limit.
    bool Rclone(const QStringList& arguments, QByteArray* out, QString& why, const QString& upload = {}, qint64 bytes = 0);
    // This start's own limit in milliseconds, for a call that moves or reads `bytes`.
    qint64 CallLimitMs(qint64 bytes) const;
    // False with `why` set when the finished start `run` failed; `callBinds`: its own
    // limit, `callLimit` ms, was shorter than what was left of the step's.
    bool Succeeded(const RunResult& run, bool callBinds, qint64 callLimit, qint64 bytes, QString& why);
    // One `lsjson` of `target` with the digest `hashType` ("MD5", "SHA-1"; empty: none).
    bool ListPath(const QString& target, const QString& hashType, qint64 bytes, QByteArray& json, QString& why);

    QString m_remote;
    QString m_program;
    QString m_config;
    QString m_programFolder;
    QString m_scratch;
    std::chrono::seconds m_timeout{0};
    qint64 m_minRate = 0; // bytes a second
    QDeadlineTimer m_deadline;
    int m_exitCode = 0; // of the client's last run
    bool m_stopped = false;
    // A start of the client reached its own limit: the storage stopped answering, and
    // waiting out that limit again for each archive left would only add to the step.
    bool m_stalled = false;
};
