// The canvas primitives the controls draw with (text is text.cpp's). Each
// surface keeps a back pixmap, so a paint never shows half done. A DPI-unaware
// surface is drawn in 96-dpi pixels: every coordinate is scaled here.

#include "platform/window/layer/x11/x11.h"
#include "platform/window/layer/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace x11 {

// Drawing between beginCanvas and endCanvas goes to the surface's back pixmap, and endCanvas
// copies that pixmap to the window. Plain rectangles and lines are core X fills and draws with the
// canvas's GC. Antialiased shapes go through Painter to composite, which computes coverage on the
// client and blends one colour through it with XRender. The scratch mask and its byte buffer
// belong to the connection and are shared by its surfaces, while the GC, destination picture and
// colour source last for one canvas.
int scaledBy(int value, int percent) {
    return percent == 100 ? value : static_cast<int>(std::lround(static_cast<double>(value) * percent / 100));
}

// Clearing back makes a repeated call harmless and makes the next beginCanvas build a new pixmap,
// whatever backWidth and backHeight still say.
void releaseCanvas(XThread& t, driver::Surface* s) {
    releaseTextDrawing(t, s);
    if (s->back) XFreePixmap(t.display, s->back);
    s->back = 0;
}

// maskWidth and maskHeight keep their values on purpose: scratchMask reads them after this call so
// that the replacement is no smaller than the old mask.
void releaseScratchMask(XThread& t) {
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

// Halves round away from zero: at 150 percent, 1, 2 and 3 become 2, 3 and 5.
int at(const Canvas* c, int v) { return c->surface->unaware ? scaledBy(v, c->surface->scale) : v; }

// A 1-pixel line of an unaware surface covers its scaled pixels.
int lineWidth(const Canvas* c) { return c->surface->unaware ? std::max(1, scaledBy(1, c->surface->scale)) : 1; }

// Takes device pixels, with right and bottom exclusive. The test matters because a negative extent
// cast to unsigned would become a huge one.
void fillPixels(Canvas* c, int left, int top, int right, int bottom) {
    if (right > left && bottom > top)
        XFillRectangle(c->thread->display, c->surface->back, c->gc, left, top, static_cast<unsigned>(right - left),
                       static_cast<unsigned>(bottom - top));
}

}  // namespace

Canvas* beginCanvas(Surface* s) {
    XThread& t = connection();
    if (!t.display || !s) return nullptr;
    // X refuses a pixmap with a zero side, and its coordinates are signed 16-bit, hence the range
    // 1 to 32767.
    int width = std::clamp(scaledBy(s->width, s->unaware ? s->scale : 100), 1, 32767);
    int height = std::clamp(scaledBy(s->height, s->unaware ? s->scale : 100), 1, 32767);
    if (!s->back || s->backWidth != width || s->backHeight != height) {
        Pixmap back = XCreatePixmap(t.display, s->id, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                    static_cast<unsigned>(t.depth));
        GC gc = XCreateGC(t.display, back, 0, nullptr);
        // A new pixmap's contents are undefined, so all of it gets the background first; after
        // growth, this is what shows beyond the old copied area.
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
        // Runs once back and its sizes describe the new pixmap, since the one used until now has
        // just been freed.
        bindTextDrawing(t, s);
    }
    // The caller owns the canvas and must hand it to endCanvas, which frees its GC and pictures
    // and deletes it.
    return new Canvas{&t, s, XCreateGC(t.display, s->back, 0, nullptr)};
}

// Accepts the null that beginCanvas may return. The copy needs the GC, so that is freed
// afterwards, and the flush sends the requests now instead of leaving them in Xlib's buffer.
void endCanvas(Canvas* c) {
    if (!c) return;
    XThread& t = *c->thread;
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
    XThread& t = *c->thread;
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    // Edges are scaled, not the width, so rectangles that touch still touch: at 150 percent, 0..1
    // and 1..2 become 0..2 and 2..3.
    fillPixels(c, at(c, r.left), at(c, r.top), at(c, r.right), at(c, r.bottom));
}

