// QueryReport: the query component's message boxes, the default or the host's.
#include "query/QueryReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtGlobal>

namespace QueryReport {
namespace {
Handler& ErrorHandler()
{
    static Handler handler;
    return handler;
}
Handler& InfoHandler()
{
    static Handler handler;
    return handler;
}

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
} // namespace

void SetErrorBox(Handler handler) { ErrorHandler() = std::move(handler); }
void SetInfoBox(Handler handler) { InfoHandler() = std::move(handler); }

void ErrorBox(const QString& message)
{
    if (ErrorHandler())
        ErrorHandler()(message);
    else
        DefaultBox(QStringLiteral("CHYBA"), QMessageBox::Critical, message);
}

void InfoBox(const QString& message)
{
    if (InfoHandler())
        InfoHandler()(message);
    else
        DefaultBox(QStringLiteral("Informace"), QMessageBox::Information, message);
}
} // namespace QueryReport
