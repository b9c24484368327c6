// dpi_probe.exe: how the Windows build's window layer sets DPI awareness,
// with the program's own manifest, under whatever scale the desktop has.
// Prints one "name value" line each; run by tests/shell/e2e/dpi_awareness.sh under Xvfb.
//   process-awareness   of the main thread at start (2: per monitor, from the manifest)
//   main-awareness      of a window made by createWindow with WINDOW_DPI_UNAWARE (0: unaware)
//   main-dpi            the DPI that window is given (96 when the desktop scales it)
//   main-client         its client size through window.h after sizing it for 240x64
//   main-client-aware   the same window's client size asked in the thread's own context
//   dialog-awareness    of a dialog made by dialogBox (2)
#include "platform/window/window.h"

#include <windows.h>

#include <cstdio>

namespace {

int awareness(DPI_AWARENESS_CONTEXT context) {
    return static_cast<int>(GetAwarenessFromDpiAwarenessContext(context));
}

std::intptr_t probeDialog(WindowHandle dialog, unsigned message, WParam, LParam) {
    if (message == WM_INITDIALOG) {
        std::printf("dialog-awareness %d\n", awareness(GetWindowDpiAwarenessContext(reinterpret_cast<HWND>(dialog))));
        endDialog(dialog, IDOK);
        return 1;
    }
    return 0;
}

constexpr DialogItemTemplate items[] = {{"Button", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 50, 14}};
constexpr DialogTemplate probe = {WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0, 100, 40, "DPI probe", 8,
                                  "MS Sans Serif", items, 1};

}  // namespace

int main() {
    std::printf("process-awareness %d\n", awareness(GetThreadDpiAwarenessContext()));
    static const WindowClass probeClass = {"DpiProbe", CS_HREDRAW | CS_VREDRAW, defWindowProc, nullptr, nullptr,
                                           COLOR_WINDOW + 1};
    registerClass(&probeClass);
    const std::uint32_t style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    WindowHandle main =
        createWindow("DpiProbe", "DPI probe main", style, CW_USEDEFAULT, 0, 100, 100, nullptr, WINDOW_DPI_UNAWARE);
    if (main == nullptr) return 1;
    HWND hwnd = reinterpret_cast<HWND>(main);
    std::printf("main-awareness %d\n", awareness(GetWindowDpiAwarenessContext(hwnd)));
    std::printf("main-dpi %u\n", GetDpiForWindow(hwnd));
    Rect outer{100, 100, 340, 164};
    adjustWindowRect(&outer, style, false);
    setWindowPos(main, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE);
    Rect client{};
    getClientRect(main, &client);
    std::printf("main-client %dx%d\n", client.right, client.bottom);
    RECT aware{};
    GetClientRect(hwnd, &aware);
    std::printf("main-client-aware %ldx%ld\n", aware.right, aware.bottom);
    dialogBox(&probe, main, probeDialog);
    std::fflush(stdout);
    destroyWindow(main);
    return 0;
}
