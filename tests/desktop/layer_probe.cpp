// layer_probe: the whole window layer on X11 (common part + X11 driver), with
// the program's own dialog templates, printing what a window procedure gets.
//   layer_probe main          a fixed 240x64 main-style window; prints its key,
//                             pointer and size messages; the close box ends it
//   layer_probe config        dialog 102 owned by a hidden main window
//   layer_probe password PW   dialog 130; prints only whether the text equals PW, then, once
//                             it is gone, how many key events the X11 driver still holds
//   layer_probe box           a warning box from a second thread; the main thread sleeps
//   layer_probe rounds N      N times dialog 102 then dialog 130, one after the other, as the
//                             program opens them (one hidden owner); prints ROUND i before each pair
//   layer_probe threads       two threads at once, each a window of its own that repaints
//                             itself 200 times, then a warning box each ("A box", "B box")
// Dialog state (focus, radio checks, OK enabled) is printed whenever the modal
// loop goes idle, so tests can wait for it; a click on the dialog's empty
// area prints MARK and ends a batch of keys.

#include "platform/window/window.h"
#include "platform/window/layer/x11/x11.h"
#include "resources/resources.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

const char* expectedPassword = "";
WindowHandle probeDialog = nullptr;
std::string lastState;
bool stateAfterMark = false;  // the next idle moment prints the state even if unchanged

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    // One line at a time: the threads mode says things from two threads.
    flockfile(stdout);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
    funlockfile(stdout);
}

const char* messageName(unsigned m) {
    switch (m) {
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_DEADCHAR: return "WM_DEADCHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_SYSCHAR: return "WM_SYSCHAR";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_MBUTTONDOWN: return "WM_MBUTTONDOWN";
    case WM_MBUTTONUP: return "WM_MBUTTONUP";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
    case WM_SIZE: return "WM_SIZE";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    default: return nullptr;
    }
}

