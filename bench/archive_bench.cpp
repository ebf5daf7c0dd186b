// archive_bench: the archive step of a backup alone, for timing against other zip tools.
//
//   archive_bench [--zlib|--libdeflate] [--level N] [--threads N] [--aes256] ARCHIVE DUMP_FILE < password
//
// Writes ARCHIVE as a backup does: a stored token entry, then DUMP_FILE deflated at the
// zip component's level N (1 to 9, default 9: TZipMaster19::CoderLevel gives the coder's)
// and encrypted with the password read from standard input (never from the command line).
#include "archive/TZipMaster19.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    TZipMaster19 zp;
    ParallelDeflate::Coder coder = zp.AddCoder();
    int level = 9;
    int threads = 0;
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString option = args.takeFirst();
        if (option == "--zlib")
            coder = ParallelDeflate::Coder::Zlib;
        else if (option == "--libdeflate")
            coder = ParallelDeflate::Coder::Libdeflate;
        else if (option == "--level" && !args.isEmpty())
            level = args.takeFirst().toInt();
        else if (option == "--threads" && !args.isEmpty())
            threads = args.takeFirst().toInt();
        else if (option == "--aes256")
            zp.SetAddEncryption(ZipEncryption::Aes256);
        else
            args.clear();
    }
    if (args.size() != 2) {
        std::fputs("usage: archive_bench [--zlib|--libdeflate] [--level N] [--threads N] [--aes256] ARCHIVE DUMP_FILE < password\n", stderr);
        return 2;
    }
    QTextStream in(stdin);
    const QString password = in.readLine();
    const QString token = QFileInfo(args[0]).absolutePath() + "/__1p.txt";
    {
        QFile file(token);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("Ab3xYz9QwE");
    }
    zp.SetZipFileName(args[0]);
    zp.SetAddOptions(TZipMaster19::AddEncrypt);
    zp.SetAddCompLevel(level);
    zp.SetAddCoder(coder);
    zp.SetAddThreads(threads);
    zp.SetPassword(password);
    zp.SetFSpecArgs({token + "<", args[1]});
    zp.OnError = [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); };
    const int rc = zp.Add();
    QFile::remove(token);
    return rc == 0 ? 0 : 1;
}
