// The work folder that holds the token file while a run lasts.
#pragma once

#include <QString>

// Makes `path` an empty folder private to its owner (0700). What an interrupted run
// left there goes first. A folder that is a mount point (an administrator keeping the
// dump in RAM) is emptied and kept; anything else in the way is removed and the
// folder made anew. Raises Exception with the cause.
void PrepareWorkFolder(const QString& path);

// Removes `path` and all it holds, or empties it when it is a mount point. True when
// nothing is left (also when there was nothing); false with `error` set otherwise.
// Symbolic links are removed, never followed.
bool ClearWorkFolder(const QString& path, QString& error);

// True when `path` is a folder on another file system than its parent folder.
bool IsMountPoint(const QString& path);
