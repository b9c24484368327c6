// Painting: beginPaint/endPaint over a driver canvas, drawText with '&'
// prefixes, and the classic 3D edges the controls are drawn with.
#include "platform/window/common/layer.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Scales integers with rounding, opens and closes a window's drawing context, and draws single
// text lines and two-pixel borders. A paint runs beginPaint, drawing through the returned context,
// then endPaint with the same PaintInfo, which ends the canvas and frees the context. drawText
// only unpacks that context for drawPrefixedText, which code holding a bare canvas can call
// directly.
int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    // Half the divisor is added to the magnitude and the sign put back last, so halves round away
    // from zero: -7 * 1 / 2 gives (7 + 1) / 2 = 4, returned as -4.
    long long half = std::llabs(denominator) / 2;
    bool negative = (product < 0) != (denominator < 0);
    long long magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

DrawHandle beginPaint(WindowHandle window, PaintInfo* paint) {
    if (!isLive(window) || !window->surface) {
        if (paint) *paint = {nullptr, {0, 0, 0, 0}};
        return nullptr;
    }
    // A fresh context: the system font and black text, as Win32 hands out.
    auto* draw = new DrawContext{window, driver::beginCanvas(window->surface), driver::FontKind::System, colorText};
    // Both flags are cleared before the erase message goes out, so an invalidation made by its
    // handler survives for the next paint.
    bool erase = window->erase;
    window->invalid = false;
    window->erase = false;
    if (erase) sendMessage(window, WM_ERASEBKGND, reinterpret_cast<WParam>(draw), 0);
    // The reported area is the whole client area, not just the part that was invalid.
    if (paint) *paint = {draw, {0, 0, window->width, window->height}};
    return draw;
}

// Finds the context through paint alone; after a failed beginPaint its draw is null and this does
// nothing.
void endPaint(WindowHandle, const PaintInfo* paint) {
    if (!paint || !paint->draw) return;
    driver::endCanvas(paint->draw->canvas);
    delete paint->draw;
}

int drawPrefixedText(driver::Canvas* canvas, driver::FontKind font, const char* text, int length, const Rect& r,
                     unsigned format, std::uint32_t rgb) {
    if (!text) return 0;
    if (length < 0) length = int(std::strlen(text));
    std::string shown;
    int underline = -1;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        // "&Open" is shown as "Open" with index 0 underlined, and "A&&B" as "A&B" with no
        // underline. The index counts bytes in shown, not in text, since the markers are dropped.
        if (c == '&' && !(format & DT_NOPREFIX) && i + 1 < length) {
            ++i;
            // only the first mnemonic of a line is underlined
            if (text[i] != '&' && underline < 0) underline = int(shown.size());
            shown += text[i];
            continue;
        }
        shown += c;  // a final lone '&' is drawn
    }
    driver::FontMetrics metrics = driver::fontMetrics(font, 8, nullptr);
    int width = driver::textWidth(font, shown.data(), int(shown.size()));
    // Text wider than the rectangle is not clipped here: centred, it starts left of r.left.
    int x = (format & DT_CENTER) ? (r.left + r.right - width) / 2 : r.left;
    int y = ((format & DT_VCENTER) && (format & DT_SINGLELINE)) ? r.top + (r.bottom - r.top) / 2 - metrics.height / 2
                                                                : r.top;
    if (!shown.empty()) driver::drawString(canvas, font, x, y, shown.data(), int(shown.size()), rgb);
    if (underline >= 0) {
        int ux = x + driver::textWidth(font, shown.data(), underline);
        int uw = driver::textWidth(font, shown.data() + underline, 1);
        int uy = y + metrics.ascent + 1;
        // drawLine includes both ends, hence the - 1.
        if (uw > 0) driver::drawLine(canvas, ux, uy, ux + uw - 1, uy, rgb);
    }
    return metrics.height;
}

int drawText(DrawHandle draw, const char* text, int length, Rect* rect, unsigned format) {
    if (!draw || !rect || !text) return 0;
    return drawPrefixedText(draw->canvas, draw->font, text, length, *rect, format, draw->textColor);
}

// EDGE_RAISED (buttons) or EDGE_SUNKEN (the client edge of an edit), two pixels deep.
void drawEdge3d(driver::Canvas* canvas, const Rect& r, bool raised) {
    // Lines include their end points, so the last column and row are one less than right and
    // bottom. The dark lines own the top-right and bottom-left corners: in a 10 by 10 rectangle
    // the outer light top runs 0..8 and the dark bottom 0..9.
    int l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
    std::uint32_t outerLight = raised ? colorLight : colorShadow;
    std::uint32_t outerDark = raised ? colorDarkShadow : colorHighlightEdge;
    std::uint32_t innerLight = raised ? colorHighlightEdge : colorDarkShadow;
    std::uint32_t innerDark = raised ? colorShadow : colorLight;
    driver::drawLine(canvas, l, t, rr - 1, t, outerLight);
    driver::drawLine(canvas, l, t, l, b - 1, outerLight);
    driver::drawLine(canvas, l, b, rr, b, outerDark);
    driver::drawLine(canvas, rr, t, rr, b, outerDark);
    driver::drawLine(canvas, l + 1, t + 1, rr - 2, t + 1, innerLight);
    driver::drawLine(canvas, l + 1, t + 1, l + 1, b - 2, innerLight);
    driver::drawLine(canvas, l + 1, b - 1, rr - 1, b - 1, innerDark);
    driver::drawLine(canvas, rr - 1, t + 1, rr - 1, b - 1, innerDark);
}

void drawSunkenBorder(driver::Canvas* canvas, const Rect& r) { drawEdge3d(canvas, r, false); }
