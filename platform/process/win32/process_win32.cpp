// Ending the process on Windows. A GUI program is asked to end through its
// windows: WM_CLOSE takes the normal road (a dialog's Cancel, the main
// window's destroy), and at log-off or shut-down WM_ENDSESSION ends it at once
// with status 0. A console control handler would never be called in a
// GUI-subsystem program, so there is none.
#include "platform/process/process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

namespace {

// Sees every message sent to a window of the main thread (the main window,
// the dialogs, the message box), before its window procedure.
LRESULT CALLBACK watchSessionEnd(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (sent->message == WM_ENDSESSION && sent->wParam != FALSE) endProcess(0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void protectProcess() {
    // kernel32, imported already: no DLL is added to the import table, so
    // nothing is looked for beside the .exe before this runs.
    (void)SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void installTerminationHandlers() {
    SetWindowsHookExA(WH_CALLWNDPROC, watchSessionEnd, nullptr, GetCurrentThreadId());
}

void endProcess(int status) {
    // No static destructors and no atexit handlers; the system ends the other
    // threads and closes the socket.
    std::_Exit(status);
}
