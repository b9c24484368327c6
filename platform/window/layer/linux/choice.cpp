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

#include "platform/window/layer/linux/drivers.h"
#include "platform/window/layer/desktop/font_setup.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <sys/stat.h>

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

// Whether a compositor's socket is where libwayland would look. Asked first so
// that a session with no Wayland at all (no XDG_RUNTIME_DIR, no socket) gets no
// complaint of libwayland's on stderr, only the program's own one line.
bool waylandSocketThere() {
    if (set("WAYLAND_SOCKET")) return true;
    const char* name = set("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0";
    std::string path = name;
    if (name[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/') return false;
        path = std::string(runtime) + "/" + name;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void choose() {
    const char* forced = std::getenv("QUENDRA_KM_BACKEND");
    if (forced && std::strcmp(forced, "x11") == 0) return;
    forcedWayland = forced && std::strcmp(forced, "wayland") == 0;
    if (forced && *forced && !forcedWayland)
        std::fprintf(stderr, "%s: QUENDRA_KM_BACKEND '%s' is neither x11 nor wayland; choosing by the session\n",
                     program_invocation_short_name, forced);
    // The default socket stands for a Wayland session only where no X display is named.
    if (forcedWayland || (waylandSocketThere() && (set("WAYLAND_DISPLAY") || !set("DISPLAY"))))
        wayland = onWayland::open() || forcedWayland;
}

bool onWaylandNow() { return wayland.load(std::memory_order_relaxed); }

}  // namespace

bool open() {
    font_setup::start();  // alongside the connection: either driver's text needs it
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
