// ArchiveKeeping: what a run does with its archive once it has its final name.
#pragma once

#include "archive/ArchiveVerifier.h"
#include "series/Retention.h"

#include <QString>
#include <QStringList>
#include <functional>

class SeriesLock;
struct ArchiveSeries;

// The settings `verify` ("1": read every new archive back and check it, "0": don't)
// and `keep` (N > 0: keep the N newest archives of the series, "0": keep all) with its
// calendar rules keep_daily, keep_weekly, keep_monthly and keep_yearly (KeepRules; all
// 0: keep all), and the two steps they drive. Old archives go only after the new one
// passed its check.
//
//     const ArchiveKeeping keeping(Setting("verify"), Setting("keep"));   // raises on bad values
//     if (const QString why = keeping.Check(archive, expected, lock); !why.isEmpty()) fail(why);
//     const QStringList warnings = keeping.Prune(series, archive, lock, report);
class ArchiveKeeping {
public:
    ArchiveKeeping(const QString& verify, const QString& keep, const QString& daily = QString(), const QString& weekly = QString(),
                   const QString& monthly = QString(), const QString& yearly = QString());

    bool Verify() const { return m_verify; }
    int Keep() const { return m_rules.last; }
    const KeepRules& Rules() const { return m_rules; }

    // Empty when the archive passed (or verify is off); otherwise the reason. An
    // archive that failed never keeps its real name: it is renamed to ".bad", or else
    // removed, or else listed in `lock` so that no run prunes while it stands there.
    QString Check(const QString& archive, const ArchiveExpectation& expected, SeriesLock& lock) const;

    // Deletes the archives of `series` that Rules() do not keep, never `newestArchive`
    // nor one newer than it; each deleted path goes to `report`. Does nothing unless the new
    // archive was verified. Returns a warning for each archive it could not delete, and
    // for a pruning it could not do at all; the new archive stands either way.
    QStringList Prune(const ArchiveSeries& series, const QString& newestArchive, SeriesLock& lock,
                      const std::function<void(const QString& line)>& report) const;

private:
    bool m_verify = true;
    KeepRules m_rules;
};