LResult mainProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (const char* name = messageName(message))
        say("MSG %s %X %08X", name, static_cast<unsigned>(wParam), static_cast<unsigned>(lParam & 0xFFFFFFFF));
    switch (message) {
    case WM_PAINT: {
        PaintInfo paint{};
        DrawHandle draw = beginPaint(window, &paint);
        Rect r{};
        getClientRect(window, &r);
        drawText(draw, "Layer &probe", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        endPaint(window, &paint);
        return 0;
    }
    case WM_ENTERIDLE: {
        WindowHandle d = reinterpret_cast<WindowHandle>(lParam);
        WindowHandle focus = getFocus();
        char state[160];
        std::snprintf(state, sizeof state, "STATE focus=%d checks=%u%u%u ok=%d", focus ? getDlgCtrlId(focus) : 0,
                      isDlgButtonChecked(d, E164RadioId), isDlgButtonChecked(d, MacRadioId),
                      isDlgButtonChecked(d, IpRadioId), isWindowEnabled(getDlgItem(d, IDOK)) ? 1 : 0);
        if (lastState != state || stateAfterMark) {
            lastState = state;
            stateAfterMark = false;
            say("%s", state);
        }
        return 0;
    }
    case WM_DESTROY:
        postQuitMessage(0);
        return 0;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

std::string hexOf(const char* text, int length) {
    std::string out;
    char b[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(text[i]));
        out += b;
    }
    return out.empty() ? "-" : out;
}

void sayEdit(WindowHandle dialog, int id) {
    char text[300];
    int n = getDlgItemText(dialog, id, text, sizeof text);
    say("TEXT %d %s", id, hexOf(text, n).c_str());
}

std::intptr_t configProc(WindowHandle dialog, unsigned message, WParam wParam, LParam) {
    switch (message) {
    case WM_INITDIALOG:
        probeDialog = dialog;
        say("DLG INITDIALOG focus=%d", wParam ? getDlgCtrlId(reinterpret_cast<WindowHandle>(wParam)) : 0);
        enableWindow(getDlgItem(dialog, IDOK), false);
        return 1;
    case WM_LBUTTONDOWN:
        say("MARK");
        stateAfterMark = true;
        return 1;
    case WM_COMMAND: {
        int id = loWord(wParam), code = hiWord(wParam);
        // Focus shows in the state lines; EN_UPDATE always comes with EN_CHANGE.
        if (code == EN_UPDATE || code == EN_SETFOCUS || code == EN_KILLFOCUS) return 1;
        say("DLG COMMAND %d %X", id, code);
        // As the configuration dialog does: the three radios are one choice across the group box.
        if (code == BN_CLICKED && id >= E164RadioId && id <= IpRadioId)
            checkRadioButton(dialog, E164RadioId, IpRadioId, id);
        // OK only while the E.164 field holds something, so Enter can meet a disabled default.
        if (code == EN_CHANGE && id == E164EditId) {
            char text[8];
            enableWindow(getDlgItem(dialog, IDOK), getDlgItemText(dialog, E164EditId, text, sizeof text) > 0);
        }
        if (code == BN_CLICKED && (id == IDOK || id == IDCANCEL)) {
            sayEdit(dialog, E164EditId);
            sayEdit(dialog, MacEditId);
            sayEdit(dialog, IpEditId);
            endDialog(dialog, id);
        }
        return 1;
    }
    default:
        return 0;
    }
}

std::intptr_t passwordProc(WindowHandle dialog, unsigned message, WParam wParam, LParam) {
    switch (message) {
    case WM_INITDIALOG:
        say("DLG INITDIALOG focus=%d", wParam ? getDlgCtrlId(reinterpret_cast<WindowHandle>(wParam)) : 0);
        return 1;
    case WM_LBUTTONDOWN:
        say("MARK");
        stateAfterMark = true;
        return 1;
    case WM_COMMAND: {
        int id = loWord(wParam), code = hiWord(wParam);
        if (code == BN_CLICKED && (id == IDOK || id == IDCANCEL)) {
            char text[128] = {};
            int n = getDlgItemText(dialog, PasswordEditId, text, sizeof text);
            // Only the comparison leaves the program: a password is never printed.
            say("PASSWORD length=%d match=%d", n, std::strcmp(text, expectedPassword) == 0 ? 1 : 0);
            std::memset(text, 0, sizeof text);
            endDialog(dialog, id);
        }
        return 1;
    }
    default:
        return 0;
    }
}

WindowHandle makeMainWindow(bool show) {
    static const WindowClass windowClass{"LayerProbe", 0, mainProc, findIcon(LargeIconId), findIcon(SmallIconId),
                                         COLOR_3DFACE + 1};
    registerClass(&windowClass);
    std::uint32_t style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    Rect r{0, 0, 240, 64};
    adjustWindowRect(&r, style, false);
    WindowHandle main = createWindow("LayerProbe", "layer probe", style, 60, 60, r.right - r.left,
                                     r.bottom - r.top, nullptr, WINDOW_DPI_UNAWARE);
    if (main && show) {
        showWindow(main, SW_SHOWNORMAL);
        updateWindow(main);
    }
    return main;
}

int runMain() {
    WindowHandle main = makeMainWindow(true);
    if (!main) return 0;
    say("READY");
    Message m{};
    while (getMessage(&m)) {
        translateMessage(&m);
        dispatchMessage(&m);
    }
    say("QUIT");
    return 0;
}

int runDialog(int templateId, DialogProc proc) {
    WindowHandle main = makeMainWindow(false);
    if (!main) return 0;
    // The configuration template asks for no idle messages; this copy lets the
    // owner see each idle moment, which is when the probe prints the state.
    DialogTemplate copy = *findDialogTemplate(templateId);
    copy.style &= ~DS_NOIDLEMSG;
    say("READY");
    std::intptr_t result = dialogBox(&copy, main, proc);
    say("RESULT %ld", static_cast<long>(result));
    if (templateId == PasswordDialogId) {
        // Key events in flight or kept for a late answer, and a pending accent: any of the
        // password's would tell which keys it was typed with.
        const x11::Keyboard& k = x11::connection().keyboard;
        std::size_t held = k.inFlight.size() + (k.pendingDead.empty() ? 0 : 1);
        for (const x11::KeptKey& kept : k.kept) held += kept.event.window != 0;
        say("KEYS held=%zu", held);
    }
    destroyWindow(main);
    return 0;
}

int runRounds(int rounds) {
    WindowHandle main = makeMainWindow(false);
    if (!main) return 0;
    for (int i = 1; i <= rounds; ++i) {
        say("ROUND %d", i);
        say("RESULT %ld", static_cast<long>(dialogBox(findDialogTemplate(ConfigDialogId), main, configProc)));
        say("RESULT %ld", static_cast<long>(dialogBox(findDialogTemplate(PasswordDialogId), main, passwordProc)));
    }
    destroyWindow(main);
    return 0;
}

int runBox() {
    WindowHandle main = makeMainWindow(true);
    if (!main) return 0;
    std::atomic<int> answer{0};
    std::thread([&answer] {
        answer = messageBox(nullptr, "The phone did not answer.\n  Check the cable & try again.", "Probe Warning",
                            MB_ICONEXCLAMATION | MB_OK);
    }).detach();
    say("READY");
    // The main thread only sleeps: the box must live on its own thread and connection.
    for (int i = 0; i < 1200 && answer == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (i % 10 == 0) say("TICK %d", i / 10);
    }
    say("BOX %d", answer.load());
    return 0;
}

thread_local int paints = 0;

LResult repaintProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_PAINT: {
        PaintInfo paint{};
        DrawHandle draw = beginPaint(window, &paint);
        Rect r{};
        getClientRect(window, &r);
        for (int i = 0; i < 4; ++i) {
            Rect line{0, i * 16, r.right, i * 16 + 16};
            drawText(draw, "Two threads &draw at once", -1, &line, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        }
        endPaint(window, &paint);
        if (++paints < 200) invalidateRect(window, nullptr, true);
        else destroyWindow(window);
        return 0;
    }
    case WM_DESTROY:
        postQuitMessage(0);
        return 0;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

// Each thread has its own connection; the font library under them is one.
int runThreads() {
    static const WindowClass windowClass{"LayerProbeRepaint", 0, repaintProc, nullptr, nullptr, COLOR_3DFACE + 1};
    registerClass(&windowClass);
    std::atomic<int> started{0};
    auto work = [&started](const char* name, int x) {
        ++started;
        for (int i = 0; i < 1000 && started < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::string title = std::string(name) + " window";
        WindowHandle w = createWindow("LayerProbeRepaint", title.c_str(), WS_OVERLAPPED | WS_CAPTION, x, 40, 240,
                                      64, nullptr);
        if (!w) return;
        showWindow(w, SW_SHOWNORMAL);
        Message m{};
        while (getMessage(&m)) dispatchMessage(&m);
        say("PAINTED %s %d", name, paints);
        std::string caption = std::string(name) + " box";
        messageBox(nullptr, "Drawn from this thread while the other draws too.", caption.c_str(),
                   MB_ICONEXCLAMATION | MB_OK);
        say("BOXED %s", name);
    };
    std::thread other(work, "B", 400);
    work("A", 40);
    other.join();
    say("DONE");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "main";
    if (mode == "main") return runMain();
    if (mode == "config") return runDialog(ConfigDialogId, configProc);
    if (mode == "password") {
        expectedPassword = argc > 2 ? argv[2] : "";
        return runDialog(PasswordDialogId, passwordProc);
    }
    if (mode == "box") return runBox();
    if (mode == "rounds") return runRounds(argc > 2 ? std::atoi(argv[2]) : 1);
    if (mode == "threads") return runThreads();
    std::fprintf(stderr, "usage: layer_probe main|config|password PW|box|threads|rounds N\n");
    return 2;
}
