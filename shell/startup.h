// The program from its entry to its end: title, hidden main window,
// configuration and password dialogs, connection, sizing, message loop.
#pragma once

#include "platform/window/window.h"

// Answers the process exit status: 0 for a normal end, a cancelled dialog, a
// configuration that could not be stored or a window that was not created;
// the connection's error code when it failed.
int runProgram();

// The main window's title, "<string 103> - Version <the project's version>".
void loadTitle();

// Runs until WM_QUIT with accelerator table 109 for `mainWindow`; answers
// the quit message's value.
int runMessageLoop(WindowHandle mainWindow);
