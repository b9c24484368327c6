// look_probe: the program's own windows on X11, for pictures of their look.
//   look_probe config     the configuration dialog, first run (nothing stored)
//   look_probe password   the password dialog
//   look_probe box        the warning box of a failed search
//   look_probe main       the main window showing a 240 x 64 phone's display line
// Prints READY once the window is about to show and RESULT when it ends.
#include "config/dialogs.h"
#include "core/client_state.h"
#include "resources/version.h"
#include "shell/main_window.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

WindowHandle hiddenMain() {
    registerMainWindowClass("LookProbe");
    return createMainWindow("LookProbe", "Look Probe");
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::snprintf(clientState().title, sizeof clientState().title, "%s", MainWindowTitle);
    WindowHandle main = hiddenMain();
    if (!main) return 1;
    std::printf("READY\n");
    std::fflush(stdout);
    if (mode == "config") {
        std::printf("RESULT %d\n", int(runConfigDialog(main)));
    } else if (mode == "password") {
        std::printf("RESULT %d\n", int(runPasswordDialog(main)));
    } else if (mode == "box") {
        std::printf("RESULT %d\n",
                    messageBox(main, errorText(7), clientState().title, MB_OK | MB_ICONEXCLAMATION));
    } else if (mode == "main") {
        LinkState& link = clientState().link;
        const char line[] = "Desk 1 42";
        link.displayLine.write(line, sizeof line - 1);
        link.displayWidth = 240;
        link.displayHeight = 64;
        sizeMainWindowForDisplay(main);
        showWindow(main, SW_SHOWNORMAL);
        updateWindow(main);
        Message m{};
        while (getMessage(&m)) {
            translateMessage(&m);
            dispatchMessage(&m);
        }
        std::printf("RESULT 0\n");
    } else {
        std::fprintf(stderr, "usage: look_probe config|password|box|main\n");
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
