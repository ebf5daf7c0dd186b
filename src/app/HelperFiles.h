// Helper files that the executable carries as resources and writes out when missing.
#pragma once

#include <QList>
#include <QString>

struct HelperFile {
    QString resourceName; // matched without regard to letter case
    QString fileName;     // a bare name: tested and written in the current folder
};

// The build's table (empty unless the build embeds helpers: DUMPERO_HELPER_FILES).
QList<HelperFile> BuiltInHelperFiles();

// Writes every helper whose file does not exist yet; an existing file is never
// compared or replaced. Written helpers are made executable (they are programs).
// Raises Exception when a resource is missing or a file cannot be written.
void WriteMissingHelperFiles(const QList<HelperFile>& helpers);
