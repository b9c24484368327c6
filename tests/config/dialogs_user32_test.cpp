// The two dialogs on Windows' own user32 (under Wine here), driven as a user
// drives them: real input through SendInput, which passes the system's input
// queue and key state (a posted key message would not: Shift+Tab needs
// GetKeyState). The cases are dialog_cases.h's, the ones dialogs_test.cpp runs
// on our own user32. Each entry of a case's script runs when the dialog's
// queue is empty: a thread timer's WM_TIMER is retrieved only then, after all
// input and painting.
#include "tests/config/dialog_cases.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <vector>

namespace {

using namespace dialog_cases;

// true when done; false: try again when the queue is next empty.
using Entry = std::function<bool()>;

struct Script {
    std::deque<Entry> entries;
    bool inputSent = false;   // the entry sent input: the next one waits until it is handled
    int idle = 0;
    bool gaveUp = false;
    HWND dialog = nullptr;
};
Script script;
constexpr int TickMs = 20, MaxIdle = 1500;  // 30 s: a case whose dialog never ends fails, the run goes on

// Wine is not Windows: where they differ the rows say so (and the expectation is Windows').
bool underWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void CALLBACK onIdle(HWND, UINT, UINT_PTR, DWORD) {
    if (++script.idle > MaxIdle && !script.gaveUp) {
        script.gaveUp = true;
        script.entries.clear();
        if (script.dialog) PostMessageA(script.dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    while (!script.entries.empty()) {
        if (!script.entries.front()()) return;
        script.entries.pop_front();
        if (script.inputSent) {
            script.inputSent = false;
            return;
        }
    }
}

// Runs `dialog` (runConfigDialog or runPasswordDialog) with the script queued so far.
DialogResult run(DialogResult (*dialog)(WindowHandle), WindowHandle owner = nullptr) {
    script.idle = 0;
    script.gaveUp = false;
    script.dialog = nullptr;
    UINT_PTR timer = SetTimer(nullptr, 0, TickMs, onIdle);
    DialogResult result = dialog(owner);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(script.gaveUp) << "the dialog did not end";
    EXPECT_TRUE(script.entries.empty()) << script.entries.size() << " entries left";
    script.entries.clear();
    return result;
}

void add(Entry entry) { script.entries.push_back(std::move(entry)); }
void check(std::function<void()> body) {
    add([body] {
        body();
        return true;
    });
}

// ---- Input -------------------------------------------------------------------------------

bool isExtended(WORD vk) {
    switch (vk) {
    case VK_HOME: case VK_END: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_DELETE:
    case VK_INSERT: case VK_PRIOR: case VK_NEXT: return true;
    default: return false;
    }
}

INPUT key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (isExtended(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    return in;
}

// A key with modifiers (VK_SHIFT, VK_MENU...) held around it.
void chord(std::vector<INPUT>& out, WORD vk, std::vector<WORD> held = {}) {
    for (WORD m : held) out.push_back(key(m, false));
    out.push_back(key(vk, false));
    out.push_back(key(vk, true));
    for (auto m = held.rbegin(); m != held.rend(); ++m) out.push_back(key(*m, true));
}

void typed(std::vector<INPUT>& out, const std::string& text) {
    for (char c : text) {
        SHORT scan = VkKeyScanA(c);
        std::vector<WORD> held;
        if (HIBYTE(scan) & 1) held.push_back(VK_SHIFT);
        chord(out, LOBYTE(scan), held);
    }
}

void clicked(std::vector<INPUT>& out, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(script.dialog, id), &r);
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    out.push_back(in);
    in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    out.push_back(in);
    in.mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    out.push_back(in);
}

// An entry that sends what `build` puts together, in one go.
void act(std::function<void(std::vector<INPUT>&)> build) {
    add([build] {
        std::vector<INPUT> inputs;
        build(inputs);
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        script.inputSent = true;
        return true;
    });
}

// Waits until the dialog is shown and has the keyboard, as the user would.
void awaitDialog(const char* caption) {
    add([caption] {
        HWND dialog = FindWindowA("#32770", caption);
        if (!dialog || !IsWindowVisible(dialog)) return false;
        script.dialog = dialog;
        if (GetForegroundWindow() != dialog) SetForegroundWindow(dialog);
        return GetForegroundWindow() == dialog && GetActiveWindow() == dialog;
    });
}

void end(End how) {
    switch (how) {
    case End::OkButton: act([](auto& in) { clicked(in, IDOK); }); break;
    case End::EnterKey: act([](auto& in) { chord(in, VK_RETURN); }); break;
    case End::CancelButton: act([](auto& in) { clicked(in, IDCANCEL); }); break;
    case End::EscapeKey: act([](auto& in) { chord(in, VK_ESCAPE); }); break;
    case End::CloseRequest: act([](auto& in) { chord(in, VK_F4, {VK_MENU}); }); break;  // Alt+F4
    }
}

std::string text(int id) {
    char buffer[300] = {};
    GetDlgItemTextA(script.dialog, id, buffer, sizeof buffer);
    return buffer;
}
bool enabled(int id) { return IsWindowEnabled(GetDlgItem(script.dialog, id)) != FALSE; }
int focusedId() { return GetDlgCtrlID(GetFocus()); }

int checkedRadio() {
    int checked = 0, count = 0;
    for (int id : {E164RadioId, MacRadioId, IpRadioId})
        if (IsDlgButtonChecked(script.dialog, id) == BST_CHECKED) checked = id, ++count;
    return count > 1 ? -1 : checked;
}

class User32DialogTest : public ::testing::Test {
protected:
    void SetUp() override { resetClientStateForTest(); }
};

// ---- Configuration dialog ------------------------------------------------------------

// Windows clicks an unchecked automatic radio when the dialog gives it the first focus,
// so a dialog that opens with nothing checked shows "E164 Value" checked. Wine 8 does not.
int checkedAtOpenOnWindows(const ConfigCase& c) {
    if (c.checkedAtOpen) return c.checkedAtOpen;
    if (underWine()) {
        std::printf("named difference (%s): Wine 8 gives radio 1000 the first focus without the click Windows "
                    "sends, so nothing is checked where Windows checks E164 Value\n", c.name);
        return 0;
    }
    return E164RadioId;
}

void queueStep(const Step& step) {
    switch (step.what) {
    case Do::Select:
        act([id = step.id](auto& in) { clicked(in, id); });
        break;
    case Do::Type:
        act([step](auto& in) {
            clicked(in, step.id);
            chord(in, VK_END);
            typed(in, step.text);
        });
        break;
    case Do::Replace:
        act([step](auto& in) {
            clicked(in, step.id);
            chord(in, VK_HOME);
            chord(in, VK_END, {VK_SHIFT});
            if (step.text.empty()) chord(in, VK_DELETE);
            else typed(in, step.text);
        });
        break;
    case Do::Enter:
        act([](auto& in) { chord(in, VK_RETURN); });
        break;
    }
}

TEST_F(User32DialogTest, ConfigDialogTable) {
    for (const ConfigCase& c : configCases()) {
        SCOPED_TRACE(c.name);
        resetClientStateForTest();
        setStored(c.method, c.e164, c.mac, c.ip);
        awaitDialog("IP Phone Configuration");
        const int checkedAtOpen = checkedAtOpenOnWindows(c);
        check([&c, checkedAtOpen] {
            EXPECT_EQ(checkedRadio(), checkedAtOpen);
            EXPECT_EQ(enabled(IDOK), c.okAtOpen);
            EXPECT_EQ(text(E164EditId), c.e164);
            EXPECT_EQ(text(MacEditId), c.mac);
            EXPECT_EQ(text(IpEditId), c.ip);
        });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            queueStep(c.steps[i]);
            check([&c, i] { EXPECT_EQ(enabled(IDOK), c.steps[i].okEnabled) << "step " << i; });
        }
        end(c.end);
        EXPECT_EQ(run(runConfigDialog), c.result);
        expectConfirmed(c);
    }
}

TEST_F(User32DialogTest, ConfigDialogWindowAndTabOrder) {
    setStored("", "", "", "");
    WindowHandle owner = hiddenOwner();
    ASSERT_NE(owner, nullptr);
    std::vector<int> focusOrder;
    awaitDialog("IP Phone Configuration");
    check([&focusOrder, owner] {
        focusOrder.push_back(focusedId());
        HWND dialog = script.dialog;
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), reinterpret_cast<HWND>(owner));
        EXPECT_FALSE(IsWindowEnabled(reinterpret_cast<HWND>(owner))) << "the owner is disabled while it is up";
        EXPECT_EQ(GetWindowLongA(dialog, GWL_STYLE) & WS_SYSMENU, 0) << "no close box";
        // DS_SYSMODAL: Windows creates the dialog WS_EX_TOPMOST; Wine 8 does not.
        bool topmost = (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        if (underWine() && !topmost)
            std::printf("named difference (DS_SYSMODAL): Wine 8 does not make the dialog topmost, Windows does\n");
        else
            EXPECT_TRUE(topmost);
        char caption[64] = {};
        GetWindowTextA(dialog, caption, sizeof caption);
        EXPECT_STREQ(caption, "IP Phone Configuration");
    });
    // Tab four times, then Shift+Tab back one: the key state has to say Shift is down.
    for (int i = 0; i < 4; ++i) {
        act([](auto& in) { chord(in, VK_TAB); });
        check([&focusOrder] { focusOrder.push_back(focusedId()); });
    }
    act([](auto& in) { chord(in, VK_TAB, {VK_SHIFT}); });
    check([&focusOrder] { focusOrder.push_back(focusedId()); });
    end(End::EscapeKey);
    EXPECT_EQ(run(runConfigDialog, owner), DialogResult::Cancel);
    // The first focus on radio 1000; the disabled OK is skipped both ways.
    EXPECT_EQ(focusOrder, (std::vector<int>{E164RadioId, IDCANCEL, E164EditId, MacEditId, IpEditId, MacEditId}));
    EXPECT_TRUE(IsWindowEnabled(reinterpret_cast<HWND>(owner))) << "the owner is enabled again";
    destroyWindow(owner);
}

// ---- Password dialog ------------------------------------------------------------------

TEST_F(User32DialogTest, PasswordDialogTable) {
    for (const PasswordCase& c : passwordCases()) {
        SCOPED_TRACE(c.name);
        resetClientStateForTest();
        ClientConfig& cfg = clientState().config;
        setField(cfg.password, sizeof cfg.password, "before");
        awaitDialog("IP Phone Password Entry");
        // The caret is in the edit from the start: typing needs no click.
        check([] {
            EXPECT_EQ(focusedId(), PasswordEditId);
            EXPECT_NE(GetWindowLongA(GetDlgItem(script.dialog, PasswordEditId), GWL_STYLE) & ES_PASSWORD, 0);
            EXPECT_NE(SendDlgItemMessageA(script.dialog, PasswordEditId, EM_GETPASSWORDCHAR, 0, 0), 0)
                << "shown masked";
        });
        if (!c.typed.empty()) act([&c](auto& in) { typed(in, c.typed); });
        check([&c] { EXPECT_EQ(text(PasswordEditId), c.typed); });
        end(c.end);
        EXPECT_EQ(run(runPasswordDialog), c.result);
        EXPECT_EQ(field(cfg.password, sizeof cfg.password), padded(c.password, sizeof cfg.password));
    }
}

}  // namespace
