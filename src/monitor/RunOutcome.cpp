// RunOutcome: the table of exit codes and what each text says of them.
#include "monitor/RunOutcome.h"

namespace {

// Every lookup and help text below is driven by this table, so a new exit code needs a row here.
// Initialisers are positional and must follow the field order of RunOutcome; both help texts list
// the rows in the order they stand here. Use "" for a text that does not apply, not nullptr:
// ExitCodeMetricHelp dereferences metric.
constexpr RunOutcome kOutcomes[] = {
    {kExitSuccess, "success", false, "archiv je zapsán a s verify=1 přečten zpět a zkontrolován", "success", ""},
    {kExitBackupFailed, "failure", true,
     "záloha selhala; příčina je na standardním chybovém výstupu (archiv, který\n"
     "kontrolou neprošel, je přejmenován na .zip.bad)",
     "failure", ""},
    {kExitSettingsFailed, "", false, "set.dat nelze přečíst (poškozený nebo zapsaný jiným klíčem); zůstává netknutý", "", ""},
    {kExitBusy, "", false, "právě běží jiná záloha", "", ""},
    {kExitStartupFailed, "", false,
     "spuštění selhalo: pomocný soubor nelze zapsat, chybné argumenty nebo chybí\n"
     "displej pro okno",
     "", ""},
    {kExitWarning, "warning", true,
     "archiv je zapsán a zkontrolován, ale staré archivy (nastavení keep, remote_keep)\n"
     "nešlo všechny smazat, kopie mimo počítač (nastavení remote) selhala nebo soubor\n"
     "metrik (nastavení metrics) nešlo nahradit; řádek \"varování:\" nebo chyba na\n"
     "standardním chybovém výstupu říká co",
     "the archive was written and checked, but old archives were left, the off-site copy failed or the metrics file could "
     "not be replaced",
     "keep remote_keep remote metrics"},
};

} // namespace

std::span<const RunOutcome> RunOutcomes()
{
    // The array has static storage, so the span and pointers into it stay valid for the whole run.
    return kOutcomes;
}

const RunOutcome* FindOutcome(int code)
{
    for (const RunOutcome& outcome : kOutcomes)
        if (outcome.code == code)
            return &outcome;
    return nullptr;
}

QString OutcomeWord(ExitCode code)
{
    const RunOutcome* outcome = FindOutcome(code);
    // Both a row with an empty word (kExitBusy, say) and an unknown code give a string for which
    // isEmpty() is true.
    return outcome ? QString::fromLatin1(outcome->word) : QString();
}

ExitCode ExitCodeOf(BackupResult result, const QStringList& warnings)
{
    // Warnings count only for a success: a failed run with warnings still gives 1, a busy one 3. A
    // value outside the enum also falls through to failure.
    switch (result) {
    case BackupResult::Success: return warnings.isEmpty() ? kExitSuccess : kExitWarning;
    case BackupResult::Busy: return kExitBusy;
    case BackupResult::Failed: break;
    }
    return kExitBackupFailed;
}

QString ExitCodeHelp()
{
    QString text;
    // Two spaces, a one-digit code and two more make five columns, the indent given to
    // continuation lines; a two-digit code would break the alignment.
    for (const RunOutcome& outcome : kOutcomes)
        text += QStringLiteral("  ") + QString::number(outcome.code) + QStringLiteral("  ") +
                QString::fromUtf8(outcome.help).replace(QLatin1Char('\n'), QLatin1String("\n     ")) + QLatin1Char('\n');
    return text;
}

QString ExitCodeMetricHelp()
{
    QStringList parts;
    // Codes 2, 3 and 4 have an empty metric and are skipped, so the list reads "0: success; 1:
    // failure; 5: ...".
    for (const RunOutcome& outcome : kOutcomes)
        if (*outcome.metric)
            parts << QString::number(outcome.code) + QStringLiteral(": ") + QLatin1String(outcome.metric);
    return QStringLiteral("Exit code of the last backup run (") + parts.join(QStringLiteral("; ")) + QStringLiteral(").");
}
