// The fuzz targets' corpus and every crash input found so far, replayed through the
// same entry functions as ordinary tests (compiled here without libFuzzer).
#include "fuzz/FuzzTargets.h"

#include "platform/KeyStore.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// Turns each entry of kFuzzTargets into one test that feeds the target's seed files to its entry
// function. FuzzFail throws here, so a failed check ends only the current input: the test records
// its path and goes on to the next. The key folder and default locale are reset after each target.
void FuzzFail(const char* what)
{
    throw std::runtime_error(what);
}

namespace {

class FuzzReplayTest : public ::testing::TestWithParam<FuzzTarget> {
protected:
    void TearDown() override
    {
        KeyStore::SetFolder(QString());
        QLocale::setDefault(QLocale::c());
    }
};

TEST_P(FuzzReplayTest, CorpusAndCrashInputsPass)
{
    const QString root = QStringLiteral(DUMPERO_SOURCE_DIR "/fuzz/");
    int replayed = 0;
    for (const char* kind : {"corpus", "crashes"}) {
        QDirIterator files(root + kind + QLatin1Char('/') + GetParam().name, QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            const QString path = files.next();
            // Counting the placeholder would let a folder without seeds pass the check below.
            if (path.endsWith(QLatin1String(".gitkeep")))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray bytes = file.readAll();
            try {
                GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
            } catch (const std::exception& e) {
                ADD_FAILURE() << path.toStdString() << ": " << e.what();
            }
            ++replayed;
        }
    }
    // QDirIterator yields nothing for a missing folder, so this count is what exposes a wrong
    // path; one input from either folder is enough.
    EXPECT_GT(replayed, 0) << "no seed inputs for " << GetParam().name;
}

// gtest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(kFuzzTargets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