void drawLine(Canvas* c, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    if (!c) return;
    XThread& t = *c->thread;
    XSetForeground(t.display, c->gc, pixelOf(t, rgb));
    // Filling keeps straight lines aligned with fillRect's edges. At 150 percent, a line from x 2
    // to 5 at y 1 fills x 3 to 9 and y 2 to 3, right and bottom excluded.
    if (c->surface->unaware && (x0 == x1 || y0 == y1)) {
        // the scaled pixels from one end to the other, both included
        fillPixels(c, at(c, std::min(x0, x1)), at(c, std::min(y0, y1)), at(c, std::max(x0, x1) + 1),
                   at(c, std::max(y0, y1) + 1));
        return;
    }
    if (lineWidth(c) > 1)
        XSetLineAttributes(t.display, c->gc, static_cast<unsigned>(lineWidth(c)), LineSolid, CapButt, JoinMiter);
    XDrawLine(t.display, c->surface->back, c->gc, at(c, x0), at(c, y0), at(c, x1), at(c, y1));
    // Draws the end point explicitly, so that the end is included as it is in the branch above.
    XDrawPoint(t.display, c->surface->back, c->gc, at(c, x1), at(c, y1));
}

// ---- Antialiased shapes -----------------------------------------------------------
// Each shape's coverage mask (shapes.h) goes to the server as an A8 picture,
// composited over the back pixmap in one colour. Shapes are small (a button,
// a radio), so the masks are.

