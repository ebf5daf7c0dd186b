// ExtractOptions: one row per option of dumpero-extract.
#include "cli/extract/ExtractOptions.h"

#include "cli/extract/Failure.h"

namespace {

// An option: its name, what it sets, and for one that takes a value (the next
// argument), what is said when the value is missing.
struct Option {
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing and reach the options
    // only through the parameter.
    void (*apply)(ExtractOptions& options, const QString& value);
    const char* missingValue; // nullptr: the option takes no value
};

const Option kOptions[] = {
    {"--prefix-file", [](ExtractOptions& o, const QString& file) { o.prefixFile = file; },
     "--prefix-file chce jméno souboru (\"-\": standardní vstup)."},
    {"--remote", [](ExtractOptions& o, const QString&) { o.fromRemote = true; }, nullptr},
    {"--allow-zipcrypto", [](ExtractOptions& o, const QString&) { o.allowed.zipCrypto = true; }, nullptr},
    {"--any-name", [](ExtractOptions& o, const QString&) { o.allowed.anyName = true; }, nullptr},
    {"--prefix",
     [](ExtractOptions&, const QString&) {
         // The row exists to give the reason instead of "unknown option". It declares no value, so
         // the refusal comes before the next argument is looked at.
         Fail(kUsage, QStringLiteral("Předpona hesla se na příkazovém řádku nezadává (každý výpis procesů by ji ukázal): "
                                     "použijte --prefix-file SOUBOR nebo DUMPERO_ARCHIVE_PREFIX."));
     },
     nullptr},
};

const Option* FindOption(const QString& arg)
{
    // Names match whole: "--prefix" does not catch "--prefix-file", and "--prefix-file=x" is found
    // in no row.
    for (const Option& option : kOptions)
        if (arg == QLatin1String(option.name))
            return &option;
    return nullptr;
}

} // namespace

ExtractOptions ParseExtractOptions(const QStringList& args)
{
    ExtractOptions options;
    QStringList positional;
    bool optionsEnded = false; // after "--", an archive named "-x.zip" is a name
    // Each argument is tried in a fixed order: after "--" it is a name, then come the restore
    // options, the table, unknown options, and last a name. Both kinds of option may move i past
    // their value.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded) {
            positional << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (QString error; TakeRestoreOption(args, i, options.restore, error)) {
            // The call returns true for a restore option it recognised even if its value is bad;
            // the error text alone tells the two apart.
            if (!error.isEmpty())
                Fail(kUsage, error);
        } else if (const Option* option = FindOption(arg)) {
            QString value;
            if (option->missingValue) {
                // The next argument is taken as the value whatever it looks like, even if it
                // starts with a dash.
                if (++i >= args.size())
                    Fail(kUsage, QString::fromUtf8(option->missingValue));
                value = args[i];
            }
            option->apply(options, value);
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            Fail(kUsage, QStringLiteral("Neznámá volba %1 (viz dumpero-extract --help).").arg(arg));
        } else {
            positional << arg;
        }
    }
    if (positional.isEmpty() || positional.size() > 2)
        Fail(kUsage, QStringLiteral("Použití: dumpero-extract [--prefix-file SOUBOR] [--allow-zipcrypto] [--any-name] ARCHIV [VÝSTUP] (viz --help)."));
    // Checked after the loop, because options may come in any order and --restore may follow those
    // that depend on it.
    if (const QString problem = RestoreUsageProblem(options.restore, positional.size(), options.prefixFile == QStringLiteral("-"));
        !problem.isEmpty())
        Fail(kUsage, problem);
    options.archive = positional[0];
    // "a.zip -" and "a.zip" both leave the output empty, which Extract takes as standard output.
    options.output = positional.size() == 2 && positional[1] != QLatin1String("-") ? positional[1] : QString();
    return options;
}

QByteArray ChosenPrefix(const ExtractOptions& options, const ArchivePolicy& policy)
{
    // What counts is that a source was given, not what it holds: an empty first line still wins
    // over the environment and set.dat.
    if (options.prefixFile)
        return PrefixFromFile(*options.prefixFile);
    // True for a variable set to nothing too, so an empty value replaces the prefix of set.dat.
    if (qEnvironmentVariableIsSet("DUMPERO_ARCHIVE_PREFIX"))
        return qgetenv("DUMPERO_ARCHIVE_PREFIX");
    return policy.prefix;
}
