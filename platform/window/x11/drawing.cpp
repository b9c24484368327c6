// Fonts (Xft through fontconfig) and the canvas primitives the controls draw
// with. Each surface keeps a back pixmap, so a paint never shows half done.

#include "platform/window/x11/accessibility.h"
#include "platform/window/x11/codepage.h"
#include "platform/window/x11/x11.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace x11 {
namespace {

// The 26 capitals and 26 small letters that fontMetrics measures as one string; the count of 52
// passed there has to match this text.
constexpr const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// MulDiv as Windows rounds it.
int mulDiv(int a, int b, int c) { return static_cast<int>(std::lround(static_cast<double>(a) * b / c)); }

// Opens by pixel size, not point size, so Xft applies no resolution of its own and the caller's
// conversion through the thread's dpi decides the height. The caller owns the font and closes it
// with XftFontClose.
XftFont* openSans(Thread& t, int pixelSize, bool bold) {
    // The dialog font of the templates (a bitmap sans face on Windows) maps to
    // whatever sans face fontconfig prefers here.
    return XftFontOpen(t.display, t.screen, XFT_FAMILY, XftTypeString, "sans", XFT_PIXEL_SIZE, XftTypeDouble,
                       static_cast<double>(pixelSize), XFT_WEIGHT, XftTypeInteger,
                       bold ? XFT_WEIGHT_BOLD : XFT_WEIGHT_MEDIUM, nullptr);
}

// Answers a font cached on the thread, one slot for the system font and one for the dialog font.
// The result is borrowed: asking for a dialog font of another size closes the earlier one, so
// don't keep the pointer across calls. The system font ignores pointSize.
XftFont* fontFor(Thread& t, driver::FontKind kind, int pointSize) {
    if (kind == driver::FontKind::System) {
        // The system font of a fresh DC: about 16 pixels high at 96 dpi.
        if (!t.systemFont.font) t.systemFont.font = openSans(t, mulDiv(10, static_cast<int>(t.dpi), 72), true);
        return t.systemFont.font;
    }
    // Zero or less means the dialog size last used, or 8 points before there was one. textWidth
    // and drawString pass 0 and so follow the size fontMetrics last asked for.
    if (pointSize <= 0) pointSize = t.dialogFont.pointSize > 0 ? t.dialogFont.pointSize : 8;
    if (t.dialogFont.font && t.dialogFont.pointSize == pointSize) return t.dialogFont.font;
    if (t.dialogFont.font) XftFontClose(t.display, t.dialogFont.font);
    // Points are 72 to the inch: 8 points at 96 dpi give 8 * 96 / 72 = 10.67, rounded to 11
    // pixels.
    t.dialogFont.font = openSans(t, mulDiv(pointSize, static_cast<int>(std::lround(t.dpi)), 72), false);
    t.dialogFont.pointSize = pointSize;
    return t.dialogFont.font;
}

}  // namespace

void closeFonts(Thread& t) {
    if (t.dialogFont.font) XftFontClose(t.display, t.dialogFont.font);
    if (t.systemFont.font) XftFontClose(t.display, t.systemFont.font);
    // Empty slots make the next fontFor open fonts again instead of handing out closed ones.
    t.dialogFont = Font{};
    t.systemFont = Font{};
}

// The Xft drawing refers to the pixmap, so it goes first. With back at 0 the next beginCanvas
// builds both again, whatever backWidth and backHeight still hold.
void releaseCanvas(Thread& t, driver::Surface* s) {
    if (s->draw) XftDrawDestroy(s->draw);
    if (s->back) XFreePixmap(t.display, s->back);
    s->draw = nullptr;
    s->back = 0;
}

}  // namespace x11

