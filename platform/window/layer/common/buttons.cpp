// The "Button" class: push buttons, automatic radio buttons and group boxes,
// drawn in the themed look; clicks by mouse release inside or Space release.
#include "platform/window/layer/common/layer.h"

#include <algorithm>

namespace {

// Gets the same kind as an automatic radio in WM_CREATE, but clickRadio leaves its check mark
// alone and only tells the parent.
constexpr std::uint32_t BS_RADIOBUTTON = 4;

// The low four bits hold one type number, not separate flags, so compare it with ==: a group box,
// 7, also contains the bit of BS_RADIOBUTTON, 4.
unsigned buttonType(const Window* w) { return w->style & 0xF; }

// The first rule that applies decides: the focused control wins, outside a dialog the style
// decides, and in a dialog another focused push button takes the look away from the explicit
// default. WM_GETDLGCODE answers by the same rule.
bool drawnAsDefault(Window* w) {
    Window* top = topLevel(w);
    Window* focus = getFocus();
    if (focus == w) return true;
    if (!top->dialog) return buttonType(w) == BS_DEFPUSHBUTTON;
    if (focus && isPushButton(focus) && topLevel(focus) == top) return false;
    return top->dialog->defaultExplicit && top->dialog->defaultId == w->id;
}

// The common end of a mouse release, a Space release and BM_CLICK. The parent's handler may
// destroy the button, so callers do nothing with it afterwards.
void click(Window* w) {
    if (isRadio(w)) clickRadio(w);
    else if (isPushButton(w)) notifyParent(w, BN_CLICKED);
}

void drawLabel(driver::Canvas* canvas, Window* w, const Rect& r, unsigned format, std::uint32_t rgb) {
    drawPrefixedText(canvas, w, w->font, w->title.c_str(), -1, r, format, w->enabled ? rgb : palette().disabledText);
}

// Measures the label without its prefix marks: "&Yes" counts as "Yes", "A && B" as "A & B", and a
// lone '&' at the very end is kept.
int labelWidth(Window* w) {
    std::string shown;
    const std::string& t = w->title;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '&' && i + 1 < t.size()) ++i;
        shown += t[i];
    }
    return textWidthFor(w, w->font, shown.data(), int(shown.size()));
}

int fontHeight(const Window* w) { return fontMetricsFor(w, w->font).height; }

// Flat, rounded, a thin border; the default button filled with the accent.
// With the focus, a ring at its edge and the button inside it.
void paintPushButton(driver::Canvas* canvas, Window* w) {
    const Palette& p = palette();
    int d = lineWidth(w), radius = scaled(w, buttonRadius);
    Rect body{0, 0, w->width, w->height};
    driver::fillRect(canvas, body, p.window);
    if (getFocus() == w) {
        drawFocusRing(canvas, w, body, buttonRadius);
        int inset = scaled(w, focusRingWidth) + d;
        body = {inset, inset, body.right - inset, body.bottom - inset};
        // This comes to the radius less the ring's width, so the corners follow the ring's curve,
        // and it never falls below one line width.
        radius = std::max(d, radius - inset + d);
    }
    // A disabled button never gets the accent, even when it is the default.
    bool accent = w->enabled && drawnAsDefault(w);
    if (accent) {
        driver::fillRoundRect(canvas, body, radius, w->pressed ? p.accentPressed : p.accent);
    } else {
        driver::fillRoundRect(canvas, body, radius, w->pressed ? p.buttonPressed : p.button);
        driver::strokeRoundRect(canvas, body, radius, d, p.buttonBorder);
    }
    drawLabel(canvas, w, {0, 0, w->width, w->height}, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
              accent ? p.accentText : p.text);
}

