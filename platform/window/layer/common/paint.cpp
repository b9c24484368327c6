// Painting: beginPaint/endPaint over a driver canvas, drawText with '&'
// prefixes, and the focus ring the controls share.
#include "platform/window/layer/common/layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Scales lengths and draws text and focus rings through a DrawContext, which beginPaint allocates
// and endPaint ends and deletes. The scaling rests on mulDiv, which multiplies in 64 bits and
// rounds halves away from zero: 5 at 150 percent gives 8, -5 gives -8, and a zero denominator
// gives -1. A dpiUnaware window is laid out at 100 while its text is measured at the real dpiScale
// and converted back. drawText forwards to drawPrefixedText with the context's font and colour;
// controls can call the latter directly with their own.
int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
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
    // A fresh context: the system font and the scheme's text colour.
    auto* draw = new DrawContext{window, driver::beginCanvas(window->surface), driver::FontKind::System, palette().text};
    // Both flags are cleared before the erase message goes out, so an invalidation made while
    // handling it is kept for the next paint instead of being wiped here.
    bool erase = window->erase;
    window->invalid = false;
    window->erase = false;
    if (erase) sendMessage(window, WM_ERASEBKGND, reinterpret_cast<WParam>(draw), 0);
    if (paint) *paint = {draw, {0, 0, window->width, window->height}};
    return draw;
}

void endPaint(WindowHandle, const PaintInfo* paint) {
    if (!paint || !paint->draw) return;
    driver::endCanvas(paint->draw->canvas);
    delete paint->draw;
}

int layoutScale(const Window* w) { return w->dpiUnaware ? 100 : w->dpiScale; }
int scaled(const Window* w, int pixels) { return mulDiv(pixels, layoutScale(w), 100); }
int lineWidth(const Window* w) { return std::max(1, scaled(w, 1)); }

// Measures at the real scale, then converts to layout units: at dpiScale 200 a measured 57 becomes
// (5700 + 100) / 200 = 29 for an unaware window.
int textWidthFor(const Window* w, driver::FontKind font, const char* text, int length) {
    int width = driver::textWidth(font, w->dpiScale, text, length);
    return w->dpiUnaware ? mulDiv(width, 100, w->dpiScale) : width;
}

int maskWidthFor(const Window* w, driver::FontKind font, int count) {
    int width = driver::maskWidth(font, w->dpiScale, count);
    return w->dpiUnaware ? mulDiv(width, 100, w->dpiScale) : width;
}

driver::FontMetrics fontMetricsFor(const Window* w, driver::FontKind font) {
    driver::FontMetrics m = driver::fontMetrics(font, 8, nullptr, w->dpiScale);
    if (w->dpiUnaware)
        m = {mulDiv(m.height, 100, w->dpiScale), mulDiv(m.ascent, 100, w->dpiScale),
             mulDiv(m.letterExtent, 100, w->dpiScale)};
    return m;
}

int drawPrefixedText(driver::Canvas* canvas, const Window* w, driver::FontKind font, const char* text, int length,
                     const Rect& r, unsigned format, std::uint32_t rgb) {
    if (!text) return 0;
    if (length < 0) length = int(std::strlen(text));
    std::string shown;
    int underline = -1;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        // The '&' is dropped and the character after it kept, so "&&" shows one '&'. For "Save
        // &As", shown becomes "Save As" and underline is 5, an offset into shown and not into
        // text.
        if (c == '&' && !(format & DT_NOPREFIX) && i + 1 < length) {
            ++i;
            // only the first mnemonic of a line is underlined
            if (text[i] != '&' && underline < 0) underline = int(shown.size());
            shown += text[i];
            continue;
        }
        shown += c;  // a final lone '&' is drawn
    }
    driver::FontMetrics metrics = fontMetricsFor(w, font);
    int width = textWidthFor(w, font, shown.data(), int(shown.size()));
    int x = (format & DT_CENTER) ? (r.left + r.right - width) / 2 : r.left;
    // Vertical centring needs DT_SINGLELINE as well; without it the text starts at the top. In a
    // rectangle from 0 to 25 with a height of 16, y is 12 - 8 = 4.
    int y = ((format & DT_VCENTER) && (format & DT_SINGLELINE)) ? r.top + (r.bottom - r.top) / 2 - metrics.height / 2
                                                                : r.top;
    if (!shown.empty()) driver::drawString(canvas, font, x, y, shown.data(), int(shown.size()), rgb);
    if (underline >= 0) {
        int ux = x + textWidthFor(w, font, shown.data(), underline);
        int uw = textWidthFor(w, font, shown.data() + underline, 1);
        int thickness = lineWidth(w);
        int uy = y + metrics.ascent + thickness;
        for (int i = 0; uw > 0 && i < thickness; ++i) driver::drawLine(canvas, ux, uy + i, ux + uw - 1, uy + i, rgb);
    }
    // The height is returned even when there was nothing to draw; only null text gives 0.
    return metrics.height;
}

int drawText(DrawHandle draw, const char* text, int length, Rect* rect, unsigned format) {
    if (!draw || !rect || !text) return 0;
    return drawPrefixedText(draw->canvas, draw->window, draw->font, text, length, *rect, format, draw->textColor);
}

void drawFocusRing(driver::Canvas* canvas, const Window* w, const Rect& r, int radius) {
    driver::strokeRoundRect(canvas, r, scaled(w, radius), scaled(w, focusRingWidth), palette().focusRing);
}
