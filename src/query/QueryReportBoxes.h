// QueryReportBoxes: the query component's default message boxes, for programs with windows.
#pragma once

// Makes the plain boxes of QueryReport (title "CHYBA" or "Informace", the message, one
// "Ok" button, object name kDefaultBoxName) the default whenever a QApplication runs.
// Kept apart from the component so that a program without windows links no Qt Widgets.
//
//     QApplication app(argc, argv);
//     QueryReport::InstallMessageBoxes();
namespace QueryReport {
void InstallMessageBoxes();
} // namespace QueryReport
