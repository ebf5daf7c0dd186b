// QueryReport: the installed message boxes of the query component.
#include "query/QueryReport.h"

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
} // namespace

void SetErrorBox(Handler handler) { ErrorHandler() = std::move(handler); }
void SetInfoBox(Handler handler) { InfoHandler() = std::move(handler); }

void ErrorBox(const QString& message)
{
    if (ErrorHandler())
        ErrorHandler()(message);
    else
        qWarning("CHYBA: %s", qUtf8Printable(message));
}

void InfoBox(const QString& message)
{
    if (InfoHandler())
        InfoHandler()(message);
    else
        qWarning("Informace: %s", qUtf8Printable(message));
}
} // namespace QueryReport
