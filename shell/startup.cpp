#include "shell/startup.h"

#include "config/dialogs.h"
#include "config/store.h"
#include "core/client_state.h"
#include "link/connection.h"
#include "resources/resources.h"
#include "shell/main_window.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* VersionText = "1.03";

// The class name must outlive the class registration.
char mainClassName[TextCapacity];

void clearStoredFields(ClientConfig& config) {
    std::memset(config.e164, 0, sizeof config.e164);
    std::memset(config.mac, 0, sizeof config.mac);
    std::memset(config.ipText, 0, sizeof config.ipText);
    std::memset(config.searchMethod, 0, sizeof config.searchMethod);
}

// Answers true when the window is shown; otherwise *status holds the exit status.
bool startUp(WindowHandle* mainWindowOut, int* status) {
    ClientState& state = clientState();
    *status = 0;

    WindowHandle mainWindow = createMainWindow(mainClassName, state.title);
    if (mainWindow == nullptr) return false;
    *mainWindowOut = mainWindow;

    if (!loadConfig()) clearStoredFields(state.config);
    if (runConfigDialog(mainWindow) == DialogResult::Cancel) return false;
    if (!storeConfig()) {
        // No error code names this failure: its own box, and the exit status stays 0.
        messageBox(mainWindow, StoreFailedText, state.title, MB_ICONEXCLAMATION | MB_OK);
        return false;
    }
    if (runPasswordDialog(mainWindow) == DialogResult::Cancel) return false;
    if (!connectToPhone()) {
        // One copy for both the box and the status: the receiver may still
        // write `error` (a late receive error) while the box is up.
        const int failure = state.error.load();
        messageBox(mainWindow, errorText(failure), state.title, MB_ICONEXCLAMATION | MB_OK);
        *status = failure;
        return false;
    }

    keepMainWindowSize(mainWindow);  // now sized for the phone's display
    showWindow(mainWindow, SW_SHOWNORMAL);
    updateWindow(mainWindow);
    return true;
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
    loadTitle();
    loadString(ClassNameStringId, mainClassName, sizeof mainClassName);
    // A failed registration shows up as a window that cannot be created.
    registerMainWindowClass(mainClassName);

    WindowHandle mainWindow = nullptr;
    int status = 0;
    if (!startUp(&mainWindow, &status)) return status;
    return runMessageLoop(mainWindow);
}
