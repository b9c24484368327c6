// The antialiased shapes of driver.h, worked out once for every driver: each
// shape is a coverage mask from its distance function (a pixel's coverage is
// how far inside the edge its centre lies, clamped to one pixel) composited
// in one colour; the straight parts of a rounded rectangle, which lie on
// pixel edges, are plain rectangles. A driver hands in a painter of its
// canvas, in device pixels:
//   Point at(int x, int y)          a canvas point's device position
//   double scale()                  device pixels per canvas pixel
//   void fill(int l, int t, int r, int b, std::uint32_t rgb, int alpha)
//   void composite(int l, int t, int r, int b, std::uint32_t rgb, int alpha, Coverage inside)
//                                   rgb through inside(Point) of each pixel centre, times alpha
#pragma once

#include "platform/window/window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace shapes {

struct Point {
    double x, y;
};

// Signed distance (negative inside) from p to a rectangle with rounded corners.
inline double roundRectDistance(Point p, double left, double top, double right, double bottom, double radius) {
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    double hx = (right - left) / 2, hy = (bottom - top) / 2;
    radius = std::clamp(radius, 0.0, std::min(hx, hy));
    double qx = std::fabs(p.x - cx) - hx + radius, qy = std::fabs(p.y - cy) - hy + radius;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Signed distance to the ellipse inscribed in the box (exact for a circle;
// for an ellipse scaled by its smaller axis, close enough at the edge).
inline double ellipseDistance(Point p, double left, double top, double right, double bottom) {
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    double rx = std::max((right - left) / 2, 0.01), ry = std::max((bottom - top) / 2, 0.01);
    double dx = (p.x - cx) / rx, dy = (p.y - cy) / ry;
    return (std::hypot(dx, dy) - 1) * std::min(rx, ry);
}

inline double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

struct Box {
    double left, top, right, bottom;
};

template <class Painter>
Box deviceBox(Painter& p, const Rect& r) {
    Point a = p.at(r.left, r.top), b = p.at(r.right, r.bottom);
    return {a.x, a.y, b.x, b.y};
}

template <class Painter>
void fillPart(Painter& p, double left, double top, double right, double bottom, std::uint32_t rgb, int alpha) {
    int l = int(std::lround(left)), t = int(std::lround(top)), r = int(std::lround(right)), b = int(std::lround(bottom));
    if (r > l && b > t) p.fill(l, t, r, b, rgb, std::clamp(alpha, 0, 255));
}

// The four corner squares of `size` pixels, through `inside`.
template <class Painter, class Coverage>
void corners(Painter& p, const Box& b, int size, std::uint32_t rgb, int alpha, Coverage inside) {
    int l = int(b.left), t = int(b.top), r = int(b.right), bt = int(b.bottom);
    p.composite(l, t, l + size, t + size, rgb, alpha, inside);
    p.composite(r - size, t, r, t + size, rgb, alpha, inside);
    p.composite(l, bt - size, l + size, bt, rgb, alpha, inside);
    p.composite(r - size, bt - size, r, bt, rgb, alpha, inside);
}

inline int cornerSize(const Box& b, double radius, double width) {
    double most = std::min(b.right - b.left, b.bottom - b.top) / 2;
    return int(std::ceil(std::min(std::max(radius, width), most)));
}

template <class Painter>
void fillRoundRect(Painter& p, const Rect& r, int radius, std::uint32_t rgb, int alpha) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    Box b = deviceBox(p, r);
    double rad = std::min(radius * p.scale(), std::min(b.right - b.left, b.bottom - b.top) / 2);
    int k = cornerSize(b, rad, 0);
    fillPart(p, b.left + k, b.top, b.right - k, b.bottom, rgb, alpha);
    fillPart(p, b.left, b.top + k, b.left + k, b.bottom - k, rgb, alpha);
    fillPart(p, b.right - k, b.top + k, b.right, b.bottom - k, rgb, alpha);
    corners(p, b, k, rgb, alpha,
            [&](Point q) { return coverage(roundRectDistance(q, b.left, b.top, b.right, b.bottom, rad)); });
}

template <class Painter>
void strokeRoundRect(Painter& p, const Rect& r, int radius, int width, std::uint32_t rgb, int alpha) {
    if (r.right <= r.left || r.bottom <= r.top || width <= 0) return;
    Box b = deviceBox(p, r);
    double rad = std::min(radius * p.scale(), std::min(b.right - b.left, b.bottom - b.top) / 2);
    double w = width * p.scale();
    int k = cornerSize(b, rad, w);
    fillPart(p, b.left + k, b.top, b.right - k, b.top + w, rgb, alpha);
    fillPart(p, b.left + k, b.bottom - w, b.right - k, b.bottom, rgb, alpha);
    fillPart(p, b.left, b.top + k, b.left + w, b.bottom - k, rgb, alpha);
    fillPart(p, b.right - w, b.top + k, b.right, b.bottom - k, rgb, alpha);
    corners(p, b, k, rgb, alpha, [&](Point q) {
        double outer = coverage(roundRectDistance(q, b.left, b.top, b.right, b.bottom, rad));
        double inner = coverage(roundRectDistance(q, b.left + w, b.top + w, b.right - w, b.bottom - w,
                                                  std::max(0.0, rad - w)));
        return std::max(0.0, outer - inner);
    });
}

template <class Painter>
void fillCircle(Painter& p, const Rect& box, std::uint32_t rgb, int alpha) {
    if (box.right <= box.left || box.bottom <= box.top) return;
    Box b = deviceBox(p, box);
    p.composite(int(b.left), int(b.top), int(b.right), int(b.bottom), rgb, alpha,
                [&](Point q) { return coverage(ellipseDistance(q, b.left, b.top, b.right, b.bottom)); });
}

template <class Painter>
void strokeCircle(Painter& p, const Rect& box, int width, std::uint32_t rgb, int alpha) {
    if (box.right <= box.left || box.bottom <= box.top || width <= 0) return;
    Box b = deviceBox(p, box);
    double w = width * p.scale();
    p.composite(int(b.left), int(b.top), int(b.right), int(b.bottom), rgb, alpha, [&](Point q) {
        double outer = coverage(ellipseDistance(q, b.left, b.top, b.right, b.bottom));
        double inner = coverage(ellipseDistance(q, b.left + w, b.top + w, b.right - w, b.bottom - w));
        return std::max(0.0, outer - inner);
    });
}

template <class Painter>
void drawSmoothLine(Painter& p, int x0, int y0, int x1, int y1, int width, std::uint32_t rgb, int alpha) {
    if (width <= 0) return;
    double s = p.scale(), half = width * s / 2;
    Point a = p.at(x0, y0), e = p.at(x1, y1);
    a.x += 0.5 * s, a.y += 0.5 * s, e.x += 0.5 * s, e.y += 0.5 * s;
    double dx = e.x - a.x, dy = e.y - a.y, length2 = dx * dx + dy * dy;
    int pad = int(std::ceil(half)) + 1;
    p.composite(int(std::min(a.x, e.x)) - pad, int(std::min(a.y, e.y)) - pad, int(std::max(a.x, e.x)) + pad,
                int(std::max(a.y, e.y)) + pad, rgb, alpha, [&](Point q) {
                    double k = length2 > 0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
                    return coverage(std::hypot(q.x - a.x - k * dx, q.y - a.y - k * dy) - half);
                });
}

template <class Painter>
void fillSmoothPolygon(Painter& p, const int* xy, int count, std::uint32_t rgb, int alpha) {
    if (count < 3) return;
    std::vector<Point> v(static_cast<size_t>(count));
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9, area = 0;
    for (int i = 0; i < count; ++i) {
        v[size_t(i)] = p.at(xy[2 * i], xy[2 * i + 1]);
        minX = std::min(minX, v[size_t(i)].x), maxX = std::max(maxX, v[size_t(i)].x);
        minY = std::min(minY, v[size_t(i)].y), maxY = std::max(maxY, v[size_t(i)].y);
    }
    for (int i = 0; i < count; ++i) {
        const Point &a = v[size_t(i)], &b = v[size_t((i + 1) % count)];
        area += a.x * b.y - b.x * a.y;
    }
    double turn = area < 0 ? -1 : 1;
    // Convex: inside every edge's half plane; the distance is the largest edge distance.
    p.composite(int(minX), int(minY), int(std::ceil(maxX)), int(std::ceil(maxY)), rgb, alpha, [&](Point q) {
        double distance = -1e9;
        for (int i = 0; i < count; ++i) {
            const Point &a = v[size_t(i)], &b = v[size_t((i + 1) % count)];
            double ex = b.x - a.x, ey = b.y - a.y, length = std::hypot(ex, ey);
            if (length <= 0) continue;
            distance = std::max(distance, turn * ((q.x - a.x) * ey - (q.y - a.y) * ex) / length);
        }
        return coverage(distance);
    });
}

}  // namespace shapes
