// Modal dialogs from our templates: each DialogTemplate becomes an in-memory
// extended dialog template (DWORD control ids, so a static's -1 stays -1) for
// DialogBoxIndirectParamA; the dialog manager, the controls and the keyboard
// interface are Windows' own.
#include "platform/window/win32/win32.h"

#include "platform/secure/secure.h"

#include <cstring>
#include <vector>

using namespace win32;

namespace {

class TemplateWriter {
public:
    void word(unsigned v) { words.push_back(static_cast<WORD>(v)); }
    void dword(std::uint32_t v) {
        word(v & 0xFFFF);
        word(v >> 16);
    }
    void text(const char* s) {  // ANSI code page -> UTF-16, terminated
        const int n = s == nullptr || *s == '\0' ? 0 : MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
        if (n <= 1) {
            word(0);
            return;
        }
        std::vector<wchar_t> wide(static_cast<std::size_t>(n));
        MultiByteToWideChar(CP_ACP, 0, s, -1, wide.data(), n);
        for (wchar_t c : wide) word(static_cast<unsigned>(c));
    }
    void alignDword() {
        if (words.size() % 2 != 0) word(0);
    }
    const DLGTEMPLATE* data() const { return reinterpret_cast<const DLGTEMPLATE*>(words.data()); }

private:
    std::vector<WORD> words;  // WORD-aligned from the start; DWORD-aligned by the vector's allocation
};

// The predefined class atoms of the dialog manager.
unsigned classAtom(const char* className) {
    if (std::strcmp(className, "Button") == 0) return 0x0080;
    if (std::strcmp(className, "Edit") == 0) return 0x0081;
    if (std::strcmp(className, "Static") == 0) return 0x0082;
    return 0;
}

void writeTemplate(const DialogTemplate& t, TemplateWriter& out) {
    out.word(1);       // dlgVer
    out.word(0xFFFF);  // signature: extended template
    out.dword(0);      // help id
    out.dword(0);      // extended style
    out.dword(t.style);
    out.word(static_cast<unsigned>(t.itemCount));
    out.word(static_cast<unsigned>(t.x));
    out.word(static_cast<unsigned>(t.y));
    out.word(static_cast<unsigned>(t.cx));
    out.word(static_cast<unsigned>(t.cy));
    out.word(0);  // no menu
    out.word(0);  // the dialog class
    out.text(t.caption);
    if ((t.style & DS_SETFONT) != 0) {
        out.word(static_cast<unsigned>(t.pointSize));
        out.word(FW_NORMAL);
        out.word(0);  // italic 0, charset 0 (ANSI)
        out.text(t.faceName);
    }
    for (int i = 0; i < t.itemCount; ++i) {
        const DialogItemTemplate& item = t.items[i];
        out.alignDword();
        out.dword(0);  // help id
        out.dword(0);  // extended style
        out.dword(item.style | WS_CHILD);
        out.word(static_cast<unsigned>(item.x));
        out.word(static_cast<unsigned>(item.y));
        out.word(static_cast<unsigned>(item.cx));
        out.word(static_cast<unsigned>(item.cy));
        out.dword(static_cast<std::uint32_t>(item.id));
        if (const unsigned atom = classAtom(item.className)) {
            out.word(0xFFFF);
            out.word(atom);
        } else {
            out.text(item.className);
        }
        out.text(item.text);
        out.word(0);  // no creation data
    }
}

INT_PTR CALLBACK dialogThunk(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The init parameter carries our procedure, kept for the later messages.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        DialogProc proc = nullptr;
        std::memcpy(&proc, &lParam, sizeof proc);
        return proc(handle(dialog), message, wParam, 0);
    }
    const LONG_PTR stored = GetWindowLongPtrA(dialog, DWLP_USER);
    if (stored == 0) return FALSE;
    DialogProc proc = nullptr;
    std::memcpy(&proc, &stored, sizeof proc);
    return proc(handle(dialog), message, wParam, lParam);
}

// The password edit is Windows' own control: its text lives in memory this
// program does not own. What can be reached is overwritten in place before
// the dialog goes: the text is replaced by as many spaces without an undo
// copy, then emptied.
BOOL CALLBACK overwritePasswordEdit(HWND control, LPARAM) {
    char className[8] = "";
    if (GetClassNameA(control, className, sizeof className) == 0 || lstrcmpiA(className, "Edit") != 0) return TRUE;
    if ((GetWindowLongA(control, GWL_STYLE) & ES_PASSWORD) == 0) return TRUE;
    const int length = GetWindowTextLengthW(control);
    if (length > 0) {
        std::vector<wchar_t> filler(static_cast<std::size_t>(length) + 1, L' ');
        filler.back() = L'\0';
        SendMessageW(control, EM_SETSEL, 0, -1);
        SendMessageW(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(filler.data()));
    }
    SendMessageW(control, EM_SETSEL, 0, -1);
    SendMessageW(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    SendMessageW(control, EM_EMPTYUNDOBUFFER, 0, 0);
    return TRUE;
}

}  // namespace

std::intptr_t dialogBox(const DialogTemplate* dialogTemplate, WindowHandle owner, DialogProc dialogProc) {
    if (dialogTemplate == nullptr || dialogProc == nullptr) return -1;
    TemplateWriter out;
    writeTemplate(*dialogTemplate, out);
    LPARAM parameter = 0;
    std::memcpy(&parameter, &dialogProc, sizeof dialogProc);
    // Dialogs follow the process's (per-monitor) DPI awareness: sharp at any scale.
    return DialogBoxIndirectParamA(instance(), out.data(), hwnd(owner), dialogThunk, parameter);
}

bool endDialog(WindowHandle dialog, std::intptr_t result) {
    EnumChildWindows(hwnd(dialog), overwritePasswordEdit, 0);
    return EndDialog(hwnd(dialog), result) != FALSE;
}

WindowHandle getDlgItem(WindowHandle dialog, int id) { return handle(GetDlgItem(hwnd(dialog), id)); }

int getDlgCtrlId(WindowHandle control) { return GetDlgCtrlID(hwnd(control)); }

bool setDlgItemText(WindowHandle dialog, int id, const char* text) {
    return SetDlgItemTextA(hwnd(dialog), id, text) != FALSE;
}

int getDlgItemText(WindowHandle dialog, int id, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    buffer[0] = '\0';
    HWND control = GetDlgItem(hwnd(dialog), id);
    if (control == nullptr) return 0;
    // Read as UTF-16 into a buffer of ours and convert here, so that no
    // temporary copy of user32's (the password's, too) is left unwiped.
    std::vector<wchar_t> wide(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    const int got = static_cast<int>(SendMessageW(control, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data())));
    int length = 0;
    if (got > 0) {
        // Convert whole characters only, at most capacity - 1 bytes.
        for (int n = got; n > 0 && length == 0; --n) {
            length = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, buffer, capacity - 1, nullptr, nullptr);
            if (length == 0 && GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        }
    }
    buffer[length] = '\0';
    secureWipe(wide.data(), wide.size() * sizeof(wchar_t));
    return length;
}

bool checkRadioButton(WindowHandle dialog, int firstId, int lastId, int checkId) {
    return CheckRadioButton(hwnd(dialog), firstId, lastId, checkId) != FALSE;
}

bool checkDlgButton(WindowHandle dialog, int id, unsigned check) {
    return CheckDlgButton(hwnd(dialog), id, check) != FALSE;
}

unsigned isDlgButtonChecked(WindowHandle dialog, int id) { return IsDlgButtonChecked(hwnd(dialog), id); }
