// The canvas primitives through pixman, into the top level's picture (text
// is text.cpp's). A canvas is clipped as an X child window is: to its own
// rectangle inside its parents, less its shown children and the later
// siblings above it or above a parent. Coordinates are logical; the picture
// is the buffer's scale times larger, so everything is drawn at that scale.

#include "platform/window/layer/wayland/wayland.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wl {

int scaledBy(int value, int percent) {
    return percent == 100 ? value : static_cast<int>(std::lround(static_cast<double>(value) * percent / 100));
}

namespace {

pixman_color_t colorOf(std::uint32_t rgb, int alpha = 255) {
    auto channel = [&](unsigned v) { return static_cast<std::uint16_t>(v * 0x101 * unsigned(alpha) / 255); };
    return pixman_color_t{channel((rgb >> 16) & 0xFF), channel((rgb >> 8) & 0xFF), channel(rgb & 0xFF),
                          static_cast<std::uint16_t>(alpha * 0x101)};
}

void subtract(pixman_region32_t* region, const Surface* s, int x, int y, int scale) {
    pixman_region32_t cut;
    pixman_region32_init_rect(&cut, x * scale, y * scale, static_cast<unsigned>(s->width * scale),
                              static_cast<unsigned>(s->height * scale));
    pixman_region32_subtract(region, region, &cut);
    pixman_region32_fini(&cut);
}

// The device pixels of the top level's picture a paint of s may touch.
void visibleRegion(const Surface* s, int scale, pixman_region32_t* region) {
    int ox = 0, oy = 0;
    originInTop(s, &ox, &oy);
    pixman_region32_init_rect(region, ox * scale, oy * scale, static_cast<unsigned>(s->width * scale),
                              static_cast<unsigned>(s->height * scale));
    for (const Surface* child : s->children)
        if (child->shown) subtract(region, child, ox + child->x, oy + child->y, scale);
    for (const Surface* a = s; a->parent; a = a->parent) {
        int px = 0, py = 0;
        originInTop(a->parent, &px, &py);
        pixman_region32_t parent;
        pixman_region32_init_rect(&parent, px * scale, py * scale, static_cast<unsigned>(a->parent->width * scale),
                                  static_cast<unsigned>(a->parent->height * scale));
        pixman_region32_intersect(region, region, &parent);
        pixman_region32_fini(&parent);
        const auto& siblings = a->parent->children;
        for (auto later = std::find(siblings.begin(), siblings.end(), a); later != siblings.end(); ++later)
            if (*later != a && (*later)->shown) subtract(region, *later, px + (*later)->x, py + (*later)->y, scale);
    }
}

}  // namespace

}  // namespace wl

