// Storage of the program-wide state.
#include "app/AppGlobals.h"

// Defines the shared pointers as null; RunStartedApplication sets data and the windows, then nulls
// them before returning.
bool DirectMode = false;
Tdata* data = nullptr;
TfMain* fMain = nullptr;
TfNast* fNast = nullptr;
TfStatus* fStatus = nullptr;
void (*ShowStatusWindow)(TfStatus* window, const QString& text) = nullptr;
void (*CloseStatusWindow)(TfStatus* window) = nullptr;
