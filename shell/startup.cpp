// The program's flow: runProgram loads the title and registers the class,
// startUp runs window, configuration, password and connection in order and
// says where it ended (the window shown, or an exit status), and
// runMessageLoop runs until the window is gone.
#include "shell/startup.h"

#include "config/dialogs.h"
#include "config/store.h"
#include "core/client_state.h"
#include "link/connection.h"
#include "link/trace.h"
#include "link/warning.h"
#include "resources/resources.h"
#include "resources/version.h"
#include "shell/main_window.h"

#include <cstdio>

namespace {

// The class name must outlive the class registration.
char mainClassName[TextCapacity];

// Where the start-up sequence ended: the main window shown, or the program's
// end with its exit status.
struct StartUpResult {
    WindowHandle shownWindow;  // null when the program ends
    int exitStatus;            // when shownWindow is null
};

constexpr StartUpResult endWith(int exitStatus) { return {nullptr, exitStatus}; }

StartUpResult startUp() {
    ClientState& state = clientState();
    WindowHandle mainWindow = createMainWindow(mainClassName, state.title);
    if (mainWindow == nullptr) return endWith(0);

    // A failed load leaves every field empty: the dialog opens blank.
    (void)loadConfig();
    if (runConfigDialog(mainWindow) == DialogResult::Cancel) return endWith(0);
    if (!storeConfig()) {
        // No error code names this failure: its own box, and the exit status stays 0.
        messageBox(mainWindow, StoreFailedText, state.title, MB_ICONEXCLAMATION | MB_OK);
        return endWith(0);
    }
    if (runPasswordDialog(mainWindow) == DialogResult::Cancel) return endWith(0);
    if (!connectToPhone()) {
        // One copy for both the box and the status: the receiver may still
        // write `error` (a late receive error) while the box is up.
        const int failure = state.error.load();
        showError(mainWindow, static_cast<ErrorCode>(failure));
        return endWith(failure);
    }

    sizeMainWindowForDisplay(mainWindow);
    showWindow(mainWindow, startupShowCommand());
    updateWindow(mainWindow);
    return {mainWindow, 0};
}

}  // namespace

void loadTitle() {
    ClientState& state = clientState();
    char name[TextCapacity];
    loadString(TitleStringId, name, sizeof name);
    // A string too long for the field is cut; the field stays terminated.
    if (std::snprintf(state.title, sizeof state.title, "%s - Version %s", name, VersionText) < 0)
        state.title[0] = '\0';
}

int runMessageLoop(WindowHandle mainWindow) {
    int count = 0;
    const Accelerator* accelerators = findAcceleratorTable(AcceleratorTableId, &count);
    Message message{};
    while (getMessage(&message)) {
        if (translateAccelerator(mainWindow, accelerators, count, &message)) continue;
        translateMessage(&message);
        dispatchMessage(&message);
    }
    return static_cast<int>(message.wParam);
}

int runProgram() {
    startTrace();  // before any thread: the flag is never written again
    loadTitle();
    loadString(ClassNameStringId, mainClassName, sizeof mainClassName);
    // A failed registration shows up as a window that cannot be created.
    registerMainWindowClass(mainClassName);

    const StartUpResult started = startUp();
    if (started.shownWindow == nullptr) return started.exitStatus;
    return runMessageLoop(started.shownWindow);
}
