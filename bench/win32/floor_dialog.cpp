// quendra-bench-dialog-win: the least a Win32 program showing one dialog can
// do - one in-memory template with one button, DialogBoxIndirectParamA - as the
// baseline of the Windows build's dialog start bench (run under Wine).
#include <windows.h>

#include <vector>

namespace {

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

void text(std::vector<WORD>& t, const wchar_t* s) {
    do t.push_back(static_cast<WORD>(*s)); while (*s++ != L'\0');
}

}  // namespace

int main() {
    std::vector<WORD> t;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.push_back(LOWORD(style));
    t.push_back(HIWORD(style));
    t.insert(t.end(), {0, 0, 1, 0, 0, 190, 95, 0, 0});  // ex style, 1 item, x y cx cy, menu, class
    text(t, L"quendra-bench-dialog-win");
    t.push_back(8);
    text(t, L"MS Sans Serif");
    if (t.size() % 2 != 0) t.push_back(0);
    const DWORD item = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    t.push_back(LOWORD(item));
    t.push_back(HIWORD(item));
    t.insert(t.end(), {0, 0, 70, 70, 50, 14, IDOK, 0xFFFF, 0x0080});
    text(t, L"OK");
    t.push_back(0);
    return static_cast<int>(DialogBoxIndirectParamA(GetModuleHandleA(nullptr),
                                                    reinterpret_cast<const DLGTEMPLATE*>(t.data()), nullptr,
                                                    dialogProc, 0));
}
