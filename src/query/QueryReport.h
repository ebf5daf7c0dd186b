// QueryReport: how the query component shows a failure to the user, installed by the host.
#pragma once

#include <QString>
#include <functional>

// The query component never opens a dialog itself: the application installs the boxes
// (an error box "CHYBA" for a failed statement, an information box for the registry),
// so the component stays below the dialogs and a test never meets a modal box it did
// not ask for. With nothing installed, the message goes to the Qt warning log.
//
//     QueryReport::SetErrorBox([](const QString& m) { MsgBox(m, mtError); });
//     QueryReport::SetInfoBox(InfoMsg);
namespace QueryReport {
using Handler = std::function<void(const QString& message)>;

void SetErrorBox(Handler handler);
void SetInfoBox(Handler handler);

void ErrorBox(const QString& message);
void InfoBox(const QString& message);
} // namespace QueryReport
