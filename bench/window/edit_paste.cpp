// A paste into a single-line edit of a shown dialog, real fonts: 32,767
// characters (the default limit) against 3,277, each the median of several
// pastes into an emptied edit. Keeping the caret visible must cost time in
// proportion to what is pasted, so the ratio stays near 10 (quadratic: 100).
// Prints `paste 10x length ratio: X.XX`. Needs a display (run.sh starts one).
#include "platform/window/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int editId = 100;
constexpr unsigned selectRange = 0x00B1;  // EM_SETSEL
constexpr int runs = 15;

const DialogItemTemplate items[] = {
    {"Edit", "", editId, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 10, 10, 160, 12},
};
const DialogTemplate pasteDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 180, 40, "Paste",
                                    8, "MS Sans Serif", items, 1};

WindowHandle dialog = nullptr;
double shortMs = 0, longMs = 0;

// Median time of pasting `length` characters into the emptied edit.
double pasteMs(WindowHandle edit, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += char('a' + i % 26);
    // The edit's own copy puts the text on the clipboard.
    setWindowText(edit, text.c_str());
    sendMessage(edit, selectRange, 0, -1);
    sendMessage(edit, WM_CHAR, 0x03, 0);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        setWindowText(edit, "");
        auto start = std::chrono::steady_clock::now();
        sendMessage(edit, WM_CHAR, 0x16, 0);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

LResult ownerProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    // The first idle moment: the dialog is up and painted.
    if (message == WM_ENTERIDLE && dialog) {
        WindowHandle edit = getDlgItem(dialog, editId);
        pasteMs(edit, 3277);  // warm the glyph cache
        shortMs = pasteMs(edit, 3277);
        longMs = pasteMs(edit, 32767);
        endDialog(dialog, IDOK);
        dialog = nullptr;
        return 0;
    }
    return defWindowProc(window, message, wParam, lParam);
}

std::intptr_t dialogProc(WindowHandle d, unsigned message, WParam, LParam) {
    if (message == WM_INITDIALOG) dialog = d;
    return message == WM_INITDIALOG ? 1 : 0;
}

}  // namespace

int main() {
    static const WindowClass ownerClass{"PasteBenchOwner", 0, ownerProc, nullptr, nullptr, COLOR_3DFACE + 1};
    registerClass(&ownerClass);
    WindowHandle owner = createWindow("PasteBenchOwner", "paste bench", WS_OVERLAPPED | WS_CAPTION, 0, 0, 100, 100,
                                      nullptr);
    if (!owner || dialogBox(&pasteDialog, owner, dialogProc) != IDOK || shortMs <= 0) {
        std::fprintf(stderr, "edit_paste: no dialog\n");
        return 1;
    }
    std::printf("paste into an edit (median of %d): 3,277 characters %.3f ms, 32,767 characters %.3f ms\n", runs,
                shortMs, longMs);
    std::printf("paste 10x length ratio: %.2f\n", longMs / shortMs);
    return 0;
}
