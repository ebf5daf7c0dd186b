// ProgramArgs: the help and version texts of the three programs and the checks of
// their arguments.
#include "cli/ProgramArgs.h"

#include "backup/BackupSettings.h"
#include "cli/Instance.h"
#include "monitor/RunOutcome.h"
#include "monitor/RunStatus.h"
#include "series/ArchiveName.h"
#include "settings/DataFileKey.h"
#include "util/ProgramFolders.h"
#include "util/Utils.h"

#include <cmath>
#include <cstdio>

#ifndef DUMPERO_VERSION
// Fallback for a build that defines no version. It has to be a quoted string literal, because
// VersionText joins it to its neighbours at compile time: with this value dumpero prints "dumpero
// 0".
#define DUMPERO_VERSION "0"
#endif

namespace {

// The longest --max-age: ten years; beyond that a limit is no limit.
constexpr double kLongestMaxAgeHours = 10 * 366 * 24.0;

// The part that all three help texts share. It fills its own %1 here, and callers append the
// finished text after their own arg() calls, so the placeholder numbers of the two don't mix. It
// ends right after its last variable, without a blank line, so that DumperoHelp and ExtractHelp
// can go on with variables of their own.
QString Environment()
{
    return QStringLiteral("Proměnné prostředí:\n"
                          "  %1  klíč, kterým je set.dat zašifrován; nenastavená nebo prázdná:\n"
                          "                        vestavěná výchozí hodnota. Všechny programy a všechny běhy\n"
                          "                        musí vidět tutéž hodnotu.\n"
                          "  DUMPERO_HOME          složka instance, když chybí --home.\n")
        .arg(QLatin1String(kDataFileKeyVariable));
}

// The archive name pattern is joined with + and arg() binds only to the literal after it, so
// nothing in the pattern is taken for a placeholder. Both values go into one arg() call, which
// replaces them in a single pass: a "%1" inside the path of set.dat stays as it is.
QString DumperoHelp(const QString& setDat)
{
    // The usage lines must come first and end with the first empty line of the text, as in the
    // other two helps: RefuseArguments cuts the text there to show the usage alone.
    return QStringLiteral(
               "Použití: dumpero [--home SLOŽKA] [direct]\n"
               "         dumpero --help | --version\n"
               "\n"
               "Zálohuje jednu databázi MySQL/MariaDB do archivu chráněného heslem a označeného\n"
               "časem: výstup programu pro výpis databáze zabalí do backpth + nazev + \"") +
           ArchiveName::Pattern() +
           QStringLiteral("\".\n"
               "Výpis obsahuje tabulky (jeden ucelený snímek), jejich spouště, pohledy, uložené\n"
               "procedury a funkce a události, kromě tabulek v nastavení ignore (výchozí: newver;\n"
               "prázdné: žádná); souhrnný řádek jmenuje ty z nich, které databáze má.\n"
               "\n"
               "--home SLOŽKA určuje složku instance se souborem set.dat a pracovní složkou .Te\n"
               "(výchozí: DUMPERO_HOME, jinak složka programu).\n"
               "\n"
               "Režimy:\n"
               "  dumpero          okno: \"Vytvořit zálohu\" provede jednu zálohu. Podržte Ctrl při\n"
               "                   spuštění a otevře se i okno nastavení. Potřebuje displej.\n"
               "  dumpero direct   jedna záloha bez obsluhy, pak konec (cron, časovač systemd).\n"
               "                   Displej nepotřebuje, na žádný dialog nečeká. Chyby jdou na standardní\n"
               "                   chybový výstup; každý smazaný starý archiv (nastavení keep) a souhrnný\n"
               "                   řádek na standardní výstup; na terminálu ukazuje standardní chybový\n"
               "                   výstup průběh na jednom řádku.\n"
               "\n"
               "Návratové kódy běhu bez obsluhy (okno končí vždy 0):\n"
               "%1"
               "\n"
               "Soubor nastavení: %2\n"
               "  Zapisuje ho dumpero-setconf, ukáže ho dumpero-setconf --show.\n"
               "\n")
               .arg(ExitCodeHelp(), setDat) +
           Environment() +
           QStringLiteral("  DUMPERO_NOTIFY_TIMEOUT  kolik sekund smí běžet příkaz notify (výchozí 60).\n"
                          "  DUMPERO_DUMP_TIMEOUT  kolik sekund smí běžet výpis, než je zastaven a záloha\n"
                          "                        selže (výchozí 21600, šest hodin).\n"
                          "  DUMPERO_REMOTE_TIMEOUT  kolik sekund smí trvat kopie mimo počítač (výchozí\n"
                          "                        21600).\n"
                          "\n"
                          "Viz též: dumpero-setconf --help, dumpero-extract --help, man dumpero.\n");
}

// The settings dumpero-setconf takes, each with what it does and its default: the help
// lines of the settings table, the names in a column of their own.
QString SetConfSettings()
{
    // The names are padded to 26 characters and one space follows, which makes 27. A longer name
    // is not cut, and that space still parts it from its help.
    constexpr qsizetype kNames = 27; // the width of the names' column
    // Two spaces before the name and the 27 of the column: continuation lines start after 29
    // spaces, right under the first line of the help.
    const QString indent(2 + kNames, QLatin1Char(' '));
    QString text = QStringLiteral("Nastavení (oddíl \"setup\"):\n");
    // The lines come from the settings table itself, in its order, so a row added there with a
    // help text shows up here without a change to this function.
    for (const SettingRow& row : SettingRows()) {
        if (row.help.isEmpty())
            continue; // told on the line of another row
        // A row whose line also tells of other rows gives the names to show in helpNames; a null
        // helpNames means the row's own name.
        const QString names = QString::fromLatin1(row.helpNames ? row.helpNames : row.name);
        // replace() changes the string it is called on, so it works on a copy and the shared table
        // keeps its text. Each line break inside the help gets the indent after it, and the last
        // one, added afterwards, gets none.
        text += QStringLiteral("  ") + names.leftJustified(kNames - 1) + QLatin1Char(' ') +
                QString(row.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    return text;
}

// Built as the usage and description, then the settings table, the exit codes and the environment.
// SetConfSettings is appended after arg() has run, so a percent sign in a setting's help can't be
// taken for a placeholder. The number of the warning exit code comes from kExitWarning, so the
// text follows the constant.
QString SetConfHelp(const QString& setDat)
{
    return QStringLiteral(
               "Použití: dumpero-setconf [--home SLOŽKA] < NASTAVENÍ\n"
               "         dumpero-setconf [--home SLOŽKA] --show\n"
               "         dumpero-setconf [--home SLOŽKA] --new-prefix\n"
               "         dumpero-setconf [--home SLOŽKA] --prune-preview\n"
               "         dumpero-setconf [--home SLOŽKA] --status [--max-age HODINY] [--deep]\n"
               "         dumpero-setconf [--home SLOŽKA] --export-recovery SOUBOR [--passphrase-file SOUBOR]\n"
               "         dumpero-setconf [--home SLOŽKA] --import-recovery SOUBOR [--passphrase-file SOUBOR] [--overwrite]\n"
               "         dumpero-setconf --help | --version\n"
               "\n"
               "Zapíše nastavení do %1; řádky \"jméno=hodnota\" čte ze standardního vstupu\n"
               "(řádky začínající # přeskočí), takže žádné heslo nestojí na příkazovém řádku:\n"
               "    printf 'host=127.0.0.1\\nuser=backup\\nps=tajne\\ndb=shop\\n' | dumpero-setconf\n"
               "Řádky mohou končit LF i CR LF; jméno zadané dvakrát platí s poslední hodnotou.\n"
               "V hodnotě znamená \\n zalomení řádku a \\\\ jedno zpětné lomítko; jiné zpětné\n"
               "lomítko zůstává.\n"
               "--show vypíše platné nastavení v téže podobě, heslo a předponu hesla archivů\n"
               "skryje; řádky # uchovávání řeknou, co ponechají keep a remote_keep s pravidly\n"
               "kalendáře.\n"
               "--prune-preview vypíše archivy, které by příští běh smazal zde i na úložišti\n"
               "(remote), a nic nesmaže.\n"
               "Pravidla kalendáře se skládají s keep: archiv, který ponechá kterékoli, zůstane.\n"
               "    printf 'keep_daily=7\\nkeep_weekly=4\\nkeep_monthly=12\\nkeep_yearly=3\\n' | dumpero-setconf\n"
               "ponechá týden nocí a poslední archiv každého ze 4 týdnů, 12 měsíců a 3 let\n"
               "(nejvýše 26 archivů). Archivy z doby před nastavením pravidel se řadí do svých\n"
               "dní jako nové: první běh po změně smaže ty, které žádné pravidlo neponechá;\n"
               "vypíše je předem --prune-preview.\n"
               "--status posoudí běhy zapsané v history.jsonl vedle set.dat jako zásuvný modul\n"
               "dohledu: návratový kód 0 OK, 1 WARNING (poslední běh selhal nebo skončil kódem %2,\n"
               "novější archiv už není, jak ho běh zapsal, nebo se archivy nekontrolují, verify=0;\n"
               "dobrý archiv je mladší než --max-age, výchozí 26 hodin, nejvýš deset let),\n"
               "2 CRITICAL (žádný tak mladý dobrý archiv), 3 UNKNOWN (žádný běh není zapsán,\n"
               "historii nelze přečíst, chybné argumenty nebo složka instance jiného uživatele:\n"
               "kontrolu spouštějte jako on, sudo -u UŽIVATEL). Dobrý archiv je obyčejný soubor\n"
               "(ne odkaz) uživatele, který zapsal historii, s velikostí a časem změny, jaké zapsal\n"
               "jeho běh; --deep ho navíc přečte zpět a zkontroluje jako běh (předponou hesla ze\n"
               "set.dat).\n"
               "--new-prefix uloží novou ArchivePasswordPrefix z 32 náhodných písmen a číslic a\n"
               "jednou ji vypíše na standardní výstup: uschovejte ji mimo tento počítač, bez ní\n"
               "se žádný dále vytvořený archiv neotevře. Standardní vstup se nečte.\n"
               "--export-recovery SOUBOR zapíše do nového souboru (práva 0600; existující nikdy\n"
               "nepřepíše) vše, co obnova na novém počítači potřebuje: všechna nastavení ze set.dat\n"
               "(i heslo k databázi a ArchivePasswordPrefix), konfiguraci rclone (rclone_config)\n"
               "a soubory, které jmenuje (key_file, pubkey_file, known_hosts_file,\n"
               "service_account_file), zapečetěné heslem: AES-256-GCM, klíč z hesla odvozený\n"
               "funkcí scrypt. Heslo (aspoň 12 znaků) se zadává na terminálu bez opisu, dvakrát,\n"
               "nebo na prvním řádku --passphrase-file SOUBOR (\"-\": standardní vstup, /dev/fd/N:\n"
               "zděděný deskriptor); z příkazového řádku se nebere nikdy.\n"
               "--import-recovery SOUBOR ověří heslo (chybné heslo nebo poškozený soubor: kód 1 a\n"
               "nic se nezapíše) a zapíše do složky instance (chybí-li, vytvoří ji) set.dat,\n"
               "rclone.conf a soubory klíčů, vše s právy 0600; cesty ke klíčům v rclone.conf\n"
               "přepíše na jejich nová místa a vypíše je. Existující set.dat, rclone.conf ani klíč\n"
               "nepřepíše, leda s --overwrite. set.dat zašifruje klíčem DUMPERO_DATAFILE_KEY,\n"
               "který platí teď.\n"
               "\n")
               .arg(setDat, QString::number(kExitWarning)) +
           SetConfSettings() +
           QStringLiteral(
               "\n"
               "--home SLOŽKA určuje složku instance, jejíž set.dat se myslí (chybí-li, vytvoří se\n"
               "s právy 0700; výchozí: DUMPERO_HOME, jinak složka programu).\n"
               "\n"
               "Návratové kódy: 0 zapsáno (nebo vypsáno), 1 selhalo (příčina je na standardním\n"
               "chybovém výstupu), 4 chybné argumenty (u --status 3 UNKNOWN).\n"
               "\n") +
           Environment();
}

// The final arg() belongs to the last long literal only, the one that names set.dat; the pieces
// before it are joined as they are. The archive name in the example comes from ArchiveName::Make
// with a fixed time, so it follows the naming the program uses and is the same at each call.
QString ExtractHelp(const QString& setDat)
{
    return QStringLiteral(
               "Použití: dumpero-extract [--home SLOŽKA] [--prefix-file SOUBOR] [--remote] [--allow-zipcrypto]\n"
               "                         [--any-name] [--] ARCHIV [VÝSTUP]\n"
               "         dumpero-extract --restore DB [--threads N] [--replace] [--no-binlog]\n"
               "                         [--host HOST] [--port PORT] [--user UŽIVATEL]\n"
               "                         [--password-file SOUBOR] [další volby výše] ARCHIV\n"
               "         dumpero-extract --help | --version\n"
               "\n"
               "S --restore DB nahraje výpis rovnou do databáze DB serveru z nastavení (host, port,\n"
               "user, ps v set.dat; --host, --port, --user je nahradí, heslo pak z prvního řádku\n"
               "--password-file SOUBOR, \"-\": standardní vstup). Chybějící DB vytvoří; DB, která\n"
               "už něco obsahuje, odmítne, dokud nedáte --replace (celý její obsah nahradí obsah\n"
               "zálohy). Tabulky založí jedno spojení, řádky nahrává N spojení najednou (--threads,\n"
               "výchozí počet jader, nejvýš 16; i řádky jedné tabulky jdou do více spojení), pak\n"
               "přijdou spouště, pohledy, procedury a události a nakonec kontrola počtu řádků\n"
               "každé tabulky a počtu objektů proti výpisu. Selhaný příkaz zastaví všechna spojení\n"
               "a zpráva řekne jeho řádek a tabulku; SIGTERM a SIGINT obnovu zastaví a řeknou, co\n"
               "se nahrálo (návratový kód 1: databáze je neúplná). --no-binlog: spojení nepíší do\n"
               "binárního logu (potřebuje právo SUPER nebo BINLOG ADMIN).\n"
               "\n"
               "Zapíše výpis ze záložního archivu do VÝSTUPU (nový soubor; existující se nikdy\n"
               "nepřepíše) nebo na standardní výstup, takže obnovu provede jediný příkaz:\n"
               "    dumpero-extract ") +
           ArchiveName::Make(QStringLiteral("shop"), QDateTime(QDate(2026, 12, 15), QTime(3, 0))) +
           QStringLiteral(" | mariadb shop\n"
               "Archiv se celý zkontroluje dřív, než na standardní výstup odejde první bajt.\n"
               "S --remote je ARCHIV jméno archivu ve složce z nastavení remote: rclone\n"
               "(rclone_config) ho nejdřív stáhne do soukromé dočasné složky, takže nový počítač\n"
               "obnoví zálohu se souborem set.dat, rclone.conf a tímto programem.\n"
               "\n"
               "Obnoví jen to, co zapisuje záloha: výpis, který není zašifrovaný, je poškozený\n"
               "archiv (ten podvrhne každý, kdo smí do úložiště psát). S encryption=aes256 odmítne\n"
               "archiv šifrovaný ZipCrypto; --allow-zipcrypto ho přesto obnoví (archivy z doby\n"
               "před aes256). Odmítne archiv, jehož výpis je z jiného času, než říká razítko jeho\n"
               "jména (") +
           ArchiveName::Pattern() +
           QStringLiteral("): starší záloha pod novějším jménem; --any-name ho přesto\n"
               "obnoví. Jméno bez razítka (latest.zip) se neporovnává.\n"
               "Výstup vždy začíná řádkem, kterým mariadb-dump zapíná v klientovi režim sandbox:\n"
               "klient mariadb pak odmítne příkazy výpisu jako \\! (shell) nebo source.\n"
               "\n"
               "Heslo plyne z tokenu archivu a z ArchivePasswordPrefix v %1\n"
               "(--home SLOŽKA: v té instanci). Pro archivy jiné instalace dejte její předponu na\n"
               "první řádek SOUBORU (\"-\": standardní vstup) nebo do DUMPERO_ARCHIVE_PREFIX; z\n"
               "příkazového řádku se nebere nikdy, tam by ji ukázal každý výpis procesů.\n"
               "\n"
               "Návratové kódy:\n"
               "  0  výpis je zapsán (s --restore: obnoven a zkontrolován)\n"
               "  1  archiv je poškozený nebo mu chybí položky, je odmítnutý (ZipCrypto, čas jména),\n"
               "     nebo VÝSTUP nelze zapsat; s --restore i obnova, která selhala nebo byla zastavena\n"
               "  2  set.dat nelze přečíst, nebo (s --remote) nelze použít jeho nastavení kopie mimo\n"
               "     počítač (prázdné remote, rclone.conf, kterou smí číst i jiní)\n"
               "  3  chybná předpona hesla\n"
               "  4  chybné argumenty\n"
               "\n")
               .arg(setDat) +
           Environment() +
           QStringLiteral("  DUMPERO_ARCHIVE_PREFIX  předpona hesla archivů místo té ze set.dat.\n");
}

// Whether rest[i] is a word `program` takes after the instance folder; moves `i` past
// an option's value and counts dumpero-setconf's modes. Empty, or why it is refused.
QString WordProblem(Program program, const QStringList& rest, int& i, int& modes)
{
    // A reference into the list, not to whatever i points at later: after ++i below it still names
    // the option, which the messages need. It stays valid because the list is not changed here.
    const QString& arg = rest[i];
    bool known = false;
    QString error;
    if (program == Program::Dumpero) {
        // Each word is judged on its own, so "direct" given twice passes as well.
        known = arg.compare(QLatin1String("direct"), Qt::CaseInsensitive) == 0;
    } else if (arg == QLatin1String("--max-age")) {
        // The number is parsed only to judge it and then dropped; the caller learns here just
        // whether the value is acceptable.
        double hours = 0;
        // The bounds check must stand first, since --max-age may be the last word. With "--max-age
        // --status" the second word is read as the value, is no number, and the option is refused.
        known = i + 1 < rest.size() && MaxAgeHours(rest[i + 1], hours);
        if (!known)
            error = QStringLiteral("--max-age HODINY: počet hodin větší než 0, nejvýš %1 (deset let)").arg(kLongestMaxAgeHours);
        // Steps onto the value, and the loop's own ++i then goes past it. Without this the value,
        // "48" say, would be judged as a word and refused as unknown.
        ++i;
    } else if (arg == QLatin1String("--deep")) {
        known = true;
    } else if (arg == QLatin1String("--export-recovery") || arg == QLatin1String("--import-recovery") ||
               arg == QLatin1String("--passphrase-file")) {
        // An option at the end of the line and one followed by an empty word are refused alike.
        // Whether the file exists or can be read is not looked at here.
        known = i + 1 < rest.size() && !rest[i + 1].isEmpty();
        if (!known)
            error = QStringLiteral("%1 SOUBOR: chybí jméno souboru").arg(arg);
        // The passphrase file only accompanies an export or an import, so it is not counted;
        // counting it would make each such pair look like two modes.
        if (arg != QLatin1String("--passphrase-file"))
            ++modes;
        ++i;
    } else if (arg == QLatin1String("--show") || arg == QLatin1String("--new-prefix") || arg == QLatin1String("--status") ||
               arg == QLatin1String("--prune-preview")) {
        known = true;
        // Occurrences are counted, not different modes: "--show --show" gives 2 and
        // CombinationProblem refuses it like two modes that exclude each other.
        ++modes;
    } else {
        // The last word that is accepted; anything else leaves known false and falls through to
        // the general message.
        known = arg == QLatin1String("--overwrite");
    }
    // The branches that take a value have set a more precise message by now, and this one must not
    // replace it.
    if (!known && error.isEmpty())
        error = QStringLiteral("neznámý argument „%1“").arg(arg);
    // An empty string is the sign of success all through these checks, so each refusal has to
    // carry a text.
    return error;
}

// dumpero-setconf's modes given together, and options given without the mode they
// belong to. Empty, or why the arguments are refused.
QString CombinationProblem(const QStringList& rest, int modes)
{
    // The options are searched for in the whole list, so their order doesn't matter: "--deep
    // --status" is as good as "--status --deep".
    const bool exporting = rest.contains(QStringLiteral("--export-recovery"));
    const bool importing = rest.contains(QStringLiteral("--import-recovery"));
    // Comes first so that the checks below may assume a single mode at most, and each has to ask
    // only for the mode its option belongs to.
    if (modes > 1)
        return QStringLiteral("--show, --new-prefix, --status, --prune-preview, --export-recovery a --import-recovery nejdou dohromady");
    if (rest.contains(QStringLiteral("--max-age")) && !rest.contains(QStringLiteral("--status")))
        return QStringLiteral("--max-age patří k --status");
    if (rest.contains(QStringLiteral("--deep")) && !rest.contains(QStringLiteral("--status")))
        return QStringLiteral("--deep patří k --status");
    // The one option that serves two modes, so it is refused only when both are absent.
    if (rest.contains(QStringLiteral("--passphrase-file")) && !exporting && !importing)
        return QStringLiteral("--passphrase-file patří k --export-recovery a --import-recovery");
    if (rest.contains(QStringLiteral("--overwrite")) && !importing)
        return QStringLiteral("--overwrite patří k --import-recovery");
    // No mode at all is fine too: for dumpero-setconf it means reading settings from standard
    // input.
    return QString();
}

// The arguments after the instance folder, then the folder itself. Empty, or why the
// program may not go on.
QString ArgumentsProblem(Program program, const QStringList& rest, const QString& home)
{
    int modes = 0; // dumpero-setconf: at most one of --show, --new-prefix, --status, --prune-preview, the recovery file's two
    QString error;
    // Word 0 is the program's own name. The loop stops at the first refused word, so that is the
    // one reported, and WordProblem moves i itself past the values of options.
    for (int i = 1; i < rest.size() && error.isEmpty() && program != Program::Extract; ++i)
        error = WordProblem(program, rest, i, modes);
    // Runs only when each word was accepted, because modes is incomplete after a loop that stopped
    // early.
    if (error.isEmpty())
        error = CombinationProblem(rest, modes);
    // Needed apart from modes, which says how many modes were given but not which.
    const bool importing = rest.contains(QStringLiteral("--import-recovery"));
    // True for the two uses that write set.dat into the instance folder: settings from standard
    // input (no mode) and --new-prefix. --show, --status, --prune-preview and --export-recovery
    // only read the instance, so for them a missing folder is an error and must not be created.
    const bool creates = program == Program::SetConf && (modes == 0 || rest.contains(QStringLiteral("--new-prefix")));
    // Judged before it is made: a missing folder by the folders above it. An import
    // makes it only once the recovery file has opened.
    if (error.isEmpty())
        CheckInstanceFolder(home.isEmpty() ? GetAppDir() : home, ProgramName(program), error);
    // Only a folder that was named is prepared; an empty home stands for the program's own folder.
    // The condition on error keeps a folder that was just refused from being created.
    if (error.isEmpty() && !home.isEmpty() && !importing)
        PrepareInstanceFolder(home, creates, error);
    // Carries either the first problem found in the words or their combination, or what the two
    // folder functions left in it.
    return error;
}

// Ends the program for `error`, before it has touched anything.
int RefuseArguments(Program program, const QStringList& rest, const QString& error)
{
    // A monitoring system reads the check's first line and its exit code: a check that
    // cannot judge is UNKNOWN with the reason on that line, not the usage.
    if (program == Program::SetConf && rest.contains(QStringLiteral("--status"))) {
        // Goes to standard output, unlike the usage below, because that is where a monitoring
        // system looks for the verdict.
        PrintOut(QStringLiteral("DUMPERO UNKNOWN - %1\n").arg(PluginText(error)));
        // The numeric value of the level is the exit code itself, so the enumerators can't be
        // renumbered without changing what the monitoring sees.
        return int(StatusLevel::Unknown);
    }
    // Takes what stands before the first empty line, the "Použití" block. The folder may be left
    // empty because the path of set.dat is mentioned only after that line in all three texts.
    const QString usage = HelpText(program, QString()).section(QStringLiteral("\n\n"), 0, 0);
    // The temporary byte arrays live until the end of the whole call, so the pointers from
    // constData() are good for as long as fprintf needs them.
    std::fprintf(stderr, "%s: %s\n%s\n", ProgramName(program).toLocal8Bit().constData(), error.toLocal8Bit().constData(),
                 usage.toLocal8Bit().constData());
    // The same code for all three programs; only the --status check above answers with its own.
    return kExitUsage;
}

} // namespace

// The value is written to hours even when the answer is false, so callers may use it only after
// true. The limit works out at 10 * 366 * 24 = 87840 hours: "87840" and "0.5" pass, "0", "-1" and
// "87841" don't.
bool MaxAgeHours(const QString& text, double& hours)
{
    bool number = false;
    // Reads by the C locale whatever the user's language: "1.5" is a number, "1,5" is not.
    hours = text.toDouble(&number);
    return number && std::isfinite(hours) && hours > 0 && hours <= kLongestMaxAgeHours;
}

void PrintOut(const QString& text)
{
    // The length written is that of the encoded bytes, not of the QString: in UTF-8 the Czech
    // letters take two bytes each, and counting characters would cut the end of the text.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString ProgramName(Program program)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when a program is added. The return at the end serves only a value outside the
    // enumeration.
    switch (program) {
    case Program::Dumpero: return QStringLiteral("dumpero");
    case Program::SetConf: return QStringLiteral("dumpero-setconf");
    case Program::Extract: return QStringLiteral("dumpero-extract");
    }
    return QString();
}

QString VersionText(Program program)
{
    return ProgramName(program) + QStringLiteral(" " DUMPERO_VERSION "\n");
}

QString HelpText(Program program, const QString& appDir)
{
    // Joined without a separator, so appDir must already end in "/". RefuseArguments passes an
    // empty one, since the part it shows doesn't contain the path.
    const QString setDat = appDir + QStringLiteral("set.dat");
    switch (program) {
    case Program::Dumpero: return DumperoHelp(setDat);
    case Program::SetConf: return SetConfHelp(setDat);
    case Program::Extract: return ExtractHelp(setDat);
    }
    return QString();
}

std::optional<int> HandleInfoOptions(Program program, int argc, char** argv)
{
    // Looks at the raw arguments before any of them is checked, so help is given even beside words
    // that would be refused. The first of the options found decides: "--version --help" prints the
    // version.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") // what follows is names, "-h" among them
            break;
        if (arg == "--help" || arg == "-h") {
            // The full list, program name included, is built only now, since just the help text
            // needs to know the folder. It has the same shape as the one StartArguments hands to
            // TakeInstanceFolder.
            QStringList args;
            for (int j = 0; j < argc; ++j)
                args << QString::fromLocal8Bit(argv[j]);
            // Whatever is wrong with the folder is put aside on purpose: the result of the next
            // call isn't looked at either, so a bad --home can't keep the user from reading the
            // help.
            QString home, ignored;
            TakeInstanceFolder(args, home, ignored);
            // Names the set.dat of the instance these arguments select, or the one in the
            // program's folder when none is selected. Nothing is opened or created for it.
            PrintOut(HelpText(program, home.isEmpty() ? GetAppDir() : home));
            return 0;
        }
        if (arg == "--version") {
            PrintOut(VersionText(program));
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<int> StartArguments(Program program, int argc, char** argv, QStringList& rest)
{
    // The condition asks whether there is a code, not whether it is nonzero: after --help it holds
    // 0, and the program must still end.
    if (const std::optional<int> code = HandleInfoOptions(program, argc, argv))
        return code;
    // The caller's list may hold something already; the later steps count on the program's name
    // being at index 0.
    rest.clear();
    for (int i = 0; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[i]);
    QString home, error;
    // The words are checked only once the folder has been taken out of the list, since WordProblem
    // doesn't know --home and would refuse it as unknown.
    if (TakeInstanceFolder(rest, home, error))
        error = ArgumentsProblem(program, rest, home);
    if (!error.isEmpty())
        return RefuseArguments(program, rest, error);
    // Set only after each check has passed, so refused arguments leave it untouched.
    // InstanceSettings reads it in its constructor, so this function has to run before one is
    // created. An empty value makes it fall back to the program's folder.
    HomeDir = home;
    return std::nullopt;
}
