// The main window: stands for the phone's display, shows its line, keeps its
// size fixed and hands keys, characters and pointer actions to the forwarder.
#pragma once

#include "platform/window/window.h"

#include <cstdint>

// Caption, system menu and minimize box: no sizing border, no maximize box.
constexpr std::uint32_t MainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

bool registerMainWindowClass(const char* className);
// Hidden, at the platform's default position, mainWindowSize() in size.
WindowHandle createMainWindow(const char* className, const char* title);

struct OuterSize {
    int width, height;
};
// 100 x 100 outer until sizeMainWindowForDisplay; from then on the outer size
// whose client area is the phone's display (displayWidth x displayHeight, each
// side bounded to 1..4096), in logical units: whatever scaling a screen needs
// happens inside the window layer, which also bounds the window as shown
// (smaller still on a scaled desktop).
OuterSize mainWindowSize();
// After the login: the window takes and keeps the size for the phone's display.
void sizeMainWindowForDisplay(WindowHandle window);
#ifdef QUENDRA_TEST_BUILD
// Back to the size before the login (tests only; a process logs in once).
void resetMainWindowForTest();
#endif
// Sets the window to mainWindowSize(), position kept, brought to the top.
// The window keeps that size: WM_SIZE calls this whatever changed it.
void keepMainWindowSize(WindowHandle window);
LResult mainWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// The modifier flags of a character event, from the key states as of the
// message being handled.
std::uint32_t characterModifierFlags();
