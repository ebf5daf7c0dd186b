// QueryReport: how the query component shows a failure to the user.
#pragma once

#include <QString>
#include <functional>

// A failed statement shows an error box "CHYBA", a registry that could not switch a
// query an information box "Informace", each with the message and one "Ok" button.
// These plain boxes are the default whenever a QApplication runs and the program has
// installed them with the busy cursor (QueryReportBoxes.h: the component itself links
// neither widgets nor Qt Gui); a host
// installs its own (the application shows its Czech dialogs, a test records the texts).
// Without them, and with the boxes set to nullptr there, the message goes to the Qt
// warning log.
//
//     QueryReport::SetErrorBox([](const QString& m) { MsgBox(m, mtError); });
//     QueryReport::SetInfoBox(InfoMsg);
//     QueryReport::SetErrorBox(nullptr); // back to the default box
namespace QueryReport {
using Handler = std::function<void(const QString& message)>;

void SetErrorBox(Handler handler);
void SetInfoBox(Handler handler);
// What shows a message while no host box is set (nullptr: the Qt warning log).
void SetDefaultBoxes(Handler error, Handler info);

// Marks the program busy while a statement opens (true) and no longer (false); returns
// whether it did, so only a mark that was made is taken back. Unset, nothing is marked.
using BusyHandler = std::function<bool(bool busy)>;
void SetBusyCursor(BusyHandler handler);
bool ShowBusy(bool busy);

void ErrorBox(const QString& message);
void InfoBox(const QString& message);

// Object name of the default boxes, so a test can find and answer one.
inline constexpr const char* kDefaultBoxName = "QueryReportBox";
} // namespace QueryReport
