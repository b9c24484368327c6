// The recording window, the loop and the templates of window_test_support.h.
#include "tests/window/window_test_support.h"

#include <cstring>

// Every window made by makeRecorder shares recorderProc, which appends what it receives to this
// list, so a test queues its input, calls runLoop and then reads the list. Dialogs take a separate
// path: runDialog points currentRun at the caller's DialogRun and recordingDialogProc fills that.
// WindowTest clears the list and the hook around each test.
std::vector<Recorded> recorded;
std::function<bool(WindowHandle, unsigned, WParam, LParam, LResult*)> recorderHook;

namespace {

LResult recorderProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    // Stored before the hook runs, so a message the hook swallows is still in the list, and the
    // hook finds its own message last. The key states have to be read here, because they may have
    // changed by the time a test looks.
    recorded.push_back({w, message, wParam, lParam, getKeyState(VK_SHIFT), getKeyState(VK_CONTROL),
                        getKeyState(VK_MENU)});
    LResult result = 0;
    if (recorderHook && recorderHook(w, message, wParam, lParam, &result)) return result;
    // A hook that answers true for WM_DESTROY skips this as well, and no quit is posted.
    if (message == WM_DESTROY) postQuitMessage(0);
    return defWindowProc(w, message, wParam, lParam);
}

// The run that recordingDialogProc reports to. runDialog sets it back to null rather than to an
// earlier value, so runs must not nest.
DialogRun* currentRun = nullptr;

std::intptr_t recordingDialogProc(WindowHandle dialog, unsigned message, WParam wParam, LParam) {
    DialogRun& run = *currentRun;
    if (message == WM_INITDIALOG) return run.onInit ? run.onInit(dialog) : 1;
    if (message != WM_COMMAND) return 0;
    // The cast restores negative ids: a group box's -1 arrives as 65535 in the low word and
    // becomes -1 again.
    int id = short(loWord(wParam));
    unsigned code = hiWord(wParam);
    // focus and text notifications of edits are left to onCommand
    if (code != EN_SETFOCUS && code != EN_KILLFOCUS && code != EN_UPDATE && code != EN_CHANGE)
        run.commands.emplace_back(id, code);
    if (run.onCommand) run.onCommand(dialog, id, code);
    // Runs after onCommand, so the callback still sees an open dialog. The notification code is
    // not looked at.
    if (id == IDOK || id == IDCANCEL) endDialog(dialog, id);
    return 1;
}

constexpr std::uint32_t child = WS_CHILD | WS_VISIBLE;
constexpr std::uint32_t editStyle = child | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;

// A group runs from one WS_GROUP item to the next in array order, so moving a row can change which
// radios exclude each other: 1002 falls in the group box's group, apart from 1000 and 1001.
constexpr DialogItemTemplate configItems[] = {
    {"Button", "E164 Value", 1000, child | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 18, 24, 53, 10},
    {"Button", "MAC Address", 1001, child | BS_AUTORADIOBUTTON, 18, 42, 59, 10},
    {"Button", "Settings", -1, child | BS_GROUPBOX | WS_GROUP, 7, 7, 173, 77},
    {"Button", "IP Address", 1002, child | BS_AUTORADIOBUTTON, 18, 60, 50, 10},
    {"Button", "OK", IDOK, child | BS_PUSHBUTTON | WS_TABSTOP, 24, 96, 58, 16},
    {"Button", "Cancel", IDCANCEL, child | BS_PUSHBUTTON | WS_TABSTOP, 102, 96, 59, 16},
    {"Edit", "", 1008, editStyle, 84, 22, 80, 12},
    {"Edit", "", 1009, editStyle, 84, 40, 80, 12},
    {"Edit", "", 1010, editStyle, 84, 58, 80, 12},
};

constexpr DialogItemTemplate passwordItems[] = {
    {"Button", "OK", IDOK, child | BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 70, 50, 14},
    {"Button", "Cancel", IDCANCEL, child | BS_PUSHBUTTON | WS_TABSTOP, 100, 70, 50, 14},
    {"Edit", "", 1011, editStyle | ES_PASSWORD, 20, 30, 140, 12},
    {"Button", "User Password", -1, child | BS_GROUPBOX, 14, 14, 157, 48},
};

}  // namespace

const DialogTemplate configLikeTemplate = {
    WS_POPUP | WS_CAPTION | DS_SYSMODAL | DS_SETFOREGROUND | DS_NOFAILCREATE | DS_NOIDLEMSG | DS_MODALFRAME |
        DS_SETFONT,
    0, 0, 190, 119, "IP Phone Configuration", 8, "MS Sans Serif", configItems,
    int(sizeof configItems / sizeof configItems[0])};

const DialogTemplate passwordLikeTemplate = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 190, 95, "IP Phone Password Entry", 8,
    "MS Sans Serif", passwordItems, int(sizeof passwordItems / sizeof passwordItems[0])};

WindowHandle makeRecorder(std::uint32_t classStyle, std::uint32_t style) {
    static int serial = 0;
    // A class per call: classes outlive the test that registered them.
    static std::vector<std::string> names;
    names.push_back("Recorder" + std::to_string(++serial));
    WindowClass windowClass{names.back().c_str(), classStyle, recorderProc, nullptr, nullptr, COLOR_WINDOW + 1};
    // A failed registration gives a null window.
    if (!registerClass(&windowClass)) return nullptr;
    return createWindow(names.back().c_str(), "Recorder", style, CW_USEDEFAULT, 0, 100, 100, nullptr);
}

void runLoop(WindowHandle accelWindow, const Accelerator* accelerators, int count) {
    // Queued first, since the loop below ends only when getMessage answers false for the quit.
    scripted::queueQuit();
    Message m;
    while (getMessage(&m)) {
        // A key taken as an accelerator is neither translated nor dispatched, so the recorder sees
        // no key message and no character for it.
        if (accelerators && translateAccelerator(accelWindow, accelerators, count, &m)) continue;
        translateMessage(&m);
        dispatchMessage(&m);
    }
}

std::vector<Recorded> recordedOf(unsigned message) {
    std::vector<Recorded> out;
    for (const Recorded& r : recorded)
        if (r.message == message) out.push_back(r);
    return out;
}

// The range also takes in key releases, WM_DEADCHAR and the WM_SYSKEY messages, but not
// WM_SYSDEADCHAR, which lies one above WM_SYSCHAR.
std::vector<Recorded> recordedKeys() {
    std::vector<Recorded> out;
    for (const Recorded& r : recorded)
        if (r.message >= WM_KEYDOWN && r.message <= WM_SYSCHAR) out.push_back(r);
    return out;
}

std::intptr_t runDialog(const DialogTemplate& t, WindowHandle owner, DialogRun& run) {
    currentRun = &run;
    std::intptr_t result = dialogBox(&t, owner, recordingDialogProc);
    currentRun = nullptr;
    return result;
}

void WindowTest::SetUp() {
    scripted::reset();
    // Cleared after the reset, so anything recorded during it is dropped too.
    recorded.clear();
    recorderHook = nullptr;
}

void WindowTest::TearDown() {
    // Dropped before the reset, because a hook may refer to locals of the finished test and must
    // not be called by a late message.
    recorderHook = nullptr;
    scripted::reset();
}
