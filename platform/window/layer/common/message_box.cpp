// messageBox: a small modal box on the calling thread's own connection, so a
// box shown from another thread blocks only that thread.
#include "platform/window/layer/common/layer.h"

#include <algorithm>

namespace {

// The box's 96-dpi layout in pixels; everything grows with the box's scale.
constexpr int margin = 12, iconSize = 32, iconGap = 12, buttonWidth = 75, buttonHeight = 23;

// A 32-pixel warning triangle with '!' at (x, y), drawn at the box's scale.
void drawWarningIcon(driver::Canvas* canvas, const Window* box, int x, int y) {
    auto at = [box](int v) { return scaled(box, v); };
    const Palette& p = palette();
    int stroke = at(3), left = x + (at(1) + at(32) - stroke) / 2;
    // a triangle, its top cut flat as wide as the mark
    const int triangle[] = {left, y + at(2), left + stroke, y + at(2), x + at(32), y + at(30), x + at(1), y + at(30)};
    driver::fillSmoothPolygon(canvas, triangle, 4, p.warning);
    driver::fillRoundRect(canvas, {left, y + at(11), left + stroke, y + at(21)}, stroke / 2, p.warningMark);
    driver::fillCircle(canvas, {left, y + at(23), left + stroke, y + at(23) + stroke}, p.warningMark);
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
        driver::fillRect(paint.draw->canvas, {0, 0, box->width, box->height}, palette().window);
        if (box->dialog && box->dialog->warningIcon)
            drawWarningIcon(paint.draw->canvas, box, scaled(box, margin), scaled(box, margin));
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
    int scale = driver::desktopScale();
    auto at = [scale](int v) { return mulDiv(v, scale, 100); };
    int lineHeight = driver::fontMetrics(font, 8, nullptr, scale).height;
    int maxText = std::max(at(100), std::min((area.right - area.left) * 3 / 4, at(600)));
    std::vector<std::string> lines = wrapLines(font, scale, text, maxText);
    int textWidth = 1;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, driver::textWidth(font, scale, line.data(), int(line.size())));
    int textHeight = std::max(1, int(lines.size())) * lineHeight;
    bool icon = type & 0xF0;
    int textLeft = icon ? at(margin + iconSize + iconGap) : at(margin);
    int content = std::max(icon ? at(iconSize) : 0, textHeight);
    int width = std::max(textLeft + textWidth + at(margin), at(2 * margin + buttonWidth));
    int buttonTop = at(margin) + content + at(margin);
    int height = buttonTop + at(buttonHeight) + at(margin);
    int x = area.left + std::max(0, (area.right - area.left - width) / 2);
    int y = area.top + std::max(0, (area.bottom - area.top - height) / 2);

    Window* box = createWindowInternal({"Dialog", caption ? caption : "Error",
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, x, y, width, height,
                                        nullptr, ownerTop, 0, true, "MessageBox", font, false, scale});
    if (!box) return 0;
    box->dialog = std::make_unique<DialogState>();
    box->dialog->proc = boxProc;
    box->dialog->messageBox = true;
    box->dialog->warningIcon = icon;
    box->dialog->defaultId = IDOK;
    box->dialog->defaultExplicit = true;
    int textTop = at(margin) + (content - textHeight) / 2;
    Window* label = createWindowInternal({"Static", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, textLeft, textTop,
                                          textWidth, textHeight, box, nullptr, -1, false, nullptr, font});
    Window* ok = createWindowInternal({"Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                       (width - at(buttonWidth)) / 2, buttonTop, at(buttonWidth), at(buttonHeight), box,
                                       nullptr, IDOK, false, nullptr, font});
    if (!label || !ok) {
        destroyWindow(box);
        return 0;
    }
    box->lastFocus = ok;
    setFocusInternal(ok, true);
    runModal(box, ownerTop);
    // A thread that shows nothing else gives its connection back.
    bool anyLeft = std::any_of(ctx.windows.begin(), ctx.windows.end(), [](auto& w) { return !w->destroyed; });
    if (!anyLeft && ctx.callDepth == 0) {
        driver::close();
        releaseContext();  // a message-box thread (the receiver) keeps nothing behind
    }
    return IDOK;
}
