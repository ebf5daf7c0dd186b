// QueryReportBoxes: the plain message boxes and the busy cursor of the query component.
#include "query/QueryReportBoxes.h"

#include "query/QueryReport.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QtGlobal>

namespace QueryReport {
namespace {
// A modal box above the active window with one "Ok" button; with no widgets (a
// console host) the Qt warning log stands in for it.
void DefaultBox(const QString& caption, QMessageBox::Icon icon, const QString& message)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(message));
        return;
    }
    QMessageBox box(icon, caption, message, QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QLatin1String(kDefaultBoxName));
    box.setTextFormat(Qt::PlainText); // a database's message may quote values that look like markup
    QPushButton* ok = box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

// The busy cursor while an open runs, where there is a screen to show it on.
bool BusyCursor(bool busy)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    return true;
}
} // namespace

void InstallWindowDefaults()
{
    SetBusyCursor(BusyCursor);
    SetDefaultBoxes([](const QString& message) { DefaultBox(QStringLiteral("CHYBA"), QMessageBox::Critical, message); },
        [](const QString& message) { DefaultBox(QStringLiteral("Informace"), QMessageBox::Information, message); });
}
} // namespace QueryReport
