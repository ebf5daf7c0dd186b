// ArchiveName: the names a backup gives its archives; the one place their grammar is written.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// An archive is named after its series, the backpth + nazev of the settings glued as
// they stand, then "_", the local time of its run as YYMMDDHHNNSS, and ".zip":
//
//     shop_261215030000.zip       the run of 15 December 2026, 03:00:00
//     shop_261215030000_2.zip     a second run in that second ("_2" up to "_9999")
//
// Nothing else is an archive of the series: not a look-alike ("shop_old.zip",
// "shop_2612.zip"), not an archive set aside after a failed check ("….zip.bad"), not a
// writer's temporary name (".shop_….zip.1a2b.part"). Retention, the off-site copy, the
// settings checks, the help texts and the zip writer's clash rule all go through here.
//
//     const QString archive = ArchiveName::Make(backpth + nazev, QDateTime::currentDateTime());
//     if (const auto name = ArchiveName::Parse(fileName, series.prefix))
//         ... name->time, name->clash ...
namespace ArchiveName {

// What a name says about its archive.
struct Parsed {
    QDateTime time; // the writer's local wall clock, to the second, held as UTC so that no zone shifts it
    int clash = 1;  // 1 for the plain name, then 2, 3 ... for runs within the same second
};

// The highest clash number a name may carry.
inline constexpr int kLastClash = 9999;

// The name a run of `series` (backpth + nazev) that started at the local time `time` writes.
QString Make(const QString& series, const QDateTime& time);
// The same with Pattern()'s stand-in for the time: for messages, and for all that
// depends only on the name's folder and length.
QString Sample(const QString& series);
// The longest name a run of `series` may write: Sample() with the last clash number.
QString Longest(const QString& series);
// What follows the series in every archive's name, as the help texts and messages show
// it: "_RRMMDDHHNNSS.zip" (R for rok, the year).
QString Pattern();

// `fileName` (without its folder) read as an archive of the file-name prefix `prefix`:
// nothing for any other name, and nothing for a time stamp that is no real time.
std::optional<Parsed> Parse(const QString& fileName, const QString& prefix);

// The name an archive takes when `fileName` is taken, for the clash number `n` (2, 3
// ... kLastClash): "<name>_<n>.zip" for "<name>.zip" (any other name gets "_<n>"
// appended). Empty for any other `n`: the names of one second are used up.
QString ClashName(const QString& fileName, int n);

// The names of `prefix`'s archives as a regular expression, unanchored, for texts that
// quote such a name: with `clash` 1 the plain name only, with 2 ... kLastClash that
// "_<n>" form only, with 0 any of them. It takes every name Parse() takes, and those
// whose stamp has the form of a time but is none.
QString RegExp(const QString& prefix, int clash = 0);

} // namespace ArchiveName

// True when `fileName` is an archive this program writes for the file-name prefix
// `prefix` (ArchiveName::Parse takes it).
bool IsArchiveOf(const QString& fileName, const QString& prefix);

// The time of `fileName` when it is an archive of some prefix (as IsArchiveOf takes
// it), the last such stamp if several could be meant. Invalid for any other name
// ("latest.zip", "shop_261215030000.zip.bad").
QDateTime ArchiveNameTime(const QString& fileName);

// The folder and file-name prefix that `backpth` + `nazev` name (a `backpth` without a
// final "/" is glued to `nazev`, as the archive name is).
struct ArchiveSeries {
    QString folder; // absolute, ending in "/"
    QString prefix;
};
ArchiveSeries SeriesOf(const QString& backpthAndNazev);
