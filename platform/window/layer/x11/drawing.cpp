// The canvas primitives the controls draw with (text is text.cpp's). Each
// surface keeps a back pixmap, so a paint never shows half done. A DPI-unaware
// surface is drawn in 96-dpi pixels: every coordinate is scaled here.

#include "platform/window/layer/x11/x11.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

void releaseScratchMask(Connection& t) {
    if (t.maskPicture) XRenderFreePicture(t.display, t.maskPicture);
    if (t.maskGc) XFreeGC(t.display, t.maskGc);
    if (t.mask) XFreePixmap(t.display, t.mask);
    t.maskPicture = 0;
    t.maskGc = nullptr;
    t.mask = 0;
}

}  // namespace x11

namespace driver::onX11 {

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
    if (c->source) XRenderFreePicture(t.display, c->source);
    if (c->picture) XRenderFreePicture(t.display, c->picture);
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

// ---- Antialiased shapes -----------------------------------------------------------
// Each shape is a coverage mask worked out here from its distance function
// (a pixel's coverage is how far inside the edge its centre lies, clamped to
// one pixel), put to the server as an A8 picture and composited over the back
// pixmap in one colour. Shapes are small (a button, a radio), so the masks are.

namespace {

struct Point {
    double x, y;
};

// Signed distance (negative inside) from p to a rectangle with rounded corners.
double roundRectDistance(Point p, double left, double top, double right, double bottom, double radius) {
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    double hx = (right - left) / 2, hy = (bottom - top) / 2;
    radius = std::clamp(radius, 0.0, std::min(hx, hy));
    double qx = std::fabs(p.x - cx) - hx + radius, qy = std::fabs(p.y - cy) - hy + radius;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Signed distance to the ellipse inscribed in the box (exact for a circle;
// for an ellipse scaled by its smaller axis, close enough at the edge).
double ellipseDistance(Point p, double left, double top, double right, double bottom) {
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    double rx = std::max((right - left) / 2, 0.01), ry = std::max((bottom - top) / 2, 0.01);
    double dx = (p.x - cx) / rx, dy = (p.y - cy) / ry;
    return (std::hypot(dx, dy) - 1) * std::min(rx, ry);
}

double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

double scaleOf(const Canvas* c) { return c->surface->unaware ? c->surface->scale / 100.0 : 1.0; }


// Composites `rgb` through the coverage that `inside` gives each pixel centre
// of the box (device pixels), times alpha.
// The scratch mask of this connection, at least width x height (grown, never shrunk).
bool scratchMask(Connection& t, Drawable near, int width, int height) {
    if (t.maskPicture && t.maskWidth >= width && t.maskHeight >= height) return true;
    releaseScratchMask(t);
    XRenderPictFormat* a8 = XRenderFindStandardFormat(t.display, PictStandardA8);
    if (!a8) return false;
    t.maskWidth = std::max({width, t.maskWidth, 64});
    t.maskHeight = std::max({height, t.maskHeight, 64});
    t.mask = XCreatePixmap(t.display, near, static_cast<unsigned>(t.maskWidth), static_cast<unsigned>(t.maskHeight), 8);
    t.maskGc = XCreateGC(t.display, t.mask, 0, nullptr);
    t.maskPicture = XRenderCreatePicture(t.display, t.mask, a8, 0, nullptr);
    return t.maskPicture != 0;
}

// The canvas's solid source in `rgb` (one kept: shapes of a control come in runs of a colour).
Picture sourceFor(Canvas* c, std::uint32_t rgb) {
    Display* display = c->thread->display;
    if (c->source && c->sourceRgb == rgb) return c->source;
    if (c->source) XRenderFreePicture(display, c->source);
    XRenderColor color{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101),
                       static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101),
                       static_cast<unsigned short>((rgb & 0xFF) * 0x101), 0xFFFF};
    c->source = XRenderCreateSolidFill(display, &color);
    c->sourceRgb = rgb;
    return c->source;
}

// Composites `rgb` through the coverage that `inside` gives each pixel centre
// of the box (device pixels), times alpha.
template <class Coverage>
void composite(Canvas* c, int left, int top, int right, int bottom, std::uint32_t rgb, int alpha, Coverage inside) {
    Connection& t = *c->thread;
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, c->surface->backWidth), bottom = std::min(bottom, c->surface->backHeight);
    if (right <= left || bottom <= top || alpha <= 0) return;
    int width = right - left, height = bottom - top, stride = (width + 3) & ~3;
    if (!c->picture)
        c->picture = XRenderCreatePicture(t.display, c->surface->back,
                                          XRenderFindVisualFormat(t.display, t.visual), 0, nullptr);
    if (!c->picture || !scratchMask(t, c->surface->back, width, height)) return;
    std::vector<char>& data = t.maskData;
    data.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    double a = std::clamp(alpha, 0, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[size_t(y * stride + x)] =
                static_cast<char>(std::lround(inside(Point{left + x + 0.5, top + y + 0.5}) * a));
    XImage image{};
    image.width = width, image.height = height, image.format = ZPixmap, image.data = data.data();
    image.byte_order = ImageByteOrder(t.display), image.bitmap_unit = 32;
    image.bitmap_bit_order = BitmapBitOrder(t.display), image.bitmap_pad = 32;
    image.depth = 8, image.bytes_per_line = stride, image.bits_per_pixel = 8;
    if (!XInitImage(&image)) return;
    XPutImage(t.display, t.mask, t.maskGc, &image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XRenderComposite(t.display, PictOpOver, sourceFor(c, rgb), t.maskPicture, c->picture, 0, 0, 0, 0, left, top,
                     static_cast<unsigned>(width), static_cast<unsigned>(height));
}

struct Box {
    double left, top, right, bottom;
};

Box deviceBox(const Canvas* c, const Rect& r) {
    return {double(at(c, r.left)), double(at(c, r.top)), double(at(c, r.right)), double(at(c, r.bottom))};
}

// Straight parts of a rounded rectangle are whole pixels (its sides are on
// pixel edges): plain rectangles; only the corners need a mask.
void fillPart(Canvas* c, double left, double top, double right, double bottom, std::uint32_t rgb, int alpha) {
    int l = int(std::lround(left)), t = int(std::lround(top)), r = int(std::lround(right)), b = int(std::lround(bottom));
    if (r <= l || b <= t) return;
    Connection& th = *c->thread;
    if (alpha >= 255) {
        XSetForeground(th.display, c->gc, pixelOf(th, rgb));
        fillPixels(c, l, t, r, b);
        return;
    }
    composite(c, l, t, r, b, rgb, alpha, [](Point) { return 1.0; });
}

// The four corner squares of `size` pixels, through `inside`.
template <class Coverage>
void corners(Canvas* c, const Box& b, int size, std::uint32_t rgb, int alpha, Coverage inside) {
    int l = int(b.left), t = int(b.top), r = int(b.right), bt = int(b.bottom);
    composite(c, l, t, l + size, t + size, rgb, alpha, inside);
    composite(c, r - size, t, r, t + size, rgb, alpha, inside);
    composite(c, l, bt - size, l + size, bt, rgb, alpha, inside);
    composite(c, r - size, bt - size, r, bt, rgb, alpha, inside);
}

int cornerSize(const Box& b, double radius, double width) {
    double most = std::min(b.right - b.left, b.bottom - b.top) / 2;
    return int(std::ceil(std::min(std::max(radius, width), most)));
}

}  // namespace

void fillRoundRect(Canvas* c, const Rect& r, int radius, std::uint32_t rgb, int alpha) {
    if (!c || r.right <= r.left || r.bottom <= r.top) return;
    Box b = deviceBox(c, r);
    double rad = std::min(radius * scaleOf(c), std::min(b.right - b.left, b.bottom - b.top) / 2);
    int k = cornerSize(b, rad, 0);
    fillPart(c, b.left + k, b.top, b.right - k, b.bottom, rgb, alpha);
    fillPart(c, b.left, b.top + k, b.left + k, b.bottom - k, rgb, alpha);
    fillPart(c, b.right - k, b.top + k, b.right, b.bottom - k, rgb, alpha);
    corners(c, b, k, rgb, alpha,
            [&](Point p) { return coverage(roundRectDistance(p, b.left, b.top, b.right, b.bottom, rad)); });
}

void strokeRoundRect(Canvas* c, const Rect& r, int radius, int width, std::uint32_t rgb, int alpha) {
    if (!c || r.right <= r.left || r.bottom <= r.top || width <= 0) return;
    Box b = deviceBox(c, r);
    double rad = std::min(radius * scaleOf(c), std::min(b.right - b.left, b.bottom - b.top) / 2);
    double w = width * scaleOf(c);
    int k = cornerSize(b, rad, w);
    fillPart(c, b.left + k, b.top, b.right - k, b.top + w, rgb, alpha);
    fillPart(c, b.left + k, b.bottom - w, b.right - k, b.bottom, rgb, alpha);
    fillPart(c, b.left, b.top + k, b.left + w, b.bottom - k, rgb, alpha);
    fillPart(c, b.right - w, b.top + k, b.right, b.bottom - k, rgb, alpha);
    corners(c, b, k, rgb, alpha, [&](Point p) {
        double outer = coverage(roundRectDistance(p, b.left, b.top, b.right, b.bottom, rad));
        double inner = coverage(roundRectDistance(p, b.left + w, b.top + w, b.right - w, b.bottom - w,
                                                  std::max(0.0, rad - w)));
        return std::max(0.0, outer - inner);
    });
}

void fillCircle(Canvas* c, const Rect& box, std::uint32_t rgb, int alpha) {
    if (!c || box.right <= box.left || box.bottom <= box.top) return;
    Box b = deviceBox(c, box);
    composite(c, int(b.left), int(b.top), int(b.right), int(b.bottom), rgb, alpha,
              [&](Point p) { return coverage(ellipseDistance(p, b.left, b.top, b.right, b.bottom)); });
}

void strokeCircle(Canvas* c, const Rect& box, int width, std::uint32_t rgb, int alpha) {
    if (!c || box.right <= box.left || box.bottom <= box.top || width <= 0) return;
    Box b = deviceBox(c, box);
    double w = width * scaleOf(c);
    composite(c, int(b.left), int(b.top), int(b.right), int(b.bottom), rgb, alpha, [&](Point p) {
        double outer = coverage(ellipseDistance(p, b.left, b.top, b.right, b.bottom));
        double inner = coverage(ellipseDistance(p, b.left + w, b.top + w, b.right - w, b.bottom - w));
        return std::max(0.0, outer - inner);
    });
}

void drawSmoothLine(Canvas* c, int x0, int y0, int x1, int y1, int width, std::uint32_t rgb, int alpha) {
    if (!c || width <= 0) return;
    double s = scaleOf(c), half = width * s / 2;
    Point a{at(c, x0) + 0.5 * s, at(c, y0) + 0.5 * s}, e{at(c, x1) + 0.5 * s, at(c, y1) + 0.5 * s};
    double dx = e.x - a.x, dy = e.y - a.y, length2 = dx * dx + dy * dy;
    int pad = int(std::ceil(half)) + 1;
    composite(c, int(std::min(a.x, e.x)) - pad, int(std::min(a.y, e.y)) - pad, int(std::max(a.x, e.x)) + pad,
              int(std::max(a.y, e.y)) + pad, rgb, alpha, [&](Point p) {
                  double k = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
                  return coverage(std::hypot(p.x - a.x - k * dx, p.y - a.y - k * dy) - half);
              });
}

void fillSmoothPolygon(Canvas* c, const int* xy, int count, std::uint32_t rgb, int alpha) {
    if (!c || count < 3) return;
    std::vector<Point> v(static_cast<size_t>(count));
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9, area = 0;
    for (int i = 0; i < count; ++i) {
        v[size_t(i)] = {double(at(c, xy[2 * i])), double(at(c, xy[2 * i + 1]))};
        minX = std::min(minX, v[size_t(i)].x), maxX = std::max(maxX, v[size_t(i)].x);
        minY = std::min(minY, v[size_t(i)].y), maxY = std::max(maxY, v[size_t(i)].y);
    }
    for (int i = 0; i < count; ++i) {
        const Point &p = v[size_t(i)], &q = v[size_t((i + 1) % count)];
        area += p.x * q.y - q.x * p.y;
    }
    double turn = area < 0 ? -1 : 1;
    // Convex: inside every edge's half plane; the distance is the largest edge distance.
    composite(c, int(minX), int(minY), int(std::ceil(maxX)), int(std::ceil(maxY)), rgb, alpha, [&](Point p) {
        double distance = -1e9;
        for (int i = 0; i < count; ++i) {
            const Point &a = v[size_t(i)], &b = v[size_t((i + 1) % count)];
            double ex = b.x - a.x, ey = b.y - a.y, length = std::hypot(ex, ey);
            if (length <= 0) continue;
            distance = std::max(distance, turn * ((p.x - a.x) * ey - (p.y - a.y) * ex) / length);
        }
        return coverage(distance);
    });
}

void setSurfaceBackground(Surface* s, std::uint32_t rgb) {
    Connection& t = connection();
    if (!t.display || !s) return;
    s->background = rgb;
    XSetWindowBackground(t.display, s->id, pixelOf(t, rgb));
}

}  // namespace driver::onX11
