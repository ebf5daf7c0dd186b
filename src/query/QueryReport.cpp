// QueryReport: the query component's message boxes, the default or the host's.
#include "query/QueryReport.h"

#include <QtGlobal>

namespace QueryReport {
namespace {
struct Boxes {
    Handler error;
    Handler info;
};
Boxes& HostBoxes()
{
    // Built on the first call, so a handler can be installed even from another file's static
    // initializer.
    static Boxes boxes;
    return boxes;
}
Boxes& DefaultBoxes()
{
    static Boxes boxes;
    return boxes;
}

void Show(const Handler& host, const Handler& fallback, const char* caption, const QString& message)
{
    // An empty handler tests false, so SetErrorBox(nullptr) makes the default box answer again,
    // and the log is the last resort.
    if (host)
        host(message);
    else if (fallback)
        fallback(message);
    else
        qWarning("%s: %s", caption, qUtf8Printable(message));
}
} // namespace

void SetErrorBox(Handler handler) { HostBoxes().error = std::move(handler); }
void SetInfoBox(Handler handler) { HostBoxes().info = std::move(handler); }

void SetDefaultBoxes(Handler error, Handler info)
{
    // Replaces both defaults together; passing nullptr for one leaves that kind of message to the
    // warning log.
    DefaultBoxes() = Boxes{std::move(error), std::move(info)};
}

BusyHandler& Busy()
{
    static BusyHandler handler;
    return handler;
}

void SetBusyCursor(BusyHandler handler) { Busy() = std::move(handler); }
// With no handler set this gives false without calling anything, which tells the caller there is
// no mark to take back.
bool ShowBusy(bool busy) { return Busy() && Busy()(busy); }

void ErrorBox(const QString& message) { Show(HostBoxes().error, DefaultBoxes().error, "CHYBA", message); }
void InfoBox(const QString& message) { Show(HostBoxes().info, DefaultBoxes().info, "Informace", message); }
} // namespace QueryReport
