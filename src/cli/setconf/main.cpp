// dumpero-setconf: writes settings into set.dat beside dumpero, through the program's
// own settings code. Reads "name=value" lines from standard input, so that no secret
// ever stands on a command line:
//     printf 'host=127.0.0.1\nps=secret\n' | dumpero-setconf
// Line ends may be LF or CR LF. In a value, "\n" stands for a line break and "\\" for
// one backslash; any other backslash is kept as it is. Lines that are empty or start
// with "#" (after blanks) are skipped. A name given twice keeps its last value. Every value given is
// stored, also one equal to what set.dat already holds. A verify or keep value that
// the backup would refuse is refused here, and nothing is written; so is input that
// could not be stored as it is (not UTF-8, or holding a NUL byte), and a control
// character in any value but a secret's.
#include "backup/BackupSettings.h"
#include "cli/InstanceSettings.h"
#include "cli/ProgramArgs.h"
#include "cli/setconf/NewPrefix.h"
#include "cli/setconf/PrunePreview.h"
#include "cli/setconf/Recovery.h"
#include "cli/setconf/Show.h"
#include "cli/setconf/Status.h"
#include "platform/CoreDumps.h"
#include "platform/Exception.h"
#include "util/ProgramFolders.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

QString Unescaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[i + 1];
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The name=value pairs of the input in order, a repeated name keeping its last value
// at its first place.
std::vector<std::pair<QString, QString>> ReadAssignments(QFile& in)
{
    std::vector<std::pair<QString, QString>> values;
    // All of it at once: reading a line of a stream stops at a NUL byte as if it ended there.
    const QByteArray input = in.readAll();
    int number = 0;
    for (qsizetype start = 0; start < input.size();) {
        ++number;
        const qsizetype end = input.indexOf('\n', start);
        const qsizetype next = end < 0 ? input.size() : end + 1;
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString line = utf8(QByteArrayView(input).sliced(start, next - start));
        start = next;
        if (utf8.hasError()) // a password in another encoding would be stored changed
            throw Exception(QStringLiteral("řádek %1 není text v UTF-8").arg(number));
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        if (line.contains(QChar(0))) // set.dat keeps a text up to its first NUL: the rest would be lost
            throw Exception(QStringLiteral("řádek %1 obsahuje bajt NUL").arg(number));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) // the line may be a bare secret: show none of it
            throw Exception(QStringLiteral("řádek není ve tvaru jméno=hodnota (před „=“ chybí jméno)"));
        const QString name = line.left(eq).trimmed();
        const QString value = Unescaped(line.mid(eq + 1));
        bool replaced = false;
        for (auto& [known, stored] : values)
            if (known.compare(name, Qt::CaseInsensitive) == 0) {
                stored = value;
                replaced = true;
            }
        if (!replaced)
            values.emplace_back(name, value);
    }
    return values;
}

// Stores the "name=value" lines of standard input in set.dat, all or none of them.
// Returns the exit code: 0 written, 1 refused (why on standard error).
int WriteSettingsFromInput()
{
    try {
        InstanceSettings settings;
        // A missing set.dat starts from the defaults and is written only when all the
        // input is accepted.
        settings.LoadIfPresent();
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            throw Exception(QStringLiteral("standardní vstup nelze číst"));
        for (const auto& [name, value] : ReadAssignments(in)) {
            TNastaveniItem* item = settings.nast->ItemByName(name);
            item->SetValue(Variant(value));
            item->MarkModified();
        }
        // Values that would fail every later run are refused now, not at the next backup.
        if (const QString problem = ControlCharacterProblem(TextSettings(*settings.nast)); !problem.isEmpty())
            throw Exception(problem);
        const BackupSettings values = settings.Settings();
        if (const QString problem = SettingsProblem(values); !problem.isEmpty())
            throw Exception(problem);
        settings.nast->SaveConf();
        for (const QString& warning : SettingsWarnings(values))
            std::fprintf(stderr, "dumpero-setconf: varování: %s\n", warning.toLocal8Bit().constData());
    } catch (const Exception& e) {
        std::fprintf(stderr, "dumpero-setconf: %s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    RefuseCoreDumps(); // before anything holds a secret
    QCoreApplication app(argc, argv);
    AppDir = GetAppDir();
    QStringList rest;
    if (const std::optional<int> code = StartArguments(Program::SetConf, argc, argv, rest)) // --help, --version, wrong arguments
        return *code;
    if (rest.contains(QStringLiteral("--status")))
        return CheckStatus(rest);
    if (rest.contains(QStringLiteral("--show")))
        return ShowSettings();
    if (rest.contains(QStringLiteral("--prune-preview")))
        return PreviewPruning();
    if (const std::optional<int> code = HandleRecoveryOptions(rest)) // --export-recovery, --import-recovery
        return *code;
    if (rest.contains(QStringLiteral("--new-prefix")))
        return NewPrefix();
    return WriteSettingsFromInput();
}
