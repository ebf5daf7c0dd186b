// Offscreen: Qt's Czech translation at start-up, and the settings window's keyboard
// (its Tab stops, Esc, and F4 on a field with a picker).
#include "app/Application.h"
#include "app/TfNast.h"
#include "controls/TButtonX.h"
#include "controls/TEditX.h"
#include "support/TestPrinters.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

TEST(QtTranslation, StandardDialogsSpeakCzechWhenTheFileIsThere)
{
    const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_cs.qm");
    if (!QFileInfo::exists(file))
        GTEST_SKIP() << file.toStdString() << " is missing (qt6-translations-l10n; scripts/setup installs it)";
    ASSERT_TRUE(InstallQtTranslation(*qApp));
    EXPECT_TRUE(InstallQtTranslation(*qApp)); // a second call adds no second translator
    EXPECT_EQ(qApp->findChildren<QTranslator*>(QStringLiteral("qtbase_cs")).size(), 1);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Otevřít"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Zrušit"));
    delete qApp->findChild<QTranslator*>(QStringLiteral("qtbase_cs")); // the other tests stay English
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Open"));
}

TEST(SettingsWindowKeys, TabVisitsTheTenControlsInOrderAndNothingElse)
{
    TfNast window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.eDump->setFocus();
    QStringList visited;
    for (int i = 0; i < 10; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, QStringList({"eDump", "eBackPth", "eName", "eHost", "ePort", "eDb", "eUser", "ePs", "btUlozit",
                                    "btClose"}));
    EXPECT_EQ(QApplication::focusWidget(), window.eDump); // round again, no hidden stop
}

TEST(SettingsWindowKeys, EscClosesTheWindow)
{
    TfNast window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.eHost->setFocus();
    QTest::keyClick(window.eHost, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
