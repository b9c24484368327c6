// The connection: one Display per thread, opened on first use, with the atoms,
// the keyboard tables, the input method and the fonts that hang off it.

#include "platform/window/layer/x11/accessibility.h"
#include "platform/window/layer/codepage/codepage.h"
#include "platform/window/layer/x11/x11.h"

#include <X11/Xresource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

namespace x11 {
namespace {

// Holds the calling thread's whole X state in one record, which the rest of the driver reaches
// through connection() and surfaceOf(). open() fills it in dependency order: process-wide setup
// once, then the display, the atoms, the helper window and a first timestamp, and last the
// appearance and accessibility hooks. close() releases what hangs off the record and resets it, so
// a later open() on the thread starts from nothing. A null display marks a thread with no
// connection, and the queries at the end test for it before they ask the server anything.
thread_local XThread current;

// A stray request on a window that is already gone must not end the program.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// The server went away: end quietly, as a closed window would.
int connectionLost(Display*) { _exit(0); }

// Runs once per process, before the first display is opened: XInitThreads has to precede other
// Xlib calls, and the error handlers are shared by all connections.
void processSetup() {
    XInitThreads();
    XrmInitialize();
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(connectionLost);
    // The usual locale precedence, with an empty variable counted as unset: LC_ALL="" and
    // LANG="de_DE" selects by LANG.
    const char* language = std::getenv("LC_ALL");
    if (!language || !*language) language = std::getenv("LC_CTYPE");
    if (!language || !*language) language = std::getenv("LANG");
    selectCodePage(codePageForLocale(language));
}

void internAtoms(XThread& t) {
    static const char* const names[] = {
        "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
        "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_STATE", "_NET_WM_STATE_MODAL", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_HIDDEN",
        "_NET_WM_ICON", "_NET_WM_USER_TIME", "_NET_WM_PID", "_NET_ACTIVE_WINDOW", "_NET_WORKAREA",
        "_NET_SUPPORTING_WM_CHECK", "_MOTIF_WM_HINTS", "UTF8_STRING", "CLIPBOARD", "TARGETS",
        "QUENDRA_SELECTION",
    };
    constexpr int count = sizeof names / sizeof names[0];
    // The array is copied over the struct field by field, so names and fields must stand in the
    // same order. The assertion catches a missing name, not two swapped ones.
    static_assert(count * sizeof(Atom) == sizeof(Atoms), "one name per atom");
    Atom atoms[count];
    XInternAtoms(t.display, const_cast<char**>(names), count, False, atoms);
    Atom* fields = reinterpret_cast<Atom*>(&t.atoms);
    for (int i = 0; i < count; ++i) fields[i] = atoms[i];
}

bool windowManagerRunning(XThread& t) {
    const WindowProperty check(t, t.root, t.atoms.netSupportingWmCheck, 1, XA_WINDOW);
    if (!check.data || check.count != 1 || check.format != 32) return false;
    // The check window must carry the same property, or the WM is gone and left it behind.
    const WindowProperty again(t, static_cast<XWindow>(check.items<unsigned long>()[0]), t.atoms.netSupportingWmCheck,
                               1, XA_WINDOW);
    // A window that no longer exists makes this read fail, which ignoreError lets pass, and the
    // answer is then false.
    return again.data && again.count == 1;
}

// A server timestamp to start from: focus and user-time requests need one
// before the user has touched anything.
Time serverTime(XThread& t) {
    // The event mask must be set before the property is touched, or no event comes and the wait
    // below blocks.
    XSelectInput(t.display, t.clipboardOwner, PropertyChangeMask);
    unsigned char none = 0;
    // Appending zero bytes leaves the value as it was, yet the server still sends a
    // PropertyNotify, which carries its current time.
    XChangeProperty(t.display, t.clipboardOwner, t.atoms.netWmUserTime, XA_CARDINAL, 8, PropModeAppend, &none, 0);
    XEvent event;
    XWindowEvent(t.display, t.clipboardOwner, PropertyChangeMask, &event);
    return event.xproperty.time;
}

}  // namespace

XThread& connection() { return current; }

// Looks only among the calling thread's windows; an id from elsewhere, or of a window already
// gone, gives null.
driver::Surface* surfaceOf(XWindow id) {
    auto found = current.surfaces.find(id);
    return found == current.surfaces.end() ? nullptr : found->second;
}

// Packs 0xRRGGBB into the visual's own layout, as read from its masks. With 5-6-5 masks, 0xFF8040
// gives red 31, green 32 and blue 8, so the pixel is 0xFC08.
unsigned long pixelOf(const XThread& t, std::uint32_t rgb) {
    const Visual* v = t.visual;
    auto channel = [](unsigned value, unsigned long mask) -> unsigned long {
        // An empty mask has no set bit to end the search below.
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        int bits = 0;
        while ((mask >> (shift + bits)) & 1) ++bits;
        unsigned long scaled = bits >= 8 ? (static_cast<unsigned long>(value) << (bits - 8)) : (value >> (8 - bits));
        return (scaled << shift) & mask;
    };
    return channel((rgb >> 16) & 0xFF, v->red_mask) | channel((rgb >> 8) & 0xFF, v->green_mask) |
           channel(rgb & 0xFF, v->blue_mask);
}

// The length limit counts 32-bit units whatever the property's format. With remove set, the server
// deletes the property only if this read reached its end.
WindowProperty::WindowProperty(XThread& t, XWindow window, Atom property, long longs, Atom requested,
                               bool remove) {
    unsigned long after = 0;
    if (XGetWindowProperty(t.display, window, property, 0, longs, remove ? True : False, requested, &type, &format,
                           &count, &after, &data) != Success)
        data = nullptr;
}

WindowProperty::~WindowProperty() {
    if (data) XFree(data);
}

}  // namespace x11

