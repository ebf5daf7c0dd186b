// ArchiveKeeping: what a run does with its archive once it has its final name.
#pragma once

#include "archive/ArchiveVerifier.h"

#include <QString>
#include <QStringList>
#include <functional>

// The settings `verify` ("1": read every new archive back and check it, "0": don't)
// and `keep` (N > 0: keep the N newest archives of the series, "0": keep all), and the
// two steps they drive. Old archives go only after the new one passed its check.
//
//     const ArchiveKeeping keeping(Setting("verify"), Setting("keep"));   // raises on bad values
//     if (const QString why = keeping.Check(archive, expected); !why.isEmpty()) fail(why);
//     keeping.Prune(backpth + nazev, archive, report);
class ArchiveKeeping {
public:
    ArchiveKeeping(const QString& verify, const QString& keep);

    bool Verify() const { return m_verify; }
    int Keep() const { return m_keep; }

    // Empty when the archive passed (or verify is off); otherwise the reason, and the
    // archive has been renamed to ".bad" so that it never passes for a backup.
    QString Check(const QString& archive, const ArchiveExpectation& expected) const;

    // Deletes the oldest archives of the series `backpthAndNazev` beyond Keep(), never
    // `newestArchive`; each deleted path goes to `report`. Does nothing unless the
    // new archive was verified. Raises Exception when an archive cannot be deleted.
    void Prune(const QString& backpthAndNazev, const QString& newestArchive,
               const std::function<void(const QString& line)>& report) const;

private:
    bool m_verify = true;
    int m_keep = 0;
};