namespace driver::onWayland {

using namespace wl;

namespace {

int atX(const wl::Canvas* c, int v) { return (c->originX + v) * c->scale; }
int atY(const wl::Canvas* c, int v) { return (c->originY + v) * c->scale; }

void fillPixels(wl::Canvas* c, int left, int top, int right, int bottom, std::uint32_t rgb, int alpha = 255) {
    if (right <= left || bottom <= top) return;
    pixman_color_t color = colorOf(rgb, alpha);
    pixman_box32_t box{left, top, right, bottom};
    pixman_image_fill_boxes(alpha >= 255 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, c->picture, &color, 1, &box);
}

}  // namespace

Canvas* beginCanvas(Surface* surface) {
    Connection& t = connection();
    wl::Surface* s = own(surface);
    if (!t.display || !s || !s->top->picture) return nullptr;
    auto* c = new wl::Canvas{&t, s, s->top, 0, 0, s->top->scale, s->top->picture};
    originInTop(s, &c->originX, &c->originY);
    pixman_region32_t region;
    visibleRegion(s, c->scale, &region);
    pixman_image_set_clip_region32(c->picture, &region);
    pixman_region32_fini(&region);
    return reinterpret_cast<Canvas*>(c);
}

void endCanvas(Canvas* canvas) {
    wl::Canvas* c = own(canvas);
    if (!c) return;
    pixman_image_set_clip_region32(c->picture, nullptr);
    present(*c->thread, c->top);
    delete c;
}

void fillRect(Canvas* canvas, const Rect& r, std::uint32_t rgb) {
    wl::Canvas* c = own(canvas);
    if (!c || r.right <= r.left || r.bottom <= r.top) return;
    fillPixels(c, atX(c, r.left), atY(c, r.top), atX(c, r.right), atY(c, r.bottom), rgb);
}

void drawLine(Canvas* canvas, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    wl::Canvas* c = own(canvas);
    if (!c) return;
    if (x0 == x1 || y0 == y1) {
        // the scaled pixels from one end to the other, both included
        fillPixels(c, atX(c, std::min(x0, x1)), atY(c, std::min(y0, y1)), atX(c, std::max(x0, x1) + 1),
                   atY(c, std::max(y0, y1) + 1), rgb);
        return;
    }
    // A slanted line: one square of the scale per step, as X's thin line visits its pixels.
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (int x = x0, y = y0;;) {
        fillPixels(c, atX(c, x), atY(c, y), atX(c, x + 1), atY(c, y + 1), rgb);
        if (x == x1 && y == y1) break;
        int e2 = 2 * error;
        if (e2 >= dy) error += dy, x += sx;
        if (e2 <= dx) error += dx, y += sy;
    }
}

// ---- Antialiased shapes -----------------------------------------------------------
// As the X11 build draws them: a coverage mask from the shape's distance
// function (how far inside the edge each pixel centre lies, clamped to one
// pixel), composited in one colour.

namespace {

struct Point {
    double x, y;
};

double roundRectDistance(Point p, double left, double top, double right, double bottom, double radius) {
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    double hx = (right - left) / 2, hy = (bottom - top) / 2;
    radius = std::clamp(radius, 0.0, std::min(hx, hy));
    double qx = std::fabs(p.x - cx) - hx + radius, qy = std::fabs(p.y - cy) - hy + radius;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double ellipseDistance(Point p, double left, double top, double right, double bottom) {
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    double rx = std::max((right - left) / 2, 0.01), ry = std::max((bottom - top) / 2, 0.01);
    double dx = (p.x - cx) / rx, dy = (p.y - cy) / ry;
    return (std::hypot(dx, dy) - 1) * std::min(rx, ry);
}

double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

template <class Coverage>
void composite(wl::Canvas* c, int left, int top, int right, int bottom, std::uint32_t rgb, int alpha,
               Coverage inside) {
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, pixman_image_get_width(c->picture));
    bottom = std::min(bottom, pixman_image_get_height(c->picture));
    if (right <= left || bottom <= top || alpha <= 0) return;
    int width = right - left, height = bottom - top, stride = (width + 3) & ~3;
    std::vector<std::uint8_t> data(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    double a = std::clamp(alpha, 0, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[size_t(y * stride + x)] =
                static_cast<std::uint8_t>(std::lround(inside(Point{left + x + 0.5, top + y + 0.5}) * a));
    pixman_image_t* mask =
        pixman_image_create_bits(PIXMAN_a8, width, height, reinterpret_cast<std::uint32_t*>(data.data()), stride);
    pixman_color_t color = colorOf(rgb);
    pixman_image_t* source = pixman_image_create_solid_fill(&color);
    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, c->picture, 0, 0, 0, 0, left, top, width, height);
    pixman_image_unref(source);
    pixman_image_unref(mask);
}

struct Box {
    double left, top, right, bottom;
};

Box deviceBox(const wl::Canvas* c, const Rect& r) {
    return {double(atX(c, r.left)), double(atY(c, r.top)), double(atX(c, r.right)), double(atY(c, r.bottom))};
}

void fillPart(wl::Canvas* c, double left, double top, double right, double bottom, std::uint32_t rgb, int alpha) {
    fillPixels(c, int(std::lround(left)), int(std::lround(top)), int(std::lround(right)), int(std::lround(bottom)),
               rgb, std::clamp(alpha, 0, 255));
}

template <class Coverage>
void corners(wl::Canvas* c, const Box& b, int size, std::uint32_t rgb, int alpha, Coverage inside) {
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

void fillRoundRect(Canvas* canvas, const Rect& r, int radius, std::uint32_t rgb, int alpha) {
    wl::Canvas* c = own(canvas);
    if (!c || r.right <= r.left || r.bottom <= r.top) return;
    Box b = deviceBox(c, r);
    double rad = std::min(double(radius * c->scale), std::min(b.right - b.left, b.bottom - b.top) / 2);
    int k = cornerSize(b, rad, 0);
    fillPart(c, b.left + k, b.top, b.right - k, b.bottom, rgb, alpha);
    fillPart(c, b.left, b.top + k, b.left + k, b.bottom - k, rgb, alpha);
    fillPart(c, b.right - k, b.top + k, b.right, b.bottom - k, rgb, alpha);
    corners(c, b, k, rgb, alpha,
            [&](Point p) { return coverage(roundRectDistance(p, b.left, b.top, b.right, b.bottom, rad)); });
}

void strokeRoundRect(Canvas* canvas, const Rect& r, int radius, int width, std::uint32_t rgb, int alpha) {
    wl::Canvas* c = own(canvas);
    if (!c || r.right <= r.left || r.bottom <= r.top || width <= 0) return;
    Box b = deviceBox(c, r);
    double rad = std::min(double(radius * c->scale), std::min(b.right - b.left, b.bottom - b.top) / 2);
    double w = width * c->scale;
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

void fillCircle(Canvas* canvas, const Rect& box, std::uint32_t rgb, int alpha) {
    wl::Canvas* c = own(canvas);
    if (!c || box.right <= box.left || box.bottom <= box.top) return;
    Box b = deviceBox(c, box);
    composite(c, int(b.left), int(b.top), int(b.right), int(b.bottom), rgb, alpha,
              [&](Point p) { return coverage(ellipseDistance(p, b.left, b.top, b.right, b.bottom)); });
}

void strokeCircle(Canvas* canvas, const Rect& box, int width, std::uint32_t rgb, int alpha) {
    wl::Canvas* c = own(canvas);
    if (!c || box.right <= box.left || box.bottom <= box.top || width <= 0) return;
    Box b = deviceBox(c, box);
    double w = width * c->scale;
    composite(c, int(b.left), int(b.top), int(b.right), int(b.bottom), rgb, alpha, [&](Point p) {
        double outer = coverage(ellipseDistance(p, b.left, b.top, b.right, b.bottom));
        double inner = coverage(ellipseDistance(p, b.left + w, b.top + w, b.right - w, b.bottom - w));
        return std::max(0.0, outer - inner);
    });
}

void drawSmoothLine(Canvas* canvas, int x0, int y0, int x1, int y1, int width, std::uint32_t rgb, int alpha) {
    wl::Canvas* c = own(canvas);
    if (!c || width <= 0) return;
    double s = c->scale, half = width * s / 2;
    Point a{atX(c, x0) + 0.5 * s, atY(c, y0) + 0.5 * s}, e{atX(c, x1) + 0.5 * s, atY(c, y1) + 0.5 * s};
    double dx = e.x - a.x, dy = e.y - a.y, length2 = dx * dx + dy * dy;
    int pad = int(std::ceil(half)) + 1;
    composite(c, int(std::min(a.x, e.x)) - pad, int(std::min(a.y, e.y)) - pad, int(std::max(a.x, e.x)) + pad,
              int(std::max(a.y, e.y)) + pad, rgb, alpha, [&](Point p) {
                  double k = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
                  return coverage(std::hypot(p.x - a.x - k * dx, p.y - a.y - k * dy) - half);
              });
}

void fillSmoothPolygon(Canvas* canvas, const int* xy, int count, std::uint32_t rgb, int alpha) {
    wl::Canvas* c = own(canvas);
    if (!c || count < 3) return;
    std::vector<Point> v(static_cast<size_t>(count));
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9, area = 0;
    for (int i = 0; i < count; ++i) {
        v[size_t(i)] = {double(atX(c, xy[2 * i])), double(atY(c, xy[2 * i + 1]))};
        minX = std::min(minX, v[size_t(i)].x), maxX = std::max(maxX, v[size_t(i)].x);
        minY = std::min(minY, v[size_t(i)].y), maxY = std::max(maxY, v[size_t(i)].y);
    }
    for (int i = 0; i < count; ++i) {
        const Point &p = v[size_t(i)], &q = v[size_t((i + 1) % count)];
        area += p.x * q.y - q.x * p.y;
    }
    double turn = area < 0 ? -1 : 1;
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

}  // namespace driver::onWayland
