// The main window: stands for the phone's display, shows its line, keeps its
// size fixed and hands keys, characters and pointer actions to the forwarder.
#pragma once

#include "platform/window/window.h"

#include <cstdint>

// Caption, system menu and minimize box: no sizing border, no maximize box.
constexpr std::uint32_t MainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

bool registerMainWindowClass(const char* className);
// Hidden, at the platform's default position, windowWidth x windowHeight.
WindowHandle createMainWindow(const char* className, const char* title);
LResult mainWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// The modifier flags of a character event, from the key states as of the
// message being handled.
std::uint32_t characterModifierFlags();