namespace driver::onX11 {

bool open() {
    using namespace x11;
    static std::once_flag once;
    std::call_once(once, processSetup);
    XThread& t = connection();
    // Later calls return here; a failed open leaves the display null, so the next call tries
    // again.
    if (t.display) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "%s: cannot open display '%s'\n", program_invocation_short_name, name ? name : "");
        return false;
    }
    t.display = display;
    t.screen = DefaultScreen(display);
    t.root = RootWindow(display, t.screen);
    t.visual = DefaultVisual(display, t.screen);
    t.colormap = DefaultColormap(display, t.screen);
    t.depth = DefaultDepth(display, t.screen);
    internAtoms(t);
    t.windowManager = windowManagerRunning(t);
    // Needed before serverTime(), which provokes its event on this window.
    t.clipboardOwner = XCreateSimpleWindow(display, t.root, -10, -10, 1, 1, 0, 0, 0);
    t.lastUserTime = serverTime(t);
    int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    // Zero stands for a server without the keyboard extension.
    if (!XkbQueryExtension(display, &opcode, &t.xkbEventBase, &error, &major, &minor)) t.xkbEventBase = 0;
    XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    appearance::opened(t);
    accessibility::threadOpened(t);
    appearance::opening();
    return true;
}

void close() {
    using namespace x11;
    XThread& t = connection();
    if (!t.display) return;
    // Comes first, while the surfaces and the display still exist.
    accessibility::threadClosing(t);
    for (auto& entry : t.surfaces) {
        Surface* surface = entry.second;
        releaseCanvas(t, surface);
        // Input contexts go before the input methods they were made from, which are closed below.
        if (surface->inputContext) XDestroyIC(surface->inputContext);
        delete surface;
    }
    t.surfaces.clear();
    releaseScratchMask(t);
    for (::Cursor cursor : t.cursors)
        if (cursor) XFreeCursor(t.display, cursor);
    if (t.inputMethod) XCloseIM(t.inputMethod);
    if (t.localInputMethod) XCloseIM(t.localInputMethod);
    closeDisplayAndFonts(t);
    // Also nulls the display, so a second close() does nothing.
    t = XThread{};
}

void workArea(Rect* area) {
    using namespace x11;
    XThread& t = connection();
    *area = Rect{0, 0, 0, 0};
    if (!t.display) return;
    *area = Rect{0, 0, DisplayWidth(t.display, t.screen), DisplayHeight(t.display, t.screen)};
    const WindowProperty workarea(t, t.root, t.atoms.netWorkarea, 4, XA_CARDINAL);
    if (workarea.data && workarea.format == 32 && workarea.count >= 4) {
        // Xlib hands over format 32 items as longs, even where a long has 64 bits. The four are x,
        // y, width and height, so 0, 27, 1920, 1053 becomes the rectangle 0, 27, 1920, 1080.
        const long* v = workarea.items<long>();
        if (v[2] > 0 && v[3] > 0)
            *area = Rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                         static_cast<int>(v[1] + v[3])};
    }
}

int desktopScale() {
    using namespace x11;
    XThread& t = connection();
    if (!t.display) return 100;
    // Read afresh, not from Xlib's copy taken when the display was opened: a
    // change applies to the windows opened after it.
    double dpi = 96;
    const WindowProperty resources(t, t.root, XA_RESOURCE_MANAGER, 1 << 20, XA_STRING);
    if (resources.data && resources.format == 8) {
        std::string text(resources.items<char>(), resources.count);
        if (XrmDatabase db = XrmGetStringDatabase(text.c_str())) {
            char* kind = nullptr;
            XrmValue value{};
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &kind, &value) && value.addr) {
                double read = std::atof(value.addr);
                // Text that is no number reads as 0 and falls outside the range, which keeps 96.
                if (read >= 24 && read <= 960) dpi = read;
            }
            // The value points into the database, so it is parsed before this.
            XrmDestroyDatabase(db);
        }
    }
    // Rounds to the nearest quarter and never goes below 100: 110 dpi gives 4.58, then 5, so 125;
    // 72 dpi gives 75, raised to 100.
    return std::max(100, static_cast<int>(std::lround(dpi / 96 * 4)) * 25);
}

int unawareScale() { return desktopScale(); }

void beep() {
    x11::XThread& t = x11::connection();
    if (!t.display) return;
    XBell(t.display, 0);
    // Nothing here waits for a reply, so the request would otherwise sit in Xlib's buffer.
    XFlush(t.display);
}

// Wraps to 0 after about 49.7 days, so compare two readings by their signed difference, as the
// clipboard's wait does. The monotonic clock keeps changes of the system time out of it.
std::uint32_t milliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace driver::onX11
