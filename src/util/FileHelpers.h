// File helpers: delete a folder tree, write a text file, append a line to a file.
#pragma once

#include <QString>

// Deletes `path` and everything below it, for good or into the desktop trash.
// Never raises: false for an empty or missing path and for any failure.
bool DeleteFolderTree(const QString& path, bool toRecycleBin);

// Creates or truncates `fileName` and writes `text` (UTF-8, no line end added).
// The file is locked (advisory, exclusive) while it is written; a file locked by
// someone else, or one that cannot be created or written, raises Exception.
void SaveTextToFile(const QString& fileName, const QString& text);

// Appends `text` and CR LF to `fileName`, creating it when missing; same locking
// and errors as SaveTextToFile.
void AppendLineToFile(const QString& fileName, const QString& text);
