// The "Edit" class: a single-line edit with caret, selection, horizontal
// auto-scroll, password masking and the clipboard. Its buffers may hold the
// password, so they grow only by wipe-and-copy and are wiped when freed.
#include "platform/window/layer/common/layer.h"

#include "platform/secure/secure.h"

#include <algorithm>
#include <cstring>

namespace {


void release(EditBuffer& b) {
    if (b.data) {
        secureWipe(b.data, b.capacity);
        delete[] b.data;
    }
    b = {};
}

void reserve(EditBuffer& b, std::size_t needed) {
    if (needed <= b.capacity) return;
    std::size_t capacity = std::max<std::size_t>({needed, b.capacity * 2, 16});
    char* data = new char[capacity];
    std::memset(data, 0, capacity);
    if (b.data) std::memcpy(data, b.data, b.length);
    std::size_t length = b.length;
    release(b);
    b.data = data;
    b.capacity = capacity;
    b.length = length;
}

void assign(EditBuffer& b, const char* text, std::size_t length) {
    reserve(b, length + 1);
    if (b.length > length) secureWipe(b.data + length, b.length - length);
    if (length) std::memcpy(b.data, text, length);
    b.length = length;
    b.data[length] = 0;
}

void insertAt(EditBuffer& b, std::size_t at, const char* text, std::size_t length) {
    reserve(b, b.length + length + 1);
    std::memmove(b.data + at + length, b.data + at, b.length - at);
    std::memcpy(b.data + at, text, length);
    b.length += length;
    b.data[b.length] = 0;
}

void eraseRange(EditBuffer& b, std::size_t from, std::size_t to) {
    if (to <= from) return;
    std::memmove(b.data + from, b.data + to, b.length - to);
    std::size_t removed = to - from;
    b.length -= removed;
    secureWipe(b.data + b.length, removed);  // no stale copy of the removed tail
    b.data[b.length] = 0;
}

bool isPassword(const Window* w) { return w->style & ES_PASSWORD; }

std::size_t selStart(const EditState& e) { return std::min(e.caret, e.anchor); }
std::size_t selEnd(const EditState& e) { return std::max(e.caret, e.anchor); }

// What is drawn and measured: a password edit shows one '*' per character, and
// only that ever reaches the driver.
std::string shownText(const Window* w, std::size_t from, std::size_t to) {
    const EditState& e = *w->edit;
    to = std::min(to, e.text.length);
    if (from >= to) return {};
    if (isPassword(w)) return std::string(to - from, '*');
    return std::string(e.text.data + from, to - from);
}

}  // namespace

std::string commonShownText(const Window* w) { return w->edit ? shownText(w, 0, w->edit->text.length) : std::string(); }

