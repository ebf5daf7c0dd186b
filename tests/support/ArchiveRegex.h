// The names of a series' archives as the tests look for them, from the grammar itself.
#pragma once

#include "series/ArchiveName.h"

#include <QRegularExpression>
#include <QString>

// For `clash`: the plain name (1), one "_n" form (2, 3 ...), or any of them.
inline constexpr int kAnyClash = 0;

// The archive names of `prefix` with `clash`, unanchored: to sit inside a longer
// pattern, such as a progress line that quotes the archive.
inline QString ArchivePattern(const QString& prefix, int clash = 1)
{
    return QStringLiteral("(?:%1)").arg(ArchiveName::RegExp(prefix, clash));
}

// A whole file name that is an archive name of `prefix` with `clash`.
//     EXPECT_TRUE(ArchiveRegex("shop").match(name).hasMatch());
inline QRegularExpression ArchiveRegex(const QString& prefix, int clash = 1)
{
    return QRegularExpression(QStringLiteral("^%1$").arg(ArchivePattern(prefix, clash)));
}