namespace driver {

using namespace x11;

// Thread and surface are borrowed and must outlive the canvas; the GC is its own and endCanvas
// frees it.
struct Canvas {
    Thread* thread;
    Surface* surface;
    GC gc;
};

FontMetrics fontMetrics(FontKind kind, int pointSize, const char* /*face*/) {
    Thread& t = thread();
    // Used when there is no display or no font: 312 is 6 pixels for each of the 52 letters.
    FontMetrics metrics{13, 11, 312};
    if (!t.display) return metrics;
    XftFont* font = fontFor(t, kind, pointSize);
    if (!font) return metrics;
    XGlyphInfo extents;
    XftTextExtents8(t.display, font, reinterpret_cast<const FcChar8*>(letters), 52, &extents);
    metrics.height = font->ascent + font->descent;
    metrics.ascent = font->ascent;
    // The pen advance, not the width of the ink, so it includes the spacing around the letters.
    metrics.letterExtent = extents.xOff;
    return metrics;
}

int textWidth(FontKind kind, const char* text, int length) {
    Thread& t = thread();
    if (!t.display || length <= 0) return 0;
    XftFont* font = fontFor(t, kind, 0);
    if (!font) return 0;
    std::string utf8 = ansiToUtf8(text, length);
    XGlyphInfo extents;
    XftTextExtentsUtf8(t.display, font, reinterpret_cast<const FcChar8*>(utf8.data()),
                       static_cast<int>(utf8.size()), &extents);
    return extents.xOff;
}

// The primitives draw into the back pixmap and the window changes only in endCanvas, so each
// canvas answered here needs that call, which also frees it.
Canvas* beginCanvas(Surface* s) {
    Thread& t = thread();
    if (!t.display || !s) return nullptr;
    // X refuses a pixmap with a zero side, so an empty surface still gets one pixel.
    int width = std::clamp(s->width, 1, 32767), height = std::clamp(s->height, 1, 32767);
    if (!s->back || s->backWidth != width || s->backHeight != height) {
        Pixmap back = XCreatePixmap(t.display, s->id, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                    static_cast<unsigned>(t.depth));
        GC gc = XCreateGC(t.display, back, 0, nullptr);
        // The background goes in first, for the area the old picture does not cover: growing from
        // 100 to 120 pixels wide, the copy brings 100 columns and the other 20 stay background.
        XSetForeground(t.display, gc, pixelOf(t, s->background));
        XFillRectangle(t.display, back, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (s->back) {
            // Keep what was drawn: a control that repaints a part relies on the rest.
            XCopyArea(t.display, s->back, back, gc, 0, 0, static_cast<unsigned>(std::min(width, s->backWidth)),
                      static_cast<unsigned>(std::min(height, s->backHeight)), 0, 0);
        }
        XFreeGC(t.display, gc);
        if (s->back) XFreePixmap(t.display, s->back);
        s->back = back;
        s->backWidth = width;
        s->backHeight = height;
        if (s->draw) XftDrawChange(s->draw, back);
        else s->draw = XftDrawCreate(t.display, back, t.visual, t.colormap);
    }
    return new Canvas{&t, s, XCreateGC(t.display, s->back, 0, nullptr)};
}

void endCanvas(Canvas* c) {
    if (!c) return;
    Thread& t = *c->thread;
    Surface* s = c->surface;
    // Copies the whole pixmap, not just what this paint touched, so the window also regains parts
    // drawn earlier.
    XCopyArea(t.display, s->back, s->id, c->gc, 0, 0, static_cast<unsigned>(s->backWidth),
              static_cast<unsigned>(s->backHeight), 0, 0);
    XFreeGC(t.display, c->gc);
    XFlush(t.display);
    delete c;
}

void fillRect(Canvas* c, const Rect& r, std::uint32_t rgb) {
    // An empty or inverted rectangle must stop here: a negative width cast to unsigned would
    // become a huge one.
    if (!c || r.right <= r.left || r.bottom <= r.top) return;
    Thread& t = *c->thread;
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    XFillRectangle(t.display, c->surface->back, c->gc, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                   static_cast<unsigned>(r.bottom - r.top));
}

void drawLine(Canvas* c, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    if (!c) return;
    Thread& t = *c->thread;
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    XDrawLine(t.display, c->surface->back, c->gc, x0, y0, x1, y1);
    // Sets the end pixel explicitly, so it is painted even when both ends are the same point.
    XDrawPoint(t.display, c->surface->back, c->gc, x1, y1);
}

void drawDottedRect(Canvas* c, const Rect& r, std::uint32_t rgb) {
    if (!c || r.right <= r.left || r.bottom <= r.top) return;
    Thread& t = *c->thread;
    // Every other pixel, phase kept round the corners, as a focus rectangle is drawn.
    std::vector<XPoint> points;
    // Only points with an even x + y are kept. For the rectangle 0, 0, 4, 3 that leaves (0,0),
    // (2,0), (0,2), (2,2) and, on the right side, (3,1).
    auto add = [&](int x, int y) {
        if (((x + y) & 1) == 0) points.push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
    };
    for (int x = r.left; x < r.right; ++x) {
        add(x, r.top);
        add(x, r.bottom - 1);
    }
    // Starts and ends one row inside, since the loop above already did the corners.
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        add(r.left, y);
        add(r.right - 1, y);
    }
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    if (!points.empty())
        XDrawPoints(t.display, c->surface->back, c->gc, points.data(), static_cast<int>(points.size()),
                    CoordModeOrigin);
}

void fillEllipse(Canvas* c, const Rect& box, std::uint32_t rgb) {
    if (!c || box.right <= box.left || box.bottom <= box.top) return;
    Thread& t = *c->thread;
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    // X counts angles in 64ths of a degree, so this is the full turn.
    XFillArc(t.display, c->surface->back, c->gc, box.left, box.top, static_cast<unsigned>(box.right - box.left),
             static_cast<unsigned>(box.bottom - box.top), 0, 360 * 64);
}

// xy holds count pairs, x before y. Complex lets the outline be concave or cross itself.
void fillPolygon(Canvas* c, const int* xy, int count, std::uint32_t rgb) {
    if (!c || count < 3) return;
    Thread& t = *c->thread;
    std::vector<XPoint> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        points[static_cast<size_t>(i)] = XPoint{static_cast<short>(xy[2 * i]), static_cast<short>(xy[2 * i + 1])};
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    XFillPolygon(t.display, c->surface->back, c->gc, points.data(), count, Complex, CoordModeOrigin);
}

void drawString(Canvas* c, FontKind kind, int x, int y, const char* text, int length, std::uint32_t rgb) {
    if (!c || length <= 0) return;
    // Comes before the font checks, so the text is reported even if it can't be drawn.
    accessibility::textDrawn(c->surface, text, length);
    Thread& t = *c->thread;
    XftFont* font = fontFor(t, kind, 0);
    if (!font || !c->surface->draw) return;
    std::string utf8 = ansiToUtf8(text, length);
    // Widens 8 bits to 16 by repeating the byte: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF, full
    // intensity.
    XRenderColor value{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101),
                       static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101),
                       static_cast<unsigned short>((rgb & 0xFF) * 0x101), 0xFFFF};
    XftColor color;
    if (!XftColorAllocValue(t.display, t.visual, t.colormap, &value, &color)) return;
    // Xft places text by its baseline while y is the top of the line, hence the added ascent.
    XftDrawStringUtf8(c->surface->draw, &color, font, x, y + font->ascent,
                      reinterpret_cast<const FcChar8*>(utf8.data()), static_cast<int>(utf8.size()));
    XftColorFree(t.display, t.visual, t.colormap, &color);
}

}  // namespace driver
