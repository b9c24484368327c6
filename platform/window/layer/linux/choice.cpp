// The Linux program carries two drivers of the seam, X11 and Wayland, each a
// plain set of free functions in a namespace of its own (driver::onX11,
// driver::onWayland). This file is the seam itself for the common layer: each
// call goes to the driver chosen when the first connection opened, through one
// test of a flag. A table of function pointers would do the same with more to
// fill in and no gain: there are only ever two drivers, both known here.
//
// The choice, made once per process: QUENDRA_KM_BACKEND=x11 or =wayland forces
// one (as GDK_BACKEND does); otherwise Wayland when its display answers
// (WAYLAND_DISPLAY, or the default socket when DISPLAY is unset too), else X11.

#include "platform/window/layer/driver.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
    F(void, workArea, (Rect * a), (a))                                                                        \
    F(int, desktopScale, (), ())                                                                              \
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

#define QPLAT_DECLARE(result, name, parameters, arguments) result name parameters;

namespace driver::onX11 {
bool open();
QPLAT_SEAM_CALLS(QPLAT_DECLARE)
}  // namespace driver::onX11

namespace driver::onWayland {
bool open();
QPLAT_SEAM_CALLS(QPLAT_DECLARE)
}  // namespace driver::onWayland

namespace driver {
namespace {

// Until a connection opens, X11's answers (it has none open: its defaults).
std::atomic<bool> wayland{false};
std::once_flag chosen;
bool forcedWayland = false;

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

void choose() {
    const char* forced = std::getenv("QUENDRA_KM_BACKEND");
    if (forced && std::strcmp(forced, "x11") == 0) return;
    forcedWayland = forced && std::strcmp(forced, "wayland") == 0;
    if (forced && *forced && !forcedWayland)
        std::fprintf(stderr, "%s: QUENDRA_KM_BACKEND '%s' is neither x11 nor wayland; choosing by the session\n",
                     program_invocation_short_name, forced);
    // The default socket stands for a Wayland session only where no X display is named.
    if (forcedWayland || set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET") || !set("DISPLAY"))
        wayland = onWayland::open() || forcedWayland;
}

bool onWaylandNow() { return wayland.load(std::memory_order_relaxed); }

}  // namespace

bool open() {
    bool first = false;
    std::call_once(chosen, [&] {
        choose();
        first = true;
    });
    if (!onWaylandNow()) return onX11::open();
    if (onWayland::open()) return true;
    if (first && forcedWayland) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "%s: cannot connect to Wayland display '%s'\n", program_invocation_short_name,
                     name ? name : "wayland-0");
    }
    return false;
}

#define QPLAT_FORWARD(result, name, parameters, arguments) \
    result name parameters { return onWaylandNow() ? onWayland::name arguments : onX11::name arguments; }

QPLAT_SEAM_CALLS(QPLAT_FORWARD)

}  // namespace driver
