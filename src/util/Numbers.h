// Numbers: whole numbers as the environment gives them, one rule per kind.
#pragma once

#include <QString>

#include <chrono>

// A time limit in whole seconds from the environment variable `name` holding `text`:
// empty gives `fallback`; a whole number is clamped to 1 second .. `longest` (digits
// beyond 64 bits are simply "very long"); anything else is refused with `error`.
bool ParseSecondsLimit(const char* name, const QString& text, std::chrono::seconds fallback, std::chrono::seconds longest,
                       std::chrono::seconds& timeout, QString& error);
