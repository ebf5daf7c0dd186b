// The progress line of unattended runs: rates, throttling, and silence off a terminal.
#include "app/BackupProgress.h"

#include "support/TestPrinters.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

TEST(BackupProgressText, TheLineCarriesTheDumpsRate)
{
    // The rate is the dump's: bytes dumped per second of the run so far.
    EXPECT_EQ(BackupProgress::Text(100LL << 20, 25LL << 20, 4000), QString::fromUtf8("vypsáno 100.0 MiB, archiv 25.0 MiB, 25.0 MiB/s, 0:00:04"));
    EXPECT_EQ(BackupProgress::Text(0, 0, 0), QString::fromUtf8("vypsáno 0 B, archiv 0 B, 0 B/s, 0:00:00"));
}

TEST(BackupProgressLine, RewritesOneLineAtMostEveryIntervalAndClearsIt)
{
    QList<QByteArray> written;
    BackupProgress progress(true, [&](const QByteArray& b) { written << b; }, 200);
    progress.Update(1000, 100, 0);
    progress.Update(2000, 200, 150); // too soon: skipped
    progress.Update(3000, 300, 200);
    progress.Finish();
    // The updates at 0 and 200 ms, then the clearing by Finish().
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0], QString::fromUtf8("\rvypsáno 1000 B, archiv 100 B, 0 B/s, 0:00:00\x1b[K").toLocal8Bit());
    EXPECT_TRUE(written[1].startsWith("\rvyps")) << written[1].toStdString();
    // 3000 / 1024 is 2.9, so this is the third update, not the skipped one with 2000 bytes.
    EXPECT_TRUE(written[1].contains("2.9 KiB")) << written[1].toStdString();
    // \r returns to the line's start and \x1b[K erases from there to its end.
    EXPECT_EQ(written[2], QByteArray("\r\x1b[K"));
    for (const QByteArray& b : written)
        EXPECT_FALSE(b.contains('\n')); // one line, never a scrolling log
}

// The copy takes over the same line, throttled alike, and clears it too.
TEST(BackupProgressLine, TheCopyTakesTheSameLine)
{
    EXPECT_EQ(BackupProgress::CopyText("shop_261215030000.zip", 5LL << 20, 20LL << 20, 2LL << 20, 65'000),
              QString::fromUtf8("kopie shop_261215030000.zip: odesláno 5.0 MiB z 20.0 MiB (25 %), 2.0 MiB/s, 0:01:05"));
    EXPECT_EQ(BackupProgress::CopyText("a.zip", 0, 0, 0, 0), QString::fromUtf8("kopie a.zip: odesláno 0 B z 0 B (0 %), 0 B/s, 0:00:00"));
    QList<QByteArray> written;
    BackupProgress progress(true, [&](const QByteArray& b) { written << b; }, 200);
    progress.Update(1000, 100, 0);
    progress.Finish();
    progress.UpdateCopy("a.zip", 10, 100, 5, 100); // a new line: the last was cleared
    progress.UpdateCopy("a.zip", 50, 100, 5, 200); // too soon
    progress.UpdateCopy("a.zip", 100, 100, 5, 300);
    progress.Finish();
    // Progress, clear, copy at 100 ms, copy at 300 ms, clear. The copy at 100 ms gets through
    // because Finish() came before it.
    ASSERT_EQ(written.size(), 5);
    EXPECT_TRUE(written[2].startsWith("\rkopie a.zip: odesláno 10 B z 100 B (10 %)")) << written[2].toStdString();
    EXPECT_TRUE(written[3].contains("(100 %)")) << written[3].toStdString();
    EXPECT_EQ(written[4], QByteArray("\r\x1b[K"));
}

TEST(BackupProgressLine, SilentWhenNotATerminal)
{
    QList<QByteArray> written;
    BackupProgress progress(false, [&](const QByteArray& b) { written << b; });
    progress.Update(1000, 100, 0);
    progress.Update(5000, 100, 10'000);
    progress.Finish();
    // Not even Finish() writes, so no control codes end up in a log or pipe.
    EXPECT_TRUE(written.isEmpty());
    EXPECT_FALSE(progress.Enabled());
}

} // namespace
