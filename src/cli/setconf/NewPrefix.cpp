// NewPrefix: a new archive password prefix, stored in set.dat and shown once.
#include "cli/setconf/NewPrefix.h"

#include "backup/BackupSettings.h"
#include "cli/InstanceSettings.h"
#include "platform/Exception.h"
#include "util/Utils.h"

#include <cstdio>

// Draws a random prefix, saves it through the instance's settings and only then prints it: when
// loading or saving raises Exception, the function returns 1 before the new prefix has been shown.
int NewPrefix()
{
    // Letters and digits are all ASCII, so toLatin1 below prints exactly the characters that were
    // stored.
    static const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const QString prefix = RandomString(32, kAlphabet);
    try {
        InstanceSettings settings;
        settings.Load();
        TNastaveniItem* item = settings.nast->ItemByName(SettingName(SettingKey::ArchivePasswordPrefix));
        item->SetValue(Variant(prefix));
        item->MarkModified();
        settings.nast->SaveConf();
    } catch (const Exception& e) {
        std::fprintf(stderr, "dumpero-setconf: %s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    // Standard output carries the prefix alone, so a caller can capture it; the explanation goes
    // to standard error.
    std::printf("%s\n", prefix.toLatin1().constData());
    std::fflush(stdout);
    std::fprintf(stderr, "dumpero-setconf: toto je nová předpona hesla archivů, ukázaná jen teď. Každý dále "
                         "vytvořený archiv otevře jen ona: uschovejte ji mimo tento počítač. Dřívější archivy "
                         "otevírá předpona, se kterou vznikly.\n");
    return 0;
}
