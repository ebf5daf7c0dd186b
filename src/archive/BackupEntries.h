// What a backup archive holds: the token entry first, then the dump entry, and the
// password made of the settings' prefix and the token's first letters. The writer,
// the read-back check, --status --deep and dumpero-extract all read these.
#pragma once

#include <QString>

// The token entry: kTokenLength random letters, stored unencrypted.
inline const QString kTokenEntry = QStringLiteral("__1p.txt");
inline constexpr qsizetype kTokenLength = 10;
// The 87 characters the token is drawn from.
inline const QString kTokenAlphabet =
    QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890./*,+-:\"[]!?<>@#$%&()^~=\\");
// How many of the token's letters follow the prefix in the archive's password.
inline constexpr qsizetype kPasswordTokenChars = 6;

// The dump entry of the series `nazev`.
inline QString DumpEntryName(const QString& nazev) { return nazev + QStringLiteral(".sql"); }

