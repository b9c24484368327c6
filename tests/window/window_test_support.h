// Tests of the common window layer on the scripted driver; this header is what they share:
// a window class that records what it is sent, a loop that runs the script to its end,
// dialog templates shaped like the program's. Start with keys_test.cpp, then dialog_test.cpp.
#pragma once

#include "platform/window/layer/scripted/scripted_window.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

struct Recorded {
    WindowHandle window;
    unsigned message;
    WParam wParam;
    LParam lParam;
    short shiftState, controlState, menuState;   // getKeyState while it was handled
};

// Messages the recording window received, in order.
extern std::vector<Recorded> recorded;
// Called by the recording window before its default handling; answers true to stop there.
extern std::function<bool(WindowHandle, unsigned, WParam, LParam, LResult*)> recorderHook;

// Registers (once) and creates a hidden recording top-level window.
WindowHandle makeRecorder(std::uint32_t classStyle = 0, std::uint32_t style = WS_OVERLAPPED | WS_CAPTION |
                                                                              WS_SYSMENU | WS_MINIMIZEBOX);
// Queues a quit after everything already scripted and runs a standard loop
// (with `accelerators` when given) until it arrives.
void runLoop(WindowHandle accelWindow = nullptr, const Accelerator* accelerators = nullptr, int count = 0);
std::vector<Recorded> recordedOf(unsigned message);
std::vector<Recorded> recordedKeys();   // key and character messages only

// A template shaped like the configuration dialog: radios 1000, 1001 in one
// group, group box -1 starting a group, radio 1002, OK, Cancel, three edits.
extern const DialogTemplate configLikeTemplate;
// OK (default), Cancel, password edit 1011, group box -1; with a close box.
extern const DialogTemplate passwordLikeTemplate;

struct DialogRun {
    std::vector<std::pair<int, unsigned>> commands;   // (id, notification) received, edits' own left out
    std::function<std::intptr_t(WindowHandle)> onInit; // answer of WM_INITDIALOG (default TRUE)
    std::function<void(WindowHandle, int id, unsigned code)> onCommand;
};
// Runs a dialog whose procedure records commands and ends on IDOK/IDCANCEL with the id.
std::intptr_t runDialog(const DialogTemplate& t, WindowHandle owner, DialogRun& run);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