namespace {

int widthOf(const Window* w, std::size_t from, std::size_t to) {
    std::string s = shownText(w, from, to);
    return textWidthFor(w, w->font, s.data(), int(s.size()));
}

// Widths add up character by character (the layer draws a line in pieces at
// the sum of the widths before each), so the scrolling below measures only
// the characters near the edge: linear in what it looks at, never in the text.
int charWidth(const Window* w, std::size_t at) { return widthOf(w, at, at + 1); }

// WS_BORDER in a dialog becomes the sunken client edge, two lines deep; one line of margin inside.
int border(const Window* w) { return (w->style & WS_BORDER) ? 2 * lineWidth(w) : 0; }
int textLeft(const Window* w) { return border(w) + lineWidth(w); }
int visibleWidth(const Window* w) { return std::max(0, w->width - 2 * textLeft(w)); }

// The smallest start from which the text up to `end` fits in `room`.
std::size_t startFitting(const Window* w, std::size_t end, int room) {
    std::size_t start = end;
    for (int used = 0; start > 0;) {
        used += charWidth(w, start - 1);
        if (used > room) break;
        --start;
    }
    return start;
}

// The end of the characters from `from` that fit wholly in `room`.
std::size_t endFitting(const Window* w, std::size_t from, int room) {
    const EditState& e = *w->edit;
    std::size_t end = from;
    for (int used = 0; end < e.text.length;) {
        used += charWidth(w, end);
        if (used > room) break;
        ++end;
    }
    return end;
}

void keepCaretVisible(Window* w) {
    EditState& e = *w->edit;
    int room = visibleWidth(w);
    e.firstVisible = std::min(e.firstVisible, e.text.length);
    if (e.caret < e.firstVisible) e.firstVisible = e.caret;
    // the caret past the right edge: scroll until it sits at the edge
    if (endFitting(w, e.firstVisible, room) < e.caret) e.firstVisible = startFitting(w, e.caret, room);
    // show as much as fits once text has gone from the end
    e.firstVisible = std::min(e.firstVisible, startFitting(w, e.text.length, room));
}

// The insertion point nearest to x; past the right edge the character after
// the last visible one, and before the left edge the one before the first, so
// that a drag-selection scrolls on as the pointer moves beyond the edit.
std::size_t hitTest(const Window* w, int x) {
    const EditState& e = *w->edit;
    int px = x - textLeft(w);
    if (px < 0) return e.firstVisible > 0 ? e.firstVisible - 1 : 0;
    if (px >= visibleWidth(w)) return std::min(e.text.length, endFitting(w, e.firstVisible, visibleWidth(w)) + 1);
    int before = 0;
    for (std::size_t i = e.firstVisible; i < e.text.length; ++i) {
        int after = before + charWidth(w, i);
        if (px < (before + after) / 2) return i;
        before = after;
    }
    return e.text.length;
}

void changed(Window* w) {
    keepCaretVisible(w);
    // EN_UPDATE: formatted, not yet shown; EN_CHANGE once the screen shows it.
    notifyParent(w, EN_UPDATE);
    if (!isLive(w)) return;
    invalidate(w);
    updateWindow(w);
    if (isLive(w)) notifyParent(w, EN_CHANGE);
}

void saveUndo(Window* w) {
    EditState& e = *w->edit;
    if (isPassword(w)) return;  // a password edit keeps no second copy
    assign(e.undo, e.text.data ? e.text.data : "", e.text.length);
    e.hasUndo = true;
}

bool replaceSelection(Window* w, const char* text, std::size_t length) {
    EditState& e = *w->edit;
    std::size_t from = selStart(e), to = selEnd(e);
    std::size_t kept = e.text.length - (to - from);
    if (kept + length > e.limit) {
        // What passes the limit is cut; a full edit takes nothing more.
        length = e.limit > kept ? e.limit - kept : 0;
        notifyParent(w, EN_MAXTEXT);
        if (!isLive(w)) return false;
    }
    if (from == to && length == 0) return false;
    if (!(w->style & ES_AUTOHSCROLL) && length > 0) {
        // without auto-scroll, typing stops at the right edge
        std::string after = shownText(w, 0, from) + (isPassword(w) ? std::string(length, '*') : std::string(text, length)) +
                            shownText(w, to, e.text.length);
        if (textWidthFor(w, w->font, after.data(), int(after.size())) > visibleWidth(w)) return false;
    }
    saveUndo(w);
    reserve(e.text, 1);
    eraseRange(e.text, from, to);
    insertAt(e.text, from, text, length);
    e.caret = e.anchor = from + length;
    changed(w);
    return true;
}

void copySelection(Window* w, bool cut) {
    EditState& e = *w->edit;
    if (isPassword(w) || selStart(e) == selEnd(e)) return;  // never the password onto the clipboard
    driver::setClipboardText(std::string(e.text.data + selStart(e), selEnd(e) - selStart(e)));
    if (cut) replaceSelection(w, "", 0);
}

void paste(Window* w) {
    std::string text;
    if (!driver::getClipboardText(&text)) return;
    std::size_t line = text.find_first_of("\r\n");
    std::size_t length = line == std::string::npos ? text.size() : line;
    replaceSelection(w, text.data(), length);
    secureWipe(text.data(), text.size());  // what was pasted into a password edit
}

void undo(Window* w) {
    EditState& e = *w->edit;
    if (!e.hasUndo) return;
    EditBuffer current = e.text;
    e.text = e.undo;
    e.undo = current;
    if (!e.text.data) assign(e.text, "", 0);
    e.caret = e.anchor = e.text.length;
    changed(w);
}

bool isWordChar(char c) { return c != ' ' && c != '\t'; }

std::size_t wordLeft(const EditState& e, std::size_t at) {
    while (at > 0 && !isWordChar(e.text.data[at - 1])) --at;
    while (at > 0 && isWordChar(e.text.data[at - 1])) --at;
    return at;
}

std::size_t wordRight(const EditState& e, std::size_t at) {
    while (at < e.text.length && isWordChar(e.text.data[at])) ++at;
    while (at < e.text.length && !isWordChar(e.text.data[at])) ++at;
    return at;
}

void moveCaret(Window* w, std::size_t to, bool extend) {
    EditState& e = *w->edit;
    e.caret = std::min(to, e.text.length);
    if (!extend) e.anchor = e.caret;
    keepCaretVisible(w);
    invalidate(w);
}

void keyDown(Window* w, int vk) {
    EditState& e = *w->edit;
    bool shift = getKeyState(VK_SHIFT) < 0, control = getKeyState(VK_CONTROL) < 0;
    bool hasSelection = selStart(e) != selEnd(e);
    switch (vk) {
    case VK_LEFT:
        if (control && !isPassword(w)) moveCaret(w, wordLeft(e, e.caret), shift);
        else if (hasSelection && !shift) moveCaret(w, selStart(e), false);
        else moveCaret(w, e.caret > 0 ? e.caret - 1 : 0, shift);
        break;
    case VK_RIGHT:
        if (control && !isPassword(w)) moveCaret(w, wordRight(e, e.caret), shift);
        else if (hasSelection && !shift) moveCaret(w, selEnd(e), false);
        else moveCaret(w, e.caret + 1, shift);
        break;
    case VK_HOME:
        moveCaret(w, 0, shift);
        break;
    case VK_END:
        moveCaret(w, e.text.length, shift);
        break;
    case VK_DELETE:
        if (shift) {
            copySelection(w, true);
        } else if (hasSelection) {
            replaceSelection(w, "", 0);
        } else if (e.caret < e.text.length) {
            e.anchor = e.caret + 1;
            replaceSelection(w, "", 0);
        }
        break;
    case VK_INSERT:
        if (control) copySelection(w, false);
        else if (shift) paste(w);
        break;
    default:
        break;
    }
}

void character(Window* w, unsigned char c) {
    EditState& e = *w->edit;
    switch (c) {
    case 0x08:  // Backspace
        if (selStart(e) == selEnd(e)) {
            if (e.caret == 0) return;
            e.anchor = e.caret - 1;
        }
        replaceSelection(w, "", 0);
        return;
    case 0x01: e.anchor = 0; moveCaret(w, e.text.length, true); return;  // Ctrl+A
    case 0x03: copySelection(w, false); return;                        // Ctrl+C
    case 0x18: copySelection(w, true); return;                         // Ctrl+X
    case 0x16: paste(w); return;                                       // Ctrl+V
    case 0x1A: if (!isPassword(w)) undo(w); return;                    // Ctrl+Z
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F) return;
    char typed = char(c);
    replaceSelection(w, &typed, 1);
}

void paint(Window* w) {
    PaintInfo info;
    if (!beginPaint(w, &info)) return;
    driver::Canvas* canvas = info.draw->canvas;
    EditState& e = *w->edit;
    bool focused = getFocus() == w;
    std::uint32_t background = w->enabled ? colorWindow : colorFace;
    std::uint32_t foreground = w->enabled ? colorText : colorGrayText;
    driver::fillRect(canvas, {0, 0, w->width, w->height}, background);
    int height = fontMetricsFor(w, w->font).height;
    int left = textLeft(w), right = left + visibleWidth(w);
    int y = (w->height - height) / 2;
    // The characters that are at least partly visible.
    std::size_t last = e.firstVisible;
    for (int x = left; last < e.text.length && x < right; ++last) x += charWidth(w, last);
    std::size_t s0 = focused ? std::clamp(selStart(e), e.firstVisible, last) : last;
    std::size_t s1 = focused ? std::clamp(selEnd(e), e.firstVisible, last) : last;
    auto segment = [&](std::size_t from, std::size_t to, bool selected) {
        if (from >= to) return;
        std::string s = shownText(w, from, to);
        int x = left + widthOf(w, e.firstVisible, from);
        if (selected) driver::fillRect(canvas, {x, y, x + widthOf(w, from, to), y + height}, colorSelection);
        driver::drawString(canvas, w->font, x, y, s.data(), int(s.size()), selected ? colorSelectedText : foreground);
    };
    segment(e.firstVisible, s0, false);
    segment(s0, s1, true);
    segment(s1, last, false);
    // clip what runs past the right margin
    driver::fillRect(canvas, {right, 0, w->width, w->height}, background);
    if (focused && w->enabled) {
        int x = left + widthOf(w, e.firstVisible, e.caret);
        if (x <= right) driver::fillRect(canvas, {x, y, x + lineWidth(w), y + height}, colorText);
    }
    if (w->style & WS_BORDER) drawSunkenBorder(canvas, {0, 0, w->width, w->height}, lineWidth(w));
    endPaint(w, &info);
}

}  // namespace