// A smooth circle, filled with the accent and a dot when checked; with the
// focus, a ring round the label.
void paintRadio(driver::Canvas* canvas, Window* w) {
    const Palette& p = palette();
    driver::fillRect(canvas, {0, 0, w->width, w->height}, p.window);
    int d = lineWidth(w), size = std::min(scaled(w, 14), w->height);
    int top = (w->height - size) / 2;
    Rect box{0, top, size, top + size};
    if (w->checked) {
        driver::fillCircle(canvas, box, w->enabled ? p.accent : p.disabledText);
        // Three sevenths of the circle, rounded to nearest: size 14 gives a dot of 6 at offset 4,
        // leaving 4 on each side.
        int dot = (size * 3 + 3) / 7, at = (size - dot) / 2;
        driver::fillCircle(canvas, {box.left + at, box.top + at, box.left + at + dot, box.top + at + dot},
                           w->enabled ? p.accentText : p.button);
    } else {
        driver::fillCircle(canvas, box, w->enabled ? p.view : p.button);
        driver::strokeCircle(canvas, box, d, w->enabled ? p.radioBorder : p.buttonBorder);
    }
    int textLeft = size + scaled(w, 5);
    drawLabel(canvas, w, {textLeft, 0, w->width, w->height}, DT_VCENTER | DT_SINGLELINE, p.text);
    if (getFocus() == w) {
        // as wide as the room above and below the text allows, two pixels at most
        int room = (w->height - fontHeight(w)) / 2;
        // Text as tall as the control leaves room 0, and taller text a negative one; the ring is
        // then still one line thick.
        int ring = std::clamp(room, d, scaled(w, focusRingWidth));
        int pad = scaled(w, 3);
        // A label too long for the control has its ring cut off at the right edge rather than
        // drawn outside.
        Rect r{textLeft - pad, 0, std::min(w->width, textLeft + labelWidth(w) + pad), w->height};
        driver::strokeRoundRect(canvas, r, scaled(w, fieldRadius), ring, p.focusRing);
    }
}

// A thin rounded frame, its label on the top edge.
void paintGroupBox(driver::Canvas* canvas, Window* w) {
    const Palette& p = palette();
    int W = w->width, H = w->height, d = lineWidth(w);
    driver::fillRect(canvas, {0, 0, W, H}, p.window);
    int height = fontHeight(w);
    // The frame starts at half the text height, so its top line runs through the middle of the
    // label.
    int top = height / 2;
    driver::strokeRoundRect(canvas, {0, top, W, H}, scaled(w, frameRadius), d, p.frame);
    if (!w->title.empty()) {
        int textLeft = scaled(w, 9), gap = scaled(w, 3), width = labelWidth(w);
        // Must come after the frame and before the label: it wipes the stretch of line behind the
        // text. An empty title leaves the line whole.
        driver::fillRect(canvas, {textLeft - gap, 0, textLeft + width + gap, height}, p.window);
        drawLabel(canvas, w, {textLeft, 0, textLeft + width, height}, DT_SINGLELINE, p.text);
    }
}

// The position packs two signed 16-bit coordinates, so 0xFFFF reads as -1 and is outside. With a
// width of 80, x from 0 to 79 is inside.
bool inside(const Window* w, LParam position) {
    int x = short(loWord(std::uintptr_t(position))), y = short(hiWord(std::uintptr_t(position)));
    return x >= 0 && y >= 0 && x < w->width && y < w->height;
}

}  // namespace

void notifyParent(Window* control, unsigned code) {
    if (control->parent)
        sendMessage(control->parent, WM_COMMAND, makeWParam(unsigned(control->id), code),
                    reinterpret_cast<LParam>(control));
}

// The other radios are unchecked first, then this one is checked, and the parent hears last, so
// its handler finds the group settled. Clicking a radio that is already checked still notifies.
void clickRadio(Window* radio) {
    if (buttonType(radio) == BS_AUTORADIOBUTTON) {
        for (Window* other : groupOf(radio))
            if (isRadio(other) && other != radio && other->checked) sendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
        sendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
    }
    // The messages sent above can run code that destroys the radio.
    if (isLive(radio)) notifyParent(radio, BN_CLICKED);
}

