// The "Button" class: push buttons, automatic radio buttons and group boxes,
// drawn in the classic look; clicks by mouse release inside or Space release.
#include "platform/window/common/layer.h"

namespace {

constexpr std::uint32_t BS_RADIOBUTTON = 4;
constexpr int radioSize = 13;

// The type is a number in the low four bits of the style, not a set of flags, so compare it with
// == and never test it with &.
unsigned buttonType(const Window* w) { return w->style & 0xF; }

// Decides who wears the dark default frame. In a dialog it follows the focus: with OK as the
// explicit default and the focus on Cancel, Cancel answers true and OK false; once the focus moves
// to a control that is no push button, OK gets the frame back. Outside a dialog only the focus and
// the button's own style count.
bool drawnAsDefault(Window* w) {
    Window* top = topLevel(w);
    Window* focus = getFocus();
    if (focus == w) return true;
    if (!top->dialog) return buttonType(w) == BS_DEFPUSHBUTTON;
    if (focus && isPushButton(focus) && topLevel(focus) == top) return false;
    return top->dialog->defaultExplicit && top->dialog->defaultId == w->id;
}

void click(Window* w) {
    if (isRadio(w)) clickRadio(w);
    else if (isPushButton(w)) notifyParent(w, BN_CLICKED);
}

void drawLabel(driver::Canvas* canvas, Window* w, const Rect& r, unsigned format) {
    const char* text = w->title.c_str();
    if (w->enabled) {
        drawPrefixedText(canvas, w->font, text, -1, r, format, colorText);
    } else {
        // engraved: a white copy one pixel down-right under the grey text
        drawPrefixedText(canvas, w->font, text, -1, {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, format,
                         colorHighlightEdge);
        drawPrefixedText(canvas, w->font, text, -1, r, format, colorGrayText);
    }
}

int labelWidth(Window* w) {
    std::string shown;
    const std::string& t = w->title;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '&' && i + 1 < t.size()) ++i;
        shown += t[i];
    }
    return driver::textWidth(w->font, shown.data(), int(shown.size()));
}

