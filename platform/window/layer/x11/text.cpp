// Fonts and text through Xft, the only file that calls it. Xft keeps
// per-display state without locks and shares font faces between displays,
// and XInitThreads covers neither: the receiver thread's message box and the
// main thread's windows each have a connection of their own, so every call
// here takes one lock for the whole process.

#include "platform/window/layer/x11/accessibility.h"
#include "platform/window/layer/codepage/codepage.h"
#include "platform/window/layer/desktop/font_setup.h"
#include "platform/window/layer/x11/x11.h"

#include <algorithm>
#include <mutex>

namespace x11 {
namespace {

std::mutex& xftLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: other threads may draw during exit
    return *lock;
}

constexpr const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

XftFont* openSans(XThread& t, int pixelSize, bool bold) {
    // The dialog font of the templates (a bitmap sans face on Windows) maps to
    // whatever sans face fontconfig prefers here.
    font_setup::await();
    return XftFontOpen(t.display, t.screen, XFT_FAMILY, XftTypeString, "sans", XFT_PIXEL_SIZE, XftTypeDouble,
                       static_cast<double>(pixelSize), XFT_WEIGHT, XftTypeInteger,
                       bold ? XFT_WEIGHT_BOLD : XFT_WEIGHT_MEDIUM, nullptr);
}

// Pixels at a scale: points at 96 dpi times the scale. The system font of a
// fresh DC is 10 points bold (13 pixels at 100 %).
int pixelSizeOf(const XThread& t, driver::FontKind kind, int pointSize, int scale) {
    int points = kind == driver::FontKind::System ? 10 : pointSize > 0 ? pointSize : t.dialogPoints;
    long dots = long(points) * 96 * scale;  // points * dpi * 100
    return std::max(1, int((dots + 3600) / 7200));
}

// Caller holds the lock.
XftFont* fontFor(XThread& t, driver::FontKind kind, int pointSize, int scale) {
    if (kind == driver::FontKind::Dialog && pointSize > 0) t.dialogPoints = pointSize;
    int pixels = pixelSizeOf(t, kind, pointSize, scale);
    for (const Font& f : t.fonts)
        if (f.kind == kind && f.pixelSize == pixels) return f.font;
    XftFont* font = openSans(t, pixels, kind == driver::FontKind::System);
    if (font) t.fonts.push_back(Font{kind, pixels, font});
    return font;
}

}  // namespace

void closeDisplayAndFonts(XThread& t) {
    std::lock_guard lock(xftLock());
    for (const Font& f : t.fonts) XftFontClose(t.display, f.font);
    t.fonts.clear();
    XCloseDisplay(t.display);
}

void bindTextDrawing(XThread& t, driver::Surface* s) {
    std::lock_guard lock(xftLock());
    if (s->draw) XftDrawChange(s->draw, s->back);
    else s->draw = XftDrawCreate(t.display, s->back, t.visual, t.colormap);
}

void releaseTextDrawing(XThread&, driver::Surface* s) {
    if (!s->draw) return;
    std::lock_guard lock(xftLock());
    XftDrawDestroy(s->draw);
    s->draw = nullptr;
}

}  // namespace x11

namespace driver::onX11 {

using namespace x11;

FontMetrics fontMetrics(FontKind kind, int pointSize, const char* /*face*/, int scale) {
    XThread& t = connection();
    FontMetrics metrics{scaledBy(13, scale), scaledBy(11, scale), scaledBy(312, scale)};
    if (!t.display) return metrics;
    std::lock_guard lock(xftLock());
    XftFont* font = fontFor(t, kind, pointSize, scale);
    if (!font) return metrics;
    XGlyphInfo extents;
    XftTextExtents8(t.display, font, reinterpret_cast<const FcChar8*>(letters), 52, &extents);
    metrics.height = font->ascent + font->descent;
    metrics.ascent = font->ascent;
    metrics.letterExtent = extents.xOff;
    return metrics;
}


namespace {

std::string masks(int count) {
    std::string utf8;
    for (int i = 0; i < count; ++i) utf8 += passwordMaskUtf8;
    return utf8;
}

int utf8Width(FontKind kind, int scale, const std::string& utf8) {
    XThread& t = connection();
    if (!t.display || utf8.empty()) return 0;
    std::lock_guard lock(xftLock());
    XftFont* font = fontFor(t, kind, 0, scale);
    if (!font) return 0;
    XGlyphInfo extents;
    XftTextExtentsUtf8(t.display, font, reinterpret_cast<const FcChar8*>(utf8.data()),
                       static_cast<int>(utf8.size()), &extents);
    return extents.xOff;
}

void drawUtf8(Canvas* c, FontKind kind, int x, int y, const std::string& utf8, std::uint32_t rgb) {
    if (!c->surface->draw) return;
    XThread& t = *c->thread;
    Surface* s = c->surface;
    XRenderColor value{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101),
                       static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101),
                       static_cast<unsigned short>((rgb & 0xFF) * 0x101), 0xFFFF};
    // An unaware window measures at 100 %: its text is drawn at its scale, from the scaled cell.
    if (s->unaware) {
        x = scaledBy(x, s->scale);
        y = scaledBy(y, s->scale);
    }
    std::lock_guard lock(xftLock());
    XftFont* font = fontFor(t, kind, 0, s->scale);
    if (!font) return;
    XftColor color;
    if (!XftColorAllocValue(t.display, t.visual, t.colormap, &value, &color)) return;
    XftDrawStringUtf8(s->draw, &color, font, x, y + font->ascent, reinterpret_cast<const FcChar8*>(utf8.data()),
                      static_cast<int>(utf8.size()));
    XftColorFree(t.display, t.visual, t.colormap, &color);
}

}  // namespace

void drawString(Canvas* c, FontKind kind, int x, int y, const char* text, int length, std::uint32_t rgb) {
    if (!c || length <= 0) return;
    accessibility::textDrawn(c->surface, text, length);
    drawUtf8(c, kind, x, y, ansiToUtf8(text, length), rgb);
}

int textWidth(FontKind kind, int scale, const char* text, int length) {
    return length > 0 ? utf8Width(kind, scale, ansiToUtf8(text, length)) : 0;
}

int maskWidth(FontKind kind, int scale, int count) { return count > 0 ? utf8Width(kind, scale, masks(count)) : 0; }

void drawMask(Canvas* c, FontKind kind, int x, int y, int count, std::uint32_t rgb) {
    if (c && count > 0) drawUtf8(c, kind, x, y, masks(count), rgb);
}

}  // namespace driver::onX11
