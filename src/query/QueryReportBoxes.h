// QueryReportBoxes: the query component's default boxes and busy cursor, for programs with windows.
#pragma once

// Makes the plain boxes of QueryReport (title "CHYBA" or "Informace", the message, one
// "Ok" button, object name kDefaultBoxName) the default whenever a QApplication runs, and
// shows the busy cursor while a statement opens. Kept apart from the component so that a
// program without windows links neither Qt Widgets nor Qt Gui.
//
//     QApplication app(argc, argv);
//     QueryReport::InstallWindowDefaults();
namespace QueryReport {
void InstallWindowDefaults();
} // namespace QueryReport
