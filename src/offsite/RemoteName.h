// RemoteName: an rclone remote as rclone's own parser reads it ("name:path",
// ":backend:path", with or without connection-string parameters), how it may be shown,
// which of them are refused, and the local folders one would write into.
#pragma once

#include <QString>
#include <QStringList>

// `remote` as it may be shown: the value of every connection-string parameter masked
// (such a remote is refused, but one stored earlier must not be printed in the clear).
QString ShownRemote(const QString& remote);

// Empty when rclone reads `remote` (the setting as stored, not empty once trimmed) as a
// folder of a remote; otherwise why not, naming the setting. Refused: no "name:path" (a
// local path to rclone, or a leading "-" it would read as an option), connection-string
// parameters (their keys would stand on rclone's command line and in every message),
// and "//", "." or ".." segments in the path (S3 keeps them as parts of an object's
// name, so the copy is never found where it was sent).
QString RemoteNameProblem(const QString& remote);

// The local folders `remote` may write into, when rclone would reach them through its
// local backend: ":local:path", or a name that the configuration file `configFile` defines
// with "type = local", or as an alias (or another wrapper that keeps the archives'
// names) of such a remote, or a union (any of its upstreams takes new files) or a
// combine (the upstream its first folder names) of such remotes. Empty when it is
// anything else, or when that cannot be told (a configuration that is not a regular
// file, or is encrypted).
QStringList LocalFoldersOf(const QString& remote, const QString& configFile);
