// TrustedPath: the walk from "/" with O_PATH descriptors, one name at a time, so that
// what is checked and what is opened are the same objects.
#include "util/FileHelpers.h"
#include "util/TrustedPath.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// As the kernel's own limit on the links of one lookup.
constexpr int kMaxLinks = 40;

// A uid without a passwd entry is shown as its number, so a message can still name the owner.
QString UserName(uid_t uid)
{
    const passwd* user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

// Masking drops the file type bits and keeps setuid, setgid and sticky: a regular file's 0100664
// gives "0664", a sticky folder's 041777 gives "1777".
QString Mode(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

bool TrustedOwner(uid_t uid)
{
    return uid == 0 || uid == ::geteuid();
}

bool OthersMayWrite(const struct stat& st)
{
    // Group write counts as well, so 0775 is refused just as 0777 is.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder on the way: others may add names to a sticky folder of root's, but not move
// or remove ours.
bool FolderOnTheWayIsSafe(const struct stat& st)
{
    // Root's folder with mode 1777 passes. Mode 0777 does not, nor does 1777 on a folder owned by
    // anyone but root, even by us.
    return !OthersMayWrite(st) || ((st.st_mode & S_ISVTX) != 0 && st.st_uid == 0);
}

void Prepend(std::deque<QByteArray>& todo, const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    // Pushing to the front in reverse keeps the order: "a//b/./c" before a waiting "x" gives a, b,
    // c, x. ".." stays in, because what it leads to is known only once the links before it are
    // resolved.
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        if (!it->isEmpty() && *it != ".")
            todo.push_front(*it);
}

QByteArray Joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

QString TrustedPath::TrustedOwners()
{
    return ::geteuid() == 0 ? QStringLiteral("root") : QStringLiteral("root a uživatel %1").arg(UserName(::geteuid()));
}

bool TrustedPath::TrustedStatus(const struct stat& st)
{
    return TrustedOwner(st.st_uid) && !OthersMayWrite(st);
}

// Free of links after a successful Walk(). The name "." stands for the folder itself and is left
// out.
QString TrustedPath::RealPath() const
{
    return QFile::decodeName(m_name == "." ? m_folderPath : Joined(m_folderPath, m_name));
}

// Needs a Walk() that returned true. The lookup starts at the folder descriptor kept from the
// walk, so renaming folders above it changes nothing, and a link since put in place of the last
// name makes the open fail.
UniqueFd TrustedPath::Open(int flags, mode_t mode) const
{
    return UniqueFd(::openat(m_folder.get(), m_name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

// Resolves links itself instead of leaving them to the kernel, so that each folder a name is
// looked up in is judged first. On false, either m_errno or m_problem says why. True with m_exists
// unset means that only the last name is missing.
bool TrustedPath::Walk(const QString& path, Kind kind)
{
    *this = TrustedPath();
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    std::deque<QByteArray> todo;
    Prepend(todo, QFile::encodeName(absolute));

    struct Folder {
        UniqueFd fd;
        QByteArray path;
    };
    // The descriptors stay open so that ".." returns to the folder the walk came through, without
    // a new lookup.
    std::vector<Folder> folders; // from "/" down to where the walk stands
    const auto fail = [&](int error) {
        m_errno = error;
        return false;
    };
    const auto untrusted = [&](const QString& problem) {
        m_problem = problem;
        return false;
    };
    const auto judgeTarget = [&](const struct stat& st, const QByteArray& real) {
        const bool ofItsKind = kind == Kind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
        if (!ofItsKind)
            return true;
        if (!TrustedOwner(st.st_uid))
            return untrusted(QStringLiteral("%1 patří uživateli %2").arg(QFile::decodeName(real), UserName(st.st_uid)));
        // The target gets no sticky exception: root's folder with mode 1777 may be passed through,
        // but is refused as the target of Kind::Folder.
        if (OthersMayWrite(st))
            return untrusted(QStringLiteral("%1 má práva %2, měnit smí i jiní než vlastník").arg(QFile::decodeName(real), Mode(st.st_mode)));
        return true;
    };

    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!root || ::fstat(root.get(), &st) != 0)
        return fail(errno);
    folders.push_back({std::move(root), QByteArrayLiteral("/")});
    // Must be refreshed whenever folders changes, or the next name would be judged by another
    // folder's owner and mode.
    struct stat current = st; // of folders.back()
    int links = 0;
    while (!todo.empty()) {
        const QByteArray name = todo.front();
        todo.pop_front();
        if (name == "..") {
            // At "/" a ".." stays put, as in the kernel. A folder left at once by ".." is not
            // judged, since no name was looked up in it.
            if (folders.size() > 1)
                folders.pop_back();
            if (::fstat(folders.back().fd.get(), &current) != 0)
                return fail(errno);
            continue;
        }
        // The folder is judged before anything in it is believed.
        const Folder& here = folders.back();
        if (!TrustedOwner(current.st_uid))
            return untrusted(QStringLiteral("%1 leží ve složce %2, která patří uživateli %3")
                                 .arg(path, QFile::decodeName(here.path), UserName(current.st_uid)));
        if (!FolderOnTheWayIsSafe(current))
            return untrusted(QStringLiteral("%1 leží ve složce %2 s právy %3, do které smí zapisovat i jiní")
                                 .arg(path, QFile::decodeName(here.path), Mode(current.st_mode)));
        const QByteArray real = Joined(here.path, name);
        // O_NOFOLLOW with O_PATH opens a link itself, so its owner can be checked before its
        // target is used.
        UniqueFd fd(::openat(here.fd.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        // Only the last name may be missing, as for a file yet to be created. After a dangling
        // link this is the last name of the link's target, in the target's folder.
        if (!fd && errno == ENOENT && todo.empty()) {
            m_folder = std::move(folders.back().fd);
            m_folderPath = folders.back().path;
            m_name = name;
            return true; // only its folder could be checked
        }
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return fail(errno);
        if (S_ISLNK(st.st_mode)) {
            // Only the owner is asked: Linux shows links with mode 0777, which would fail any
            // check of write permission.
            if (!TrustedOwner(st.st_uid))
                return untrusted(QStringLiteral("%1 vede přes odkaz %2, který patří uživateli %3")
                                     .arg(path, QFile::decodeName(real), UserName(st.st_uid)));
            // Counted over the whole walk, so a link that leads to itself ends with ELOOP.
            if (++links > kMaxLinks)
                return fail(ELOOP);
            char target[PATH_MAX];
            // The empty name reads the very link that was opened and checked. The result has no
            // terminating zero, hence the length below.
            const ssize_t n = ::readlinkat(fd.get(), "", target, sizeof target);
            if (n < 0)
                return fail(errno);
            // Asked before Prepend() refills the list: only a link in the last place counts, not
            // one among the folders before it.
            if (todo.empty())
                m_throughLink = true;
            const QByteArray to(target, n);
            // An absolute target starts again from "/". A relative one continues from the folder
            // holding the link, which was never pushed: /a/l to "../b" with "x" waiting leaves
            // "..", b, x to walk from /a.
            if (to.startsWith('/'))
                folders.resize(1);
            Prepend(todo, to);
            if (::fstat(folders.back().fd.get(), &current) != 0)
                return fail(errno);
            continue;
        }
        if (!todo.empty()) {
            if (!S_ISDIR(st.st_mode))
                return fail(ENOTDIR);
            // Not judged yet; that happens on the next turn, before a name is looked up in it.
            folders.push_back({std::move(fd), real});
            current = st;
            continue;
        }
        if (!judgeTarget(st, real))
            return false;
        m_folder = std::move(folders.back().fd);
        m_folderPath = folders.back().path;
        m_name = name;
        m_status = st;
        m_exists = true;
        return true;
    }
    // The path ends in a folder reached by "/" or "..": that folder is the object.
    if (!judgeTarget(current, folders.back().path))
        return false;
    m_folderPath = folders.back().path;
    m_folder = std::move(folders.back().fd);
    // With ".", Open() reaches the folder through its own descriptor.
    m_name = QByteArrayLiteral(".");
    m_status = current;
    m_exists = true;
    return true;
}

QString UntrustedProgram(const QString& path)
{
    TrustedPath program;
    if (program.Walk(path, TrustedPath::Kind::Program))
        return QString();
    // An error number means the walk could not be finished; otherwise Problem() names the owner or
    // mode that broke a rule.
    if (program.Errno() != 0)
        return QStringLiteral("%1 nelze prověřit: %2").arg(path, ErrnoText(program.Errno()));
    return QStringLiteral("%1 (spustí se jen program, který nesmí měnit nikdo jiný než %2)").arg(program.Problem(), TrustedPath::TrustedOwners());
}
