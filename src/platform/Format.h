// Format: the text formatter with positional directives, and two small text helpers.
#pragma once

#include "platform/Variant.h"

#include <QList>
#include <QString>
#include <QStringList>

// Formats `pattern` with `args`. Directive grammar:
//   "%" [index ":"] ["-"] [width] ["." precision] type      "%%" is a percent sign
// `index` picks the argument (from 0); without it the argument after the previous one
// is used. Types: s text (any value, as its text), d integer, u unsigned, x hex,
// f fixed, e scientific, g general, n number with thousands separators.
// A bad directive or argument raises Exception (class "EConvertError").
//
//     Format("%0:s%4:s [%1:s]", {"host", "host", "", "", ", eHost"});
QString Format(const QString& pattern, const QList<Variant>& args);

// `text` between double quotes, each inner double quote doubled: a"b -> "a""b".
QString QuotedString(const QString& text, QChar quote = QLatin1Char('"'));

// Splits a comma text: items separated by commas or blanks; an item in double quotes
// may hold both, with "" standing for one quote.
QStringList ParseCommaText(const QString& text);