namespace {

// The scratch mask of this connection, at least width x height (grown, never shrunk).
bool scratchMask(XThread& t, Drawable near, int width, int height) {
    // A larger mask serves as it is, because composite writes and reads only its top left width x
    // height corner.
    if (t.maskPicture && t.maskWidth >= width && t.maskHeight >= height) return true;
    releaseScratchMask(t);
    XRenderPictFormat* a8 = XRenderFindStandardFormat(t.display, PictStandardA8);
    if (!a8) return false;
    // Each side grows separately: a 200x64 mask asked for 100x90 becomes 200x90, so alternating
    // wide and tall shapes don't recreate it every time.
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
    // Multiplying by 0x101 spreads 8 bits over 16, so 0x80 gives 0x8080 and 0xFF gives 0xFFFF. The
    // source stays opaque because alpha is already in the mask.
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
    using shapes::Point;
    XThread& t = *c->thread;
    // Clipping only narrows the pixels visited; the sample points below stay in surface
    // coordinates, so a shape partly outside isn't shifted.
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, c->surface->backWidth), bottom = std::min(bottom, c->surface->backHeight);
    if (right <= left || bottom <= top || alpha <= 0) return;
    // Rows are padded to a multiple of 4 bytes, matching bitmap_pad below: a width of 5 gives a
    // stride of 8.
    int width = right - left, height = bottom - top, stride = (width + 3) & ~3;
    // Created at the first blended shape and kept until endCanvas, so a canvas with only opaque
    // fills never needs it.
    if (!c->picture)
        c->picture = XRenderCreatePicture(t.display, c->surface->back,
                                          XRenderFindVisualFormat(t.display, t.visual), 0, nullptr);
    if (!c->picture || !scratchMask(t, c->surface->back, width, height)) return;
    std::vector<char>& data = t.maskData;
    data.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    // Coverage must lie in 0..1 for the product to fit a byte: 0.5 at alpha 128 stores 64.
    double a = std::clamp(alpha, 0, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[size_t(y * stride + x)] =
                static_cast<char>(std::lround(inside(Point{left + x + 0.5, top + y + 0.5}) * a));
    // The image borrows maskData's memory, so it must not go to XDestroyImage, which would free
    // that.
    XImage image{};
    image.width = width, image.height = height, image.format = ZPixmap, image.data = data.data();
    image.byte_order = ImageByteOrder(t.display), image.bitmap_unit = 32;
    image.bitmap_bit_order = BitmapBitOrder(t.display), image.bitmap_pad = 32;
    image.depth = 8, image.bytes_per_line = stride, image.bits_per_pixel = 8;
    // Comes after the fields are set, since XInitImage checks them and picks the pixel routines
    // from them.
    if (!XInitImage(&image)) return;
    XPutImage(t.display, t.mask, t.maskGc, &image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XRenderComposite(t.display, PictOpOver, sourceFor(c, rgb), t.maskPicture, c->picture, 0, 0, 0, 0, left, top,
                     static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// The shapes' painter (shapes.h) on this canvas: its coordinates are scaled
// for an unaware surface.
struct Painter {
    Canvas* c;
    shapes::Point at(int x, int y) const { return {double(::driver::onX11::at(c, x)), double(::driver::onX11::at(c, y))}; }
    double scale() const { return c->surface->unaware ? c->surface->scale / 100.0 : 1.0; }
    // Expects device pixels, already scaled. An opaque fill skips the mask and uses the core
    // protocol; otherwise a constant coverage of 1 leaves alpha alone to set the blend.
    void fill(int left, int top, int right, int bottom, std::uint32_t rgb, int alpha) {
        if (alpha >= 255) {
            XThread& t = *c->thread;
            XSetForeground(t.display, c->gc, pixelOf(t, rgb));
            fillPixels(c, left, top, right, bottom);
            return;
        }
        ::driver::onX11::composite(c, left, top, right, bottom, rgb, alpha, [](shapes::Point) { return 1.0; });
    }
    template <class Coverage>
    void composite(int left, int top, int right, int bottom, std::uint32_t rgb, int alpha, Coverage inside) {
        ::driver::onX11::composite(c, left, top, right, bottom, rgb, alpha, inside);
    }
};

}  // namespace

// The rectangle and radius are passed on unscaled; the shape code gets device positions and the
// factor from Painter's at() and scale().
void fillRoundRect(Canvas* c, const Rect& r, int radius, std::uint32_t rgb, int alpha) {
    if (!c) return;
    Painter p{c};
    shapes::fillRoundRect(p, r, radius, rgb, alpha);
}

void strokeRoundRect(Canvas* c, const Rect& r, int radius, int width, std::uint32_t rgb, int alpha) {
    if (!c) return;
    Painter p{c};
    shapes::strokeRoundRect(p, r, radius, width, rgb, alpha);
}

void fillCircle(Canvas* c, const Rect& box, std::uint32_t rgb, int alpha) {
    if (!c) return;
    Painter p{c};
    shapes::fillCircle(p, box, rgb, alpha);
}

void strokeCircle(Canvas* c, const Rect& box, int width, std::uint32_t rgb, int alpha) {
    if (!c) return;
    Painter p{c};
    shapes::strokeCircle(p, box, width, rgb, alpha);
}

void drawSmoothLine(Canvas* c, int x0, int y0, int x1, int y1, int width, std::uint32_t rgb, int alpha) {
    if (!c) return;
    Painter p{c};
    shapes::drawSmoothLine(p, x0, y0, x1, y1, width, rgb, alpha);
}

void fillSmoothPolygon(Canvas* c, const int* xy, int count, std::uint32_t rgb, int alpha) {
    if (!c) return;
    Painter p{c};
    shapes::fillSmoothPolygon(p, xy, count, rgb, alpha);
}

// Draws nothing itself: an existing back pixmap keeps its pixels, and beginCanvas uses the new
// colour when it next creates one.
void setSurfaceBackground(Surface* s, std::uint32_t rgb) {
    XThread& t = connection();
    if (!t.display || !s) return;
    s->background = rgb;
    XSetWindowBackground(t.display, s->id, pixelOf(t, rgb));
}

}  // namespace driver::onX11
