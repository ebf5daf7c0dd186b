// dumpero-setconf: writes settings into set.dat beside dumpero, through the program's
// own settings code. Reads "name=value" lines from standard input, so that no secret
// ever stands on a command line:
//     printf 'host=127.0.0.1\nps=secret\n' | dumpero-setconf
#include "app/AppGlobals.h"
#include "app/CommandLine.h"
#include "app/Tdata.h"
#include "platform/Exception.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    AppDir = GetAppDir();
    if (const std::optional<int> code = HandleSetConfOptions(argc, argv)) // --help, --version, --show
        return *code;
    try {
        Tdata settings;
        settings.DataModuleCreate();
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            throw Exception(QStringLiteral("standard input cannot be read"));
        while (!in.atEnd()) {
            QString line = QString::fromUtf8(in.readLine());
            if (line.endsWith(QLatin1Char('\n')))
                line.chop(1);
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                throw Exception(QStringLiteral("not a name=value line: %1").arg(line.left(eq < 0 ? 40 : eq)));
            settings.nast->ItemByName(line.left(eq).trimmed())->SetValue(Variant(line.mid(eq + 1)));
        }
        settings.nast->SaveConf();
    } catch (const Exception& e) {
        std::fprintf(stderr, "dumpero-setconf: %s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
