// Instance: the --home option and DUMPERO_HOME.
#include "cli/Instance.h"

#include "util/FileHelpers.h"
#include "util/TrustedPath.h"
#include "util/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>

bool TakeInstanceFolder(QStringList& args, QString& folder, QString& error)
{
    const QString option = QStringLiteral("--home");
    QString given;
    bool found = false;
    for (qsizetype i = 1; i < args.size();) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--"))
            break;
        QString value;
        qsizetype taken = 0;
        if (arg == option) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                error = QStringLiteral("--home SLOŽKA: chybí složka");
                return false;
            }
            value = args[i + 1];
            taken = 2;
        } else if (arg.startsWith(option + QLatin1Char('='))) {
            value = arg.mid(option.size() + 1);
            taken = 1;
            if (value.isEmpty()) {
                error = QStringLiteral("--home SLOŽKA: chybí složka");
                return false;
            }
        } else {
            ++i;
            continue;
        }
        if (found) {
            error = QStringLiteral("--home je zadáno dvakrát");
            return false;
        }
        found = true;
        given = value;
        args.remove(i, taken);
    }
    if (!found)
        given = qEnvironmentVariable(kHomeVariable);
    folder = given.isEmpty() ? QString() : WithTrailingBackslash(QDir::cleanPath(QDir::current().absoluteFilePath(given)));
    return true;
}

bool PrepareInstanceFolder(const QString& folder, bool create, QString& error)
{
    // Without its final "/": "file/" exists for no one, and a link is no link then.
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink()) {
        error = folder + QStringLiteral(": není složka");
        return false;
    }
    if (!create) {
        error = folder + QStringLiteral(": taková složka neexistuje");
        return false;
    }
    // The parent must exist: a typing error should not create a tree of folders.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        error = folder + QStringLiteral(": ") + ErrnoText(errno);
        return false;
    }
    return true;
}

bool CheckInstanceFolder(const QString& folder, const QString& program, QString& error)
{
    TrustedPath path;
    if (path.Walk(folder, TrustedPath::Kind::Folder))
        return true;
    if (path.Errno() != 0) {
        error = folder + QStringLiteral(": ") + ErrnoText(path.Errno());
        return false;
    }
    // Another user's own folder, or one inside a folder of theirs that this user may not
    // even enter (a monitoring user before /var/lib/dumpero, 0700): the advice that fits
    // is to run as that user. Root would also leave its lock and history there, and that
    // user's later runs would fail on them. Only root has runuser; others have sudo.
    QString itself = folder;
    while (itself.size() > 1 && itself.endsWith(QLatin1Char('/')))
        itself.chop(1);
    QString seen = itself;
    struct stat owner {};
    bool found = ::lstat(QFile::encodeName(seen).constData(), &owner) == 0;
    while (!found && errno == EACCES && seen.lastIndexOf(QLatin1Char('/')) > 0) {
        seen.truncate(seen.lastIndexOf(QLatin1Char('/')));
        found = ::lstat(QFile::encodeName(seen).constData(), &owner) == 0;
    }
    if (found && S_ISDIR(owner.st_mode) && owner.st_uid != 0 && owner.st_uid != ::geteuid()) {
        const passwd* user = ::getpwuid(owner.st_uid);
        const QString name = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(owner.st_uid);
        const bool backup = program == QLatin1String("dumpero");
        const QString where = seen == itself
                                  ? QStringLiteral("%1 patří uživateli %2").arg(folder, name)
                                  : QStringLiteral("%1 leží ve složce %2, která patří uživateli %3").arg(folder, seen, name);
        error = QStringLiteral("%1: spusťte %2 jako on (%3 -u %4 -- %5 ...)")
                    .arg(where, backup ? QStringLiteral("zálohu") : program,
                         ::geteuid() == 0 ? QStringLiteral("runuser") : QStringLiteral("sudo"), name, program);
        return false;
    }
    error = QStringLiteral("Složku instance %1 nelze použít: %2; kdo ji může měnit, podvrhne v ní set.dat "
                           "(nesmí ji měnit nikdo jiný než %3).")
                .arg(folder, path.Problem(), TrustedPath::TrustedOwners());
    return false;
}
