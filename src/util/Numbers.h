// Numbers: whole numbers as the settings and the environment give them, one rule per kind.
#pragma once

#include <QString>

#include <chrono>

// How many of the newest archives a setting keeps (keep here, remote_keep off-site):
// empty is 0 (keep all); otherwise a whole number from 0 to 2147483647 in ASCII digits,
// a sign before them allowed ("+5", and "-0", which is 0), blanks around it ignored.
// False for anything else: a negative number, "5x", "1e3", 2^31 and more.
// Both settings take exactly what either took before they shared this rule, so no
// stored value stops working.
bool ParseKeepCount(const QString& text, int& count);

// A time limit in whole seconds from the environment variable `name` holding `text`:
// empty gives `fallback`; a whole number is clamped to 1 second .. `longest` (digits
// beyond 64 bits are simply "very long"); anything else is refused with `error`.
bool ParseSecondsLimit(const char* name, const QString& text, std::chrono::seconds fallback, std::chrono::seconds longest,
                       std::chrono::seconds& timeout, QString& error);
