// The program-wide state fixed at start-up: the program's folder, the run mode, the
// data module and the three windows.
#pragma once

#include "util/ProgramFolders.h" // AppDir, HomeDir

#include <QString>

class Tdata;
class TfMain;
class TfNast;
class TfStatus;

extern bool DirectMode;    // the command line holds "direct": one unattended backup
extern Tdata* data;
extern TfMain* fMain;
extern TfNast* fNast;
extern TfStatus* fStatus;

// The two calls a run makes on fStatus: show it with a text, close it. TfStatus sets them
// when one is made (a run calls them only while fStatus is set), so the programs without
// windows link the data module without Qt Widgets.
extern void (*ShowStatusWindow)(TfStatus* window, const QString& text);
extern void (*CloseStatusWindow)(TfStatus* window);
