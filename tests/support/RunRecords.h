// Records of runs as the history keeps them, for the tests of the history and the
// status check.
#pragma once

#include "monitor/RunHistory.h"

#include <QFile>
#include <gtest/gtest.h>

// Run n: five seconds long, a minute after run n - 1, a success whose archive would be
// "/b/shop_N.zip".
inline RunRecord Record(int n)
{
    RunRecord r;
    r.start = QDateTime::fromSecsSinceEpoch(1'700'000'000 + n * 60);
    r.end = r.start.addSecs(5);
    r.outcome = QStringLiteral("success");
    r.archive = QStringLiteral("/b/shop_%1.zip").arg(n);
    return r;
}

// Run n (or, with `end`, a run that ended then), whose archive is a 10-byte file at
// `archive`, as written: its time is one within the run, as the history records it.
inline RunRecord RecordWithArchive(int n, const QString& archive, const QDateTime& end = {})
{
    QFile file(archive);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    RunRecord r = Record(n);
    if (end.isValid()) {
        r.start = end.addSecs(-5);
        r.end = end;
    }
    r.archive = archive;
    r.archiveBytes = 10;
    r.archiveTime = r.end.addMSecs(-1500);
    r.verify = QStringLiteral("passed");
    EXPECT_TRUE(file.flush() && file.setFileTime(r.archiveTime, QFileDevice::FileModificationTime));
    return r;
}