void paintPushButton(driver::Canvas* canvas, Window* w) {
    Rect r{0, 0, w->width, w->height};
    driver::fillRect(canvas, r, colorFace);
    bool isDefault = drawnAsDefault(w);
    if (isDefault) {
        driver::drawLine(canvas, 0, 0, r.right - 1, 0, colorDarkShadow);
        driver::drawLine(canvas, 0, r.bottom - 1, r.right - 1, r.bottom - 1, colorDarkShadow);
        driver::drawLine(canvas, 0, 0, 0, r.bottom - 1, colorDarkShadow);
        driver::drawLine(canvas, r.right - 1, 0, r.right - 1, r.bottom - 1, colorDarkShadow);
        r = {1, 1, r.right - 1, r.bottom - 1};
    }
    int shift = 0;
    if (w->pressed) {
        driver::drawLine(canvas, r.left, r.top, r.right - 1, r.top, colorShadow);
        driver::drawLine(canvas, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, colorShadow);
        driver::drawLine(canvas, r.left, r.top, r.left, r.bottom - 1, colorShadow);
        driver::drawLine(canvas, r.right - 1, r.top, r.right - 1, r.bottom - 1, colorShadow);
        shift = 1;
    } else {
        drawEdge3d(canvas, r, true);
    }
    Rect label{r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
    drawLabel(canvas, w, label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (getFocus() == w)
        driver::drawDottedRect(canvas, {r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}, colorText);
}

void paintRadio(driver::Canvas* canvas, Window* w) {
    driver::fillRect(canvas, {0, 0, w->width, w->height}, colorFace);
    int top = (w->height - radioSize) / 2;
    Rect box{0, top, radioSize, top + radioSize};
    driver::fillEllipse(canvas, box, colorShadow);
    driver::fillEllipse(canvas, {box.left + 1, box.top + 1, box.right, box.bottom}, colorHighlightEdge);
    driver::fillEllipse(canvas, {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, colorDarkShadow);
    driver::fillEllipse(canvas, {box.left + 2, box.top + 2, box.right - 2, box.bottom - 2},
                        w->enabled ? colorWindow : colorFace);
    if (w->checked)
        driver::fillEllipse(canvas, {box.left + 4, box.top + 4, box.right - 4, box.bottom - 4},
                            w->enabled ? colorText : colorGrayText);
    int textLeft = radioSize + 4;
    drawLabel(canvas, w, {textLeft, 0, w->width, w->height}, DT_VCENTER | DT_SINGLELINE);
    if (getFocus() == w) {
        int height = driver::fontMetrics(w->font, 8, nullptr).height;
        int ty = w->height / 2 - height / 2;
        driver::drawDottedRect(canvas, {textLeft - 1, ty - 1, textLeft + labelWidth(w) + 1, ty + height + 1},
                               colorText);
    }
}

void paintGroupBox(driver::Canvas* canvas, Window* w) {
    driver::fillRect(canvas, {0, 0, w->width, w->height}, colorFace);
    int height = driver::fontMetrics(w->font, 8, nullptr).height;
    int top = height / 2;
    int r = w->width - 1, b = w->height - 1;
    // etched: a shadow line with a white one beside it
    driver::drawLine(canvas, 0, top, r - 1, top, colorShadow);
    driver::drawLine(canvas, 0, top, 0, b - 1, colorShadow);
    driver::drawLine(canvas, 0, b - 1, r - 1, b - 1, colorShadow);
    driver::drawLine(canvas, r - 1, top, r - 1, b - 1, colorShadow);
    driver::drawLine(canvas, 1, top + 1, r - 2, top + 1, colorHighlightEdge);
    driver::drawLine(canvas, 1, top + 1, 1, b - 2, colorHighlightEdge);
    driver::drawLine(canvas, 0, b, r, b, colorHighlightEdge);
    driver::drawLine(canvas, r, top, r, b, colorHighlightEdge);
    if (!w->title.empty()) {
        int textLeft = 9, width = labelWidth(w);
        driver::fillRect(canvas, {textLeft - 2, 0, textLeft + width + 2, height}, colorFace);
        drawLabel(canvas, w, {textLeft, 0, textLeft + width, height}, DT_SINGLELINE);
    }
}

bool inside(const Window* w, LParam position) {
    // While the mouse is captured the pointer can be left of or above the button. The cast to
    // short restores the sign: 0xFFFB becomes -5 and is rejected.
    int x = short(loWord(std::uintptr_t(position))), y = short(hiWord(std::uintptr_t(position)));
    return x >= 0 && y >= 0 && x < w->width && y < w->height;
}

}  // namespace

// The parent's handler runs before this returns and may destroy the control, so callers do nothing
// with the control afterwards.
void notifyParent(Window* control, unsigned code) {
    if (control->parent)
        sendMessage(control->parent, WM_COMMAND, makeWParam(unsigned(control->id), code),
                    reinterpret_cast<LParam>(control));
}

void clickRadio(Window* radio) {
    if (buttonType(radio) == BS_AUTORADIOBUTTON) {
        // The old choice is cleared before the new one is set, so the group does not show two
        // checked radios in between.
        for (Window* other : groupOf(radio))
            if (isRadio(other) && other != radio && other->checked) sendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
        sendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
    }
    // The messages above run window procedures, which could have destroyed the radio.
    if (isLive(radio)) notifyParent(radio, BN_CLICKED);
}

LResult buttonProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_CREATE: {
        unsigned type = buttonType(w);
        // Any type that is neither a group box nor a radio becomes a push button.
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
        // Moving the focus runs other handlers, which may destroy this button before the capture
        // is taken.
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
                // The flags are not reset here; that is left to the WM_CAPTURECHANGED case.
                if (getCapture() == w) releaseCapture();
                return 0;
            }
            // Dragging off the button raises it and dragging back sinks it again, while the press
            // goes on.
            bool pressed = inside(w, lParam);
            if (pressed != w->pressed) invalidate(w);
            w->pressed = pressed;
        }
        return 0;
    case WM_LBUTTONUP:
        if (w->mouseHeld) {
            // Read before the capture is released, because WM_CAPTURECHANGED clears the pressed
            // flag and the click would be lost.
            bool wasPressed = w->pressed && inside(w, lParam);
            if (getCapture() == w) releaseCapture();
            w->mouseHeld = w->pressed = false;
            invalidate(w);
            // Comes last, when the press is fully reset, because the parent may open a dialog or
            // destroy the button in response.
            if (wasPressed) click(w);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (w->mouseHeld) {
            w->mouseHeld = w->pressed = false;
            invalidate(w);
        }
        return 0;
    case WM_KEYDOWN:
        // Auto-repeat of a held Space is ignored, so one press gives one click.
        if (wParam == unsigned(VK_SPACE) && w->kind != ControlKind::GroupBox && !(lParam & KEYDATA_PREVIOUS)) {
            w->spaceHeld = w->pressed = true;
            invalidate(w);
        }
        return 0;
    case WM_KEYUP:
        // A Space pressed in another window and released here does not click.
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
        // Losing the focus abandons a mouse or Space press without a click.
        w->pressed = w->spaceHeld = w->mouseHeld = false;
        invalidate(w);
        return 0;
    case WM_ENABLE:
        invalidate(w);
        return 0;
    case BM_GETCHECK:
        return w->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        // Changes only the mark: the parent is not notified, and other kinds ignore the message.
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