// mouseHeld says a mouse press is under way, pressed whether the button looks down. Dragging out
// clears only pressed, dragging back sets it again, and a release clicks only if it lands inside.
// spaceHeld does the same job as mouseHeld for the keyboard.
LResult buttonProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_CREATE: {
        unsigned type = buttonType(w);
        w->kind = type == BS_GROUPBOX ? ControlKind::GroupBox
                  : (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON) ? ControlKind::RadioButton
                                                                           : ControlKind::PushButton;
        return 0;
    }
    case WM_GETDLGCODE:
        if (w->kind == ControlKind::GroupBox) return DLGC_STATIC;
        if (w->kind == ControlKind::RadioButton) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON | (drawnAsDefault(w) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (w->kind == ControlKind::GroupBox) return 0;
        setFocus(w);
        // Moving the focus runs other handlers, which may have destroyed the button; a dead one
        // must not take the capture.
        if (!isLive(w)) return 0;
        // Held until the release, wherever the pointer goes meanwhile.
        setCapture(w);
        w->mouseHeld = w->pressed = true;
        invalidate(w);
        return 0;
    case WM_MOUSEMOVE:
        if (w->mouseHeld) {
            // A release the display never delivered (a grab taken elsewhere) ends the press too.
            if (!(wParam & MK_LBUTTON)) {
                // The flags are left to WM_CAPTURECHANGED, and no click follows.
                if (getCapture() == w) releaseCapture();
                return 0;
            }
            bool pressed = inside(w, lParam);
            if (pressed != w->pressed) invalidate(w);
            w->pressed = pressed;
        }
        return 0;
    case WM_LBUTTONUP:
        if (w->mouseHeld) {
            // Read before the capture is released, because WM_CAPTURECHANGED clears pressed and
            // the click would be lost.
            bool wasPressed = w->pressed && inside(w, lParam);
            if (getCapture() == w) releaseCapture();
            w->mouseHeld = w->pressed = false;
            invalidate(w);
            if (wasPressed) click(w);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends the press without a click.
        if (w->mouseHeld) {
            w->mouseHeld = w->pressed = false;
            invalidate(w);
        }
        return 0;
    case WM_KEYDOWN:
        // Auto-repeat carries KEYDATA_PREVIOUS, so holding Space starts a single press.
        if (wParam == unsigned(VK_SPACE) && w->kind != ControlKind::GroupBox && !(lParam & KEYDATA_PREVIOUS)) {
            w->spaceHeld = w->pressed = true;
            invalidate(w);
        }
        return 0;
    case WM_KEYUP:
        // A Space pressed elsewhere and released here does not click.
        if (wParam == unsigned(VK_SPACE) && w->spaceHeld) {
            w->spaceHeld = w->pressed = false;
            invalidate(w);
            click(w);
        }
        return 0;
    case WM_CHAR:
        return 0;
    case WM_SETFOCUS:
        invalidate(w);
        return 0;
    case WM_KILLFOCUS:
        if (w->mouseHeld && getCapture() == w) releaseCapture();
        // With spaceHeld cleared, a Space release that arrives later does nothing.
        w->pressed = w->spaceHeld = w->mouseHeld = false;
        invalidate(w);
        return 0;
    case WM_ENABLE:
        invalidate(w);
        return 0;
    case BM_GETCHECK:
        return w->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        // Changes this radio alone; unchecking the rest of the group is clickRadio's work. Any
        // value but BST_CHECKED unchecks, and the tab stop then stays set.
        if (w->kind == ControlKind::RadioButton) {
            bool checked = wParam == BST_CHECKED;
            // A checked radio is its group's tab stop.
            if (checked) w->style |= WS_TABSTOP;
            if (checked != w->checked) invalidate(w);
            w->checked = checked;
        }
        return 0;
    case BM_CLICK:
        click(w);
        return 0;
    case WM_PAINT: {
        PaintInfo paint;
        if (!beginPaint(w, &paint)) return 0;
        driver::Canvas* canvas = paint.draw->canvas;
        if (w->kind == ControlKind::PushButton) paintPushButton(canvas, w);
        else if (w->kind == ControlKind::RadioButton) paintRadio(canvas, w);
        else paintGroupBox(canvas, w);
        endPaint(w, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // the paint fills everything
    default:
        return defWindowProc(w, message, wParam, lParam);
    }
}
