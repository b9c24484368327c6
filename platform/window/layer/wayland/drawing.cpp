// The canvas primitives through pixman, into the top level's picture (text
// is text.cpp's, the shapes' coverage shapes.h's). A canvas is clipped as an X child window is: to its own
// rectangle inside its parents, less its shown children and the later
// siblings above it or above a parent. Coordinates are logical; the picture
// is the buffer's scale times larger, so everything is drawn at that scale.

#include "platform/window/layer/shapes.h"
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

// A logical rectangle's device pixels: its edges rounded, so neighbours meet.
void deviceRect(pixman_region32_t* region, int x, int y, int width, int height, int scale120) {
    int left = devicePixels(x, scale120), top = devicePixels(y, scale120);
    pixman_region32_init_rect(region, left, top, static_cast<unsigned>(std::max(0, devicePixels(x + width, scale120) - left)),
                              static_cast<unsigned>(std::max(0, devicePixels(y + height, scale120) - top)));
}

void subtract(pixman_region32_t* region, const Surface* s, int x, int y, int scale120) {
    pixman_region32_t cut;
    deviceRect(&cut, x, y, s->width, s->height, scale120);
    pixman_region32_subtract(region, region, &cut);
    pixman_region32_fini(&cut);
}

// The device pixels of the top level's picture a paint of s may touch.
void visibleRegion(const Surface* s, int scale120, pixman_region32_t* region) {
    int ox = 0, oy = 0;
    originInTop(s, &ox, &oy);
    deviceRect(region, ox, oy, s->width, s->height, scale120);
    for (const Surface* child : s->children)
        if (child->shown) subtract(region, child, ox + child->x, oy + child->y, scale120);
    for (const Surface* a = s; a->parent; a = a->parent) {
        int px = 0, py = 0;
        originInTop(a->parent, &px, &py);
        pixman_region32_t parent;
        deviceRect(&parent, px, py, a->parent->width, a->parent->height, scale120);
        pixman_region32_intersect(region, region, &parent);
        pixman_region32_fini(&parent);
        const auto& siblings = a->parent->children;
        for (auto later = std::find(siblings.begin(), siblings.end(), a); later != siblings.end(); ++later)
            if (*later != a && (*later)->shown) subtract(region, *later, px + (*later)->x, py + (*later)->y, scale120);
    }
}

}  // namespace

}  // namespace wl

namespace driver::onWayland {

using namespace wl;

namespace {

int atX(const wl::Canvas* c, int v) { return devicePixels(c->originX + v, c->scale120); }
int atY(const wl::Canvas* c, int v) { return devicePixels(c->originY + v, c->scale120); }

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
    // A paint inside another's goes out with the outer one, into the same buffer.
    if (s->top->canvases++ == 0) drawable(t, s->top);
    s->top->drawn = true;
    auto* c = new wl::Canvas{&t, s, s->top, 0, 0, s->top->scale120, s->top->picture};
    originInTop(s, &c->originX, &c->originY);
    pixman_region32_t region;
    visibleRegion(s, c->scale120, &region);
    pixman_image_set_clip_region32(c->picture, &region);
    pixman_region32_fini(&region);
    return reinterpret_cast<Canvas*>(c);
}

void endCanvas(Canvas* canvas) {
    wl::Canvas* c = own(canvas);
    if (!c) return;
    pixman_image_set_clip_region32(c->picture, nullptr);
    if (--c->top->canvases == 0) paintDone(*c->thread, c->top);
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
// As the X11 build draws them (shapes.h): each coverage mask composited
// through pixman in one colour.

namespace {

struct Painter {
    wl::Canvas* c;
    shapes::Point at(int x, int y) const { return {double(atX(c, x)), double(atY(c, y))}; }
    double scale() const { return c->scale120 / 120.0; }
    void fill(int left, int top, int right, int bottom, std::uint32_t rgb, int alpha) {
        fillPixels(c, left, top, right, bottom, rgb, alpha);
    }
    template <class Coverage>
    void composite(int left, int top, int right, int bottom, std::uint32_t rgb, int alpha, Coverage inside) {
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
                    static_cast<std::uint8_t>(std::lround(inside(shapes::Point{left + x + 0.5, top + y + 0.5}) * a));
        pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, width, height,
                                                        reinterpret_cast<std::uint32_t*>(data.data()), stride);
        pixman_color_t color = colorOf(rgb);
        pixman_image_t* source = pixman_image_create_solid_fill(&color);
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, c->picture, 0, 0, 0, 0, left, top, width, height);
        pixman_image_unref(source);
        pixman_image_unref(mask);
    }
};

}  // namespace

void fillRoundRect(Canvas* canvas, const Rect& r, int radius, std::uint32_t rgb, int alpha) {
    if (!canvas) return;
    Painter p{own(canvas)};
    shapes::fillRoundRect(p, r, radius, rgb, alpha);
}

void strokeRoundRect(Canvas* canvas, const Rect& r, int radius, int width, std::uint32_t rgb, int alpha) {
    if (!canvas) return;
    Painter p{own(canvas)};
    shapes::strokeRoundRect(p, r, radius, width, rgb, alpha);
}

void fillCircle(Canvas* canvas, const Rect& box, std::uint32_t rgb, int alpha) {
    if (!canvas) return;
    Painter p{own(canvas)};
    shapes::fillCircle(p, box, rgb, alpha);
}

void strokeCircle(Canvas* canvas, const Rect& box, int width, std::uint32_t rgb, int alpha) {
    if (!canvas) return;
    Painter p{own(canvas)};
    shapes::strokeCircle(p, box, width, rgb, alpha);
}

void drawSmoothLine(Canvas* canvas, int x0, int y0, int x1, int y1, int width, std::uint32_t rgb, int alpha) {
    if (!canvas) return;
    Painter p{own(canvas)};
    shapes::drawSmoothLine(p, x0, y0, x1, y1, width, rgb, alpha);
}

void fillSmoothPolygon(Canvas* canvas, const int* xy, int count, std::uint32_t rgb, int alpha) {
    if (!canvas) return;
    Painter p{own(canvas)};
    shapes::fillSmoothPolygon(p, xy, count, rgb, alpha);
}

}  // namespace driver::onWayland
