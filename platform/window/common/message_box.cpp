// messageBox: a small modal box on the calling thread's own connection, so a
// box shown from another thread blocks only that thread.
#include "platform/window/common/layer.h"

#include <algorithm>

namespace {

// Measures the wrapped text, sizes a dialog around it, an optional warning icon and one OK button,
// then runs it modally. messageBox builds the window and leaves boxProc and the icon flag in its
// DialogState; boxProc reads that flag back when it paints and ends the dialog on a command. The
// text and button are child windows, but the icon is painted on the box itself, so the layout sums
// and the paint code must agree on margin and iconSize.
constexpr int margin = 12, iconSize = 32, iconGap = 12, buttonWidth = 75, buttonHeight = 23;
constexpr std::uint32_t warningYellow = 0xFFFF00;

void drawWarningIcon(driver::Canvas* canvas, int x, int y) {
    const int triangle[] = {x + 16, y + 1, x + 31, y + 29, x + 1, y + 29};
    driver::fillPolygon(canvas, triangle, 3, warningYellow);
    // The outline goes on after the fill, which would otherwise cover it.
    driver::drawLine(canvas, x + 16, y + 1, x + 31, y + 29, colorDarkShadow);
    driver::drawLine(canvas, x + 16, y + 1, x + 1, y + 29, colorDarkShadow);
    driver::drawLine(canvas, x + 1, y + 29, x + 31, y + 29, colorDarkShadow);
    driver::fillRect(canvas, {x + 15, y + 9, x + 18, y + 21}, colorDarkShadow);   // '!'
    driver::fillRect(canvas, {x + 15, y + 23, x + 18, y + 26}, colorDarkShadow);
}

std::intptr_t boxProc(WindowHandle box, unsigned message, WParam wParam, LParam) {
    switch (message) {
    case WM_COMMAND:
        // OK, Enter, Space, Esc and the close box all answer OK: there is no Cancel.
        if (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL) endDialog(box, IDOK);
        return 1;
    case WM_PAINT: {
        PaintInfo paint;
        if (!beginPaint(box, &paint)) return 1;
        driver::fillRect(paint.draw->canvas, {0, 0, box->width, box->height}, colorFace);
        if (box->dialog && box->dialog->warningIcon) drawWarningIcon(paint.draw->canvas, margin, margin);
        endPaint(box, &paint);
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace

int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned type) {
    ThreadContext& ctx = context();
    registerBuiltinClasses();
    if (!ensureOpen(ctx)) return 0;  // as Win32 answers a box it could not show
    // Another thread's window cannot own this box: its connection is not ours.
    Window* ownerTop = isLive(owner) ? topLevel(owner) : nullptr;
    if (!text) text = "";
    driver::FontKind font = driver::FontKind::Dialog;
    Rect area{};
    driver::workArea(&area);
    int lineHeight = driver::fontMetrics(font, 8, nullptr).height;
    // Three quarters of the work area, held to 100..600 pixels: 1920 wide gives 1440, cut to 600;
    // 640 wide gives 480.
    int maxText = std::max(100, std::min((area.right - area.left) * 3 / 4, 600));
    // The split lines serve only to measure; the label below gets the unsplit text at the width of
    // the widest line.
    std::vector<std::string> lines = wrapLines(font, text, maxText);
    int textWidth = 1;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, driver::textWidth(font, line.data(), int(line.size())));
    int textHeight = std::max(1, int(lines.size())) * lineHeight;
    // Any bit of this mask brings the same warning triangle. Nothing else in type is read, so the
    // box has its single OK button whatever was asked for.
    bool icon = type & 0xF0;
    int textLeft = icon ? margin + iconSize + iconGap : margin;
    // The taller of icon and text sets the height: with an icon and 13 pixels of text, content is
    // 32, buttonTop 56 and height 91.
    int content = std::max(icon ? iconSize : 0, textHeight);
    int width = std::max(textLeft + textWidth + margin, 2 * margin + buttonWidth);
    int buttonTop = margin + content + margin;
    int height = buttonTop + buttonHeight + margin;
    // A box larger than the work area starts at its top-left corner instead of off screen.
    int x = area.left + std::max(0, (area.right - area.left - width) / 2);
    int y = area.top + std::max(0, (area.bottom - area.top - height) / 2);

    Window* box = createWindowInternal({"Dialog", caption ? caption : "Error",
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, x, y, width, height,
                                        nullptr, ownerTop, 0, true, "MessageBox", font});
    if (!box) return 0;
    box->dialog = std::make_unique<DialogState>();
    box->dialog->proc = boxProc;
    box->dialog->messageBox = true;
    box->dialog->warningIcon = icon;
    box->dialog->defaultId = IDOK;
    box->dialog->defaultExplicit = true;
    // Centres short text beside the icon: 13 pixels in a content of 32 starts at 12 + 9 = 21.
    int textTop = margin + (content - textHeight) / 2;
    Window* label = createWindowInternal({"Static", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, textLeft, textTop,
                                          textWidth, textHeight, box, nullptr, -1, false, nullptr, font});
    Window* ok = createWindowInternal({"Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                       (width - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight, box, nullptr,
                                       IDOK, false, nullptr, font});
    // A box missing either child is taken down and answered like one that was never created.
    if (!label || !ok) {
        destroyWindow(box);
        return 0;
    }
    box->lastFocus = ok;
    setFocusInternal(ok, true);
    runModal(box, ownerTop);
    // A thread that shows nothing else gives its connection back.
    bool anyLeft = std::any_of(ctx.windows.begin(), ctx.windows.end(), [](auto& w) { return !w->destroyed; });
    // ctx is not used again once releaseContext has run.
    if (!anyLeft && ctx.callDepth == 0) {
        driver::close();
        releaseContext();  // a message-box thread (the receiver) keeps nothing behind
    }
    return IDOK;
}
