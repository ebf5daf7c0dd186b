// Small stateless helpers shared by the whole program.
#pragma once

#include <QString>
#include <QStringList>

// The letters a–z then A–Z: RandomString's alphabet when none is given.
inline constexpr char kDefaultRandomAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The running executable's folder, always ending in the separator.
QString GetAppDir();

// Text followed by the platform separator, unless empty or already ending in one.
QString WithTrailingBackslash(const QString& text);

// True when a whole argument (argument 0 included) equals `word`, letter case aside.
bool HasCmdSwitch(const QString& word);
bool HasCmdSwitch(const QString& word, const QStringList& arguments);

// `length` characters drawn uniformly and independently from `alphabet` (the default
// alphabet when empty) with the system's cryptographic generator. Below 1: empty.
QString RandomString(int length, const QString& alphabet = QString());

// Writes the embedded resource `resourceName` (letter case aside) to `fileName`,
// replacing the file only once the whole resource is written.
// Raises Exception for a missing resource or a file that cannot be written.
void ExtractResourceToFile(const QString& resourceName, const QString& fileName);

// Where ExtractResourceToFile looks for its resources in the Qt resource system.
inline constexpr char kRawResourceRoot[] = ":/raw";

inline int IfThenInt(bool condition, int a, int b) { return condition ? a : b; }
inline QString IfThenText(bool condition, const QString& a, const QString& b) { return condition ? a : b; }
inline QString IntToText(qint64 value) { return QString::number(value); }
