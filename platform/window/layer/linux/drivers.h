// The two drivers of the Linux program, each the seam's calls in a namespace
// of its own: driver::onX11 (x11/) and driver::onWayland (wayland/).
// choice.cpp forwards the seam to one of them; a test may call both.
#pragma once

#include "platform/window/layer/driver.h"

// Lists the seam's calls once as rows, then expands the list into matching declarations in the two
// driver namespaces. Each row hands F a result type, a name, a parenthesised parameter list and
// the argument list that passes those same parameters on, so one row is enough to declare a call
// or to forward it. choice.cpp expands the same rows into its forwarding definitions, which refer
// to both drivers. A new call therefore needs its row here and a definition in each driver, or the
// program will not link.
#define QPLAT_SEAM_CALLS(F)                                                                                   \
    F(void, close, (), ())                                                                                    \
    F(Surface*, createSurface, (const SurfaceSpec& a), (a))                                                   \
    F(void, destroySurface, (Surface * a), (a))                                                               \
    F(void, showSurface, (Surface * a, bool b), (a, b))                                                       \
    F(void, hideSurface, (Surface * a), (a))                                                                  \
    F(void, moveSurface, (Surface * a, int b, int c), (a, b, c))                                              \
    F(void, resizeSurface, (Surface * a, int b, int c), (a, b, c))                                            \
    F(void, raiseSurface, (Surface * a, bool b), (a, b))                                                      \
    F(void, setSurfaceTitle, (Surface * a, const char* b), (a, b))                                            \
    F(void, setTopmost, (Surface * a, bool b), (a, b))                                                        \
    F(void, requestForeground, (Surface * a), (a))                                                            \
    F(void, focusSurface, (Surface * a), (a))                                                                 \
    F(void, setPlainKeyInput, (Surface * a, bool b), (a, b))                                                  \
    F(bool, isIconic, (Surface * a), (a))                                                                     \
    F(void, surfaceOrigin, (Surface * a, int* b, int* c), (a, b, c))                                          \
    F(std::uintptr_t, accessibleKey, (Surface * a), (a))                                                      \
    F(int, shownScale, (Surface * a), (a))                                                                    \
    F(void, workArea, (Rect * a), (a))                                                                        \
    F(int, desktopScale, (), ())                                                                              \
    F(int, unawareScale, (), ())                                                                              \
    F(void, pumpEvents, (bool a), (a))                                                                        \
    F(FontMetrics, fontMetrics, (FontKind a, int b, const char* c, int d), (a, b, c, d))                      \
    F(int, textWidth, (FontKind a, int b, const char* c, int d), (a, b, c, d))                                \
    F(Canvas*, beginCanvas, (Surface * a), (a))                                                               \
    F(void, endCanvas, (Canvas * a), (a))                                                                     \
    F(void, fillRect, (Canvas * a, const Rect& b, std::uint32_t c), (a, b, c))                                \
    F(void, drawLine, (Canvas * a, int b, int c, int d, int e, std::uint32_t f), (a, b, c, d, e, f))          \
    F(void, drawString, (Canvas * a, FontKind b, int c, int d, const char* e, int f, std::uint32_t g),        \
      (a, b, c, d, e, f, g))                                                                                  \
    F(int, maskWidth, (FontKind a, int b, int c), (a, b, c))                                                  \
    F(void, drawMask, (Canvas * a, FontKind b, int c, int d, int e, std::uint32_t f), (a, b, c, d, e, f))     \
    F(void, fillRoundRect, (Canvas * a, const Rect& b, int c, std::uint32_t d, int e), (a, b, c, d, e))       \
    F(void, strokeRoundRect, (Canvas * a, const Rect& b, int c, int d, std::uint32_t e, int f),               \
      (a, b, c, d, e, f))                                                                                     \
    F(void, fillCircle, (Canvas * a, const Rect& b, std::uint32_t c, int d), (a, b, c, d))                    \
    F(void, strokeCircle, (Canvas * a, const Rect& b, int c, std::uint32_t d, int e), (a, b, c, d, e))        \
    F(void, drawSmoothLine, (Canvas * a, int b, int c, int d, int e, int f, std::uint32_t g, int h),          \
      (a, b, c, d, e, f, g, h))                                                                               \
    F(void, fillSmoothPolygon, (Canvas * a, const int* b, int c, std::uint32_t d, int e), (a, b, c, d, e))    \
    F(ColorScheme, colorScheme, (), ())                                                                       \
    F(void, setSurfaceBackground, (Surface * a, std::uint32_t b), (a, b))                                     \
    F(void, beep, (), ())                                                                                     \
    F(void, setClipboardText, (const std::string& a), (a))                                                    \
    F(bool, getClipboardText, (std::string * a), (a))                                                         \
    F(std::uint32_t, milliseconds, (), ())

// Keeps the first three parts of a row and drops the arguments: the row for shownScale becomes int
// shownScale(Surface * a); in the enclosing namespace. The parentheses around the parameters
// belong to the macro argument, so commas inside them do not split it. The semicolon is supplied
// here, which is why the rows and the expansions below have none.
#define QPLAT_DECLARE(result, name, parameters, arguments) result name parameters;

namespace driver::onX11 {
// Stands outside the list because driver::open in choice.cpp is more than a forward: it starts the
// font setup and makes the choice first. A row for it would generate a second definition there.
bool open();
// A driver definition whose parameter types differ from its row compiles as a separate overload,
// and the declared function stays undefined until the linker reports it.
QPLAT_SEAM_CALLS(QPLAT_DECLARE)
}  // namespace driver::onX11

namespace driver::onWayland {
// Must accept repeated calls. When Wayland is tried, choose() calls it to learn whether the
// display answers, and driver::open calls it again in the same pass once Wayland is chosen.
bool open();
// Both namespaces expand the same rows, so the two branches of the forwarder's conditional
// expression have the same result type and take the same arguments. A change to a row has to be
// carried into both drivers together.
QPLAT_SEAM_CALLS(QPLAT_DECLARE)
}  // namespace driver::onWayland
