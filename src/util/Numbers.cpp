// Numbers: the archive counts of the settings and the time limits from the environment.
#include "util/Numbers.h"

#include <QRegularExpression>

#include <algorithm>

// `count` is written only on success, so a refused text leaves the caller's value alone.
bool ParseKeepCount(const QString& text, int& count)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        count = 0;
        return true;
    }
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    // The pattern limits the form and `ok` the range: "2147483648" matches the pattern but does
    // not fit an int. "-0" passes because its value is not below 0.
    if (!wholeNumber.match(trimmed).hasMatch() || !ok || value < 0)
        return false;
    count = value;
    return true;
}

// `timeout` is set only on success and `error` only on refusal.
bool ParseSecondsLimit(const char* name, const QString& text, std::chrono::seconds fallback, std::chrono::seconds longest,
                       std::chrono::seconds& timeout, QString& error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        timeout = fallback;
        return true;
    }
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(trimmed).hasMatch()) {
        error = QString::fromLatin1(name) + QStringLiteral(" „") + text + QStringLiteral("“ není celý počet sekund.");
        return false;
    }
    bool ok = false;
    const qlonglong seconds = trimmed.toLongLong(&ok);
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    // When the number does not fit 64 bits, its sign picks the limit: twenty nines give `longest`,
    // the same with a minus give 1. Numbers that fit are clamped, so "0" and "-5" both become 1;
    // `longest` must be at least 1 for the clamp.
    timeout = std::chrono::seconds(!ok ? (negative ? 1 : longest.count()) : std::clamp<long long>(seconds, 1, longest.count()));
    return true;
}
