// TrustedPath: whether a file the program would trust (its settings, the storage's
// keys, a program it runs) could have been changed by another user, and its folder held
// open so that the file opened is the one checked.
#pragma once

#include "util/FileHelpers.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// A path is trusted when every part of it belongs to root or to the user running the
// program, and no one else may change it: each folder on the way writable by its owner
// alone (or root's and sticky, as /tmp is, where nobody may move another's entry), each
// link on the way and the object itself the same, and the object not writable by group
// or others. Whoever else could change any part of it could put their own program, or
// their own settings, in the place of ours. The walk goes from "/" one name at a time
// (openat with O_NOFOLLOW, links followed by hand), and keeps the folder it ends in:
//
//     TrustedPath setDat;
//     if (!setDat.Walk(path, TrustedPath::Kind::File))
//         fail(setDat.Problem());             // empty Problem(): see Errno()
//     UniqueFd fd = setDat.Open(O_RDONLY);    // in the very folder checked, no link followed
class TrustedPath {
public:
    // What the path names; a folder is judged by the same rule as a file (an instance
    // folder that others may write, sticky or not, lets them plant files in it).
    enum class Kind { Folder, File, Program };

    // Walks `path` (relative to the current folder unless absolute). True when no part
    // of it is another user's to change; a missing last name is no fault (Exists() then
    // says so), nor is an object of another type than `kind` (a pipe, a device): the
    // caller's own checks tell those. False with Problem() (a sentence naming the part
    // and its owner or mode) or, when the system refused a step, with Errno() set.
    bool Walk(const QString& path, Kind kind);

    const QString& Problem() const { return m_problem; }
    int Errno() const { return m_errno; }
    bool Exists() const { return m_exists; }
    // True when the name asked for was itself a link (followed to its target).
    bool ThroughLink() const { return m_throughLink; }
    // The folder holding the object (an O_PATH descriptor) and the object's name in it,
    // after every link; and its path.
    int FolderFd() const { return m_folder.get(); }
    const QByteArray& Name() const { return m_name; }
    QString RealPath() const;
    // The object's status as the walk found it (valid when Exists()).
    const struct stat& Status() const { return m_status; }

    // openat(FolderFd(), Name(), flags | O_NOFOLLOW | O_CLOEXEC, mode).
    UniqueFd Open(int flags, mode_t mode = 0) const;
    // Gives up the folder's descriptor to the caller.
    UniqueFd TakeFolder() { return std::move(m_folder); }

    // The owners a trusted path may have, as a message names them: "root", or "root a
    // uživatel NAME" for another user.
    static QString TrustedOwners();
    // Whether a file held open is still one the walk would accept (owner, mode).
    static bool TrustedStatus(const struct stat& st);

private:
    UniqueFd m_folder;
    QByteArray m_folderPath;
    QByteArray m_name;
    struct stat m_status {};
    QString m_problem;
    int m_errno = 0;
    bool m_exists = false;
    bool m_throughLink = false;
};

// Why the program at `path` (found already) may not be run, or empty when it may: the
// part of its path another user could change and the rule, or why it could not be
// checked. For the dump client, rclone and the notify command alike.
QString UntrustedProgram(const QString& path);