void editSelectAll(Window* w) {
    if (!w->edit) return;
    w->edit->anchor = 0;
    moveCaret(w, w->edit->text.length, true);
}

void editDestroy(Window* w) {
    if (!w->edit) return;
    release(w->edit->text);
    release(w->edit->undo);
    w->edit.reset();
}

LResult editProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    if (!w->edit && message != WM_CREATE) return defWindowProc(w, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        w->kind = ControlKind::Edit;
        w->edit = std::make_unique<EditState>();
        assign(w->edit->text, "", 0);
        return 0;
    case WM_DESTROY:
        if (isPassword(w) && getFocus() == w) driver::setPlainKeyInput(w->surface, false);
        editDestroy(w);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
        const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        EditState& e = *w->edit;
        assign(e.text, text, std::strlen(text));
        release(e.undo);
        e.hasUndo = false;
        e.caret = e.anchor = e.firstVisible = 0;
        changed(w);
        return 1;
    }
    case WM_GETTEXT: {
        int capacity = int(wParam);
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || capacity <= 0) return 0;
        std::size_t n = std::min<std::size_t>(std::size_t(capacity - 1), w->edit->text.length);
        if (n) std::memcpy(buffer, w->edit->text.data, n);
        buffer[n] = 0;
        return LResult(n);
    }
    case WM_GETTEXTLENGTH:
        return LResult(w->edit->text.length);
    case EM_SETSEL: {
        EditState& e = *w->edit;
        long start = long(std::intptr_t(wParam)), end = long(lParam);
        if (start < 0) {
            e.anchor = e.caret;
        } else {
            std::size_t length = e.text.length;
            e.anchor = std::min<std::size_t>(std::size_t(start), length);
            e.caret = end < 0 ? length : std::min<std::size_t>(std::size_t(end), length);
        }
        keepCaretVisible(w);
        invalidate(w);
        return 0;
    }
    case EM_GETSEL:
        return makeLParam(int(selStart(*w->edit)), int(selEnd(*w->edit)));
    case WM_KEYDOWN:
        keyDown(w, int(wParam));
        return 0;
    case WM_CHAR:
        character(w, static_cast<unsigned char>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        setFocus(w);
        if (!isLive(w) || !w->edit) return 0;
        EditState& e = *w->edit;
        std::size_t at = hitTest(w, short(loWord(std::uintptr_t(lParam))));
        if (message == WM_LBUTTONDBLCLK && !isPassword(w)) {
            std::size_t from = at, to = at;
            while (from > 0 && isWordChar(e.text.data[from - 1])) --from;
            while (to < e.text.length && isWordChar(e.text.data[to])) ++to;
            e.anchor = from;
            moveCaret(w, to, true);
            return 0;
        }
        moveCaret(w, at, wParam & MK_SHIFT);
        // The selection follows the pointer until the release, also past the edges.
        e.dragging = true;
        setCapture(w);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (w->edit->dragging) {
            if (!(wParam & MK_LBUTTON)) releaseCapture();
            else moveCaret(w, hitTest(w, short(loWord(std::uintptr_t(lParam)))), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (w->edit->dragging && getCapture() == w) releaseCapture();
        w->edit->dragging = false;
        return 0;
    case WM_CAPTURECHANGED:
        w->edit->dragging = false;
        return 0;
    case EM_LIMITTEXT:
        w->edit->limit = wParam ? std::min<std::size_t>(wParam, largestEditLimit) : largestEditLimit;
        return 0;
    case WM_SETFOCUS:
        // typed password characters must not pass through an input-method server
        if (isPassword(w)) driver::setPlainKeyInput(w->surface, true);
        invalidate(w);
        notifyParent(w, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (isPassword(w)) driver::setPlainKeyInput(w->surface, false);
        if (w->edit->dragging && getCapture() == w) releaseCapture();
        w->edit->dragging = false;
        invalidate(w);
        notifyParent(w, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        invalidate(w);
        return 0;
    case WM_PAINT:
        paint(w);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return defWindowProc(w, message, wParam, lParam);
    }
}
