// The canvas primitives the controls draw with (text is text.cpp's). Each
// surface keeps a back pixmap, so a paint never shows half done. A DPI-unaware
// surface is drawn in 96-dpi pixels: every coordinate is scaled here.

#include "platform/window/layer/x11/x11.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace x11 {

int scaledBy(int value, int percent) {
    return percent == 100 ? value : static_cast<int>(std::lround(static_cast<double>(value) * percent / 100));
}

void releaseCanvas(Connection& t, driver::Surface* s) {
    releaseTextDrawing(t, s);
    if (s->back) XFreePixmap(t.display, s->back);
    s->back = 0;
}

}  // namespace x11

namespace driver {

using namespace x11;

namespace {

int at(const Canvas* c, int v) { return c->surface->unaware ? scaledBy(v, c->surface->scale) : v; }

// A 1-pixel line of an unaware surface covers its scaled pixels.
int lineWidth(const Canvas* c) { return c->surface->unaware ? std::max(1, scaledBy(1, c->surface->scale)) : 1; }

void fillPixels(Canvas* c, int left, int top, int right, int bottom) {
    if (right > left && bottom > top)
        XFillRectangle(c->thread->display, c->surface->back, c->gc, left, top, static_cast<unsigned>(right - left),
                       static_cast<unsigned>(bottom - top));
}

}  // namespace

Canvas* beginCanvas(Surface* s) {
    Connection& t = connection();
    if (!t.display || !s) return nullptr;
    int width = std::clamp(scaledBy(s->width, s->unaware ? s->scale : 100), 1, 32767);
    int height = std::clamp(scaledBy(s->height, s->unaware ? s->scale : 100), 1, 32767);
    if (!s->back || s->backWidth != width || s->backHeight != height) {
        Pixmap back = XCreatePixmap(t.display, s->id, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                    static_cast<unsigned>(t.depth));
        GC gc = XCreateGC(t.display, back, 0, nullptr);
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
        bindTextDrawing(t, s);
    }
    return new Canvas{&t, s, XCreateGC(t.display, s->back, 0, nullptr)};
}

void endCanvas(Canvas* c) {
    if (!c) return;
    Connection& t = *c->thread;
    Surface* s = c->surface;
    XCopyArea(t.display, s->back, s->id, c->gc, 0, 0, static_cast<unsigned>(s->backWidth),
              static_cast<unsigned>(s->backHeight), 0, 0);
    XFreeGC(t.display, c->gc);
    XFlush(t.display);
    delete c;
}

void fillRect(Canvas* c, const Rect& r, std::uint32_t rgb) {
    if (!c || r.right <= r.left || r.bottom <= r.top) return;
    Connection& t = *c->thread;
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    fillPixels(c, at(c, r.left), at(c, r.top), at(c, r.right), at(c, r.bottom));
}

void drawLine(Canvas* c, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    if (!c) return;
    Connection& t = *c->thread;
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    if (c->surface->unaware && (x0 == x1 || y0 == y1)) {
        // the scaled pixels from one end to the other, both included
        fillPixels(c, at(c, std::min(x0, x1)), at(c, std::min(y0, y1)), at(c, std::max(x0, x1) + 1),
                   at(c, std::max(y0, y1) + 1));
        return;
    }
    if (lineWidth(c) > 1)
        XSetLineAttributes(t.display, c->gc, static_cast<unsigned>(lineWidth(c)), LineSolid, CapButt, JoinMiter);
    XDrawLine(t.display, c->surface->back, c->gc, at(c, x0), at(c, y0), at(c, x1), at(c, y1));
    XDrawPoint(t.display, c->surface->back, c->gc, at(c, x1), at(c, y1));
}

void drawDottedRect(Canvas* c, const Rect& logical, std::uint32_t rgb) {
    if (!c || logical.right <= logical.left || logical.bottom <= logical.top) return;
    Connection& t = *c->thread;
    Rect r{at(c, logical.left), at(c, logical.top), at(c, logical.right), at(c, logical.bottom)};
    // Every other pixel, phase kept round the corners, as a focus rectangle is drawn.
    std::vector<XPoint> points;
    auto add = [&](int x, int y) {
        if (((x + y) & 1) == 0) points.push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
    };
    for (int x = r.left; x < r.right; ++x) {
        add(x, r.top);
        add(x, r.bottom - 1);
    }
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
    Connection& t = *c->thread;
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    int left = at(c, box.left), top = at(c, box.top);
    XFillArc(t.display, c->surface->back, c->gc, left, top, static_cast<unsigned>(at(c, box.right) - left),
             static_cast<unsigned>(at(c, box.bottom) - top), 0, 360 * 64);
}

void fillPolygon(Canvas* c, const int* xy, int count, std::uint32_t rgb) {
    if (!c || count < 3) return;
    Connection& t = *c->thread;
    std::vector<XPoint> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        points[static_cast<size_t>(i)] =
            XPoint{static_cast<short>(at(c, xy[2 * i])), static_cast<short>(at(c, xy[2 * i + 1]))};
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    XFillPolygon(t.display, c->surface->back, c->gc, points.data(), count, Complex, CoordModeOrigin);
}

}  // namespace driver
