// The "Button" class: push buttons, automatic radio buttons and group boxes,
// drawn in the classic look; clicks by mouse release inside or Space release.
#include "platform/window/layer/common/layer.h"

namespace {

constexpr std::uint32_t BS_RADIOBUTTON = 4;

unsigned buttonType(const Window* w) { return w->style & 0xF; }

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
        drawPrefixedText(canvas, w, w->font, text, -1, r, format, colorText);
    } else {
        // engraved: a white copy one pixel down-right under the grey text
        int d = lineWidth(w);
        drawPrefixedText(canvas, w, w->font, text, -1, {r.left + d, r.top + d, r.right + d, r.bottom + d}, format,
                         colorHighlightEdge);
        drawPrefixedText(canvas, w, w->font, text, -1, r, format, colorGrayText);
    }
}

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

void paintPushButton(driver::Canvas* canvas, Window* w) {
    int d = lineWidth(w);
    Rect r{0, 0, w->width, w->height};
    driver::fillRect(canvas, r, colorFace);
    if (drawnAsDefault(w)) {
        drawFrame(canvas, r, d, colorDarkShadow);
        r = {d, d, r.right - d, r.bottom - d};
    }
    int shift = 0;
    if (w->pressed) {
        drawFrame(canvas, r, d, colorShadow);
        shift = d;
    } else {
        drawEdge3d(canvas, r, true, d);
    }
    Rect label{r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
    drawLabel(canvas, w, label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    int inset = scaled(w, 3);
    if (getFocus() == w) drawFocusRect(canvas, {r.left + inset, r.top + inset, r.right - inset, r.bottom - inset}, d);
}

void paintRadio(driver::Canvas* canvas, Window* w) {
    driver::fillRect(canvas, {0, 0, w->width, w->height}, colorFace);
    int size = scaled(w, 13), one = scaled(w, 1), two = scaled(w, 2), four = scaled(w, 4);
    int top = (w->height - size) / 2;
    Rect box{0, top, size, top + size};
    driver::fillEllipse(canvas, box, colorShadow);
    driver::fillEllipse(canvas, {box.left + one, box.top + one, box.right, box.bottom}, colorHighlightEdge);
    driver::fillEllipse(canvas, {box.left + one, box.top + one, box.right - one, box.bottom - one}, colorDarkShadow);
    driver::fillEllipse(canvas, {box.left + two, box.top + two, box.right - two, box.bottom - two},
                        w->enabled ? colorWindow : colorFace);
    if (w->checked)
        driver::fillEllipse(canvas, {box.left + four, box.top + four, box.right - four, box.bottom - four},
                            w->enabled ? colorText : colorGrayText);
    int textLeft = size + four;
    drawLabel(canvas, w, {textLeft, 0, w->width, w->height}, DT_VCENTER | DT_SINGLELINE);
    if (getFocus() == w) {
        int height = fontHeight(w), d = lineWidth(w);
        int ty = w->height / 2 - height / 2;
        drawFocusRect(canvas, {textLeft - d, ty - d, textLeft + labelWidth(w) + d, ty + height + d}, d);
    }
}

void paintGroupBox(driver::Canvas* canvas, Window* w) {
    int W = w->width, H = w->height, d = lineWidth(w);
    driver::fillRect(canvas, {0, 0, W, H}, colorFace);
    int height = fontHeight(w);
    int top = height / 2;
    // etched: a shadow frame with a white one beside it, down and right
    driver::fillRect(canvas, {0, top, W - d, top + d}, colorShadow);
    driver::fillRect(canvas, {0, top, d, H - d}, colorShadow);
    driver::fillRect(canvas, {0, H - 2 * d, W - d, H - d}, colorShadow);
    driver::fillRect(canvas, {W - 2 * d, top, W - d, H - d}, colorShadow);
    driver::fillRect(canvas, {d, top + d, W - 2 * d, top + 2 * d}, colorHighlightEdge);
    driver::fillRect(canvas, {d, top + d, 2 * d, H - 2 * d}, colorHighlightEdge);
    driver::fillRect(canvas, {0, H - d, W, H}, colorHighlightEdge);
    driver::fillRect(canvas, {W - d, top, W, H}, colorHighlightEdge);
    if (!w->title.empty()) {
        int textLeft = scaled(w, 9), gap = scaled(w, 2), width = labelWidth(w);
        driver::fillRect(canvas, {textLeft - gap, 0, textLeft + width + gap, height}, colorFace);
        drawLabel(canvas, w, {textLeft, 0, textLeft + width, height}, DT_SINGLELINE);
    }
}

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

void clickRadio(Window* radio) {
    if (buttonType(radio) == BS_AUTORADIOBUTTON) {
        for (Window* other : groupOf(radio))
            if (isRadio(other) && other != radio && other->checked) sendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
        sendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
    }
    if (isLive(radio)) notifyParent(radio, BN_CLICKED);
}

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
            bool wasPressed = w->pressed && inside(w, lParam);
            if (getCapture() == w) releaseCapture();
            w->mouseHeld = w->pressed = false;
            invalidate(w);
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
        if (wParam == unsigned(VK_SPACE) && w->kind != ControlKind::GroupBox && !(lParam & KEYDATA_PREVIOUS)) {
            w->spaceHeld = w->pressed = true;
            invalidate(w);
        }
        return 0;
    case WM_KEYUP:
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
        w->pressed = w->spaceHeld = w->mouseHeld = false;
        invalidate(w);
        return 0;
    case WM_ENABLE:
        invalidate(w);
        return 0;
    case BM_GETCHECK:
        return w->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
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
