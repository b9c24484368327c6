// The X11 driver: Xlib + Xft behind driver.h, one X connection per thread.
// This header holds the per-thread state every file of the driver shares.
// Start reading at display.cpp (open, atoms), then events.cpp (the event table).
#pragma once

// X11 calls its window id `Window`, which is the common layer's window type
// here: the X headers see it renamed, and nothing below them uses the X name.
#define Window XWindow
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xft/Xft.h>
#include <X11/extensions/Xrender.h>
#undef Window

#include "platform/window/layer/driver.h"
#include "platform/window/layer/keys/keymap.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace x11 {

struct Atoms {
    Atom wmProtocols, wmDeleteWindow, wmState, wmChangeState;
    Atom netWmName, netWmWindowType, netWmWindowTypeDialog, netWmWindowTypeNormal;
    Atom netWmState, netWmStateModal, netWmStateAbove, netWmStateHidden;
    Atom netWmIcon, netWmUserTime, netWmPid, netActiveWindow, netWorkarea, netSupportingWmCheck;
    Atom motifWmHints, utf8String, clipboard, targets, clipboardProperty;
};

// What a keycode means to us: decided once per keymap from its level-0 keysym.
struct KeyCodeInfo {
    KeySym keysym;        // level 0
    int virtualKey;       // 0: the key produces no key message
    int scanCode;
    bool extended;
    unsigned char role;   // KeyRole
};


constexpr std::size_t maxInFlight = 32;

struct KeptKey {
    XKeyEvent event;
    bool answered;                    // its text came (a commit): a later commit is another key's
};

struct Keyboard {
    bool loaded;                      // read at the first key or focus, not before the first window
    KeyCodeInfo codes[256];
    unsigned char held[32];           // keycodes down, as we have seen them
    unsigned numLockMask, altMask, levelThreeMask;
    bool capsLockedBeforePress, numLockedBeforePress;
    Layout layout;                    // which positions the punctuation keys follow
    std::string pendingDead;          // UTF-8 accent of a dead key waiting for its letter
    // One report per physical press: key events the input method took wait
    // here, in order, until a server hands them back (same keycode, time and
    // type), commits a press's text, or answers a later one (these it kept).
    std::deque<XKeyEvent> inFlight;
    // Reported without their own answer (given up after the wait, kept, or
    // answered by a commit), should a server still hand them back: a ring,
    // oldest at nextKept. Larger than the in-flight limit, so a whole stalled
    // burst is still known when the server catches up.
    KeptKey kept[2 * maxInFlight];
    unsigned nextKept;
    Time newestReported;              // the X time of the latest key event reported as a key
};

// An open font of this connection: the face for a kind at one pixel size.
struct Font {
    driver::FontKind kind;
    int pixelSize;
    XftFont* font;
};

// A thread's X connection and what hangs off it: every thread that shows a
// window opens its own (a message box on the receiver thread among them).
struct XThread {
    Display* display = nullptr;
    int screen = 0;
    XWindow root = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    int depth = 0;
    Atoms atoms{};
    bool windowManager = false;       // an EWMH window manager is running
    XIM inputMethod = nullptr;        // the desktop's (XMODIFIERS): a server's, or Xlib's local one
    XIM localInputMethod = nullptr;   // Xlib's local one, for password fields
    bool inputMethodTried = false;    // opened at the first key: its compose tables are costly
    bool inputMethodLocal = false;    // inputMethod is Xlib's own: it answers a key within XFilterEvent
    XWindow clipboardOwner = 0;       // an unmapped window that holds CLIPBOARD
    std::string clipboardText;        // UTF-8, what we offer while we own CLIPBOARD
    std::unordered_map<XWindow, driver::Surface*> surfaces;
    Keyboard keyboard{};
    std::vector<Font> fonts;          // opened on first use, kept until the connection closes
    int dialogPoints = 8;             // the dialog font's size in points, as the template gave it
    ::Cursor cursors[2] = {};         // arrow, I-beam; loaded when first used
    bool cursorsLater = true;         // until the first top level is shown: its map does not wait for the theme
    Time lastUserTime = 0;
    int xkbEventBase = 0;             // keymap changes arrive as this event type
    Atom xsettingsSelection = 0, xsettingsSettings = 0, managerAtom = 0;
    XWindow xsettingsOwner = 0;       // the XSETTINGS manager's window, watched for changes
    int reportedScheme = 0;           // the colour scheme this thread's windows were told of
    // The shapes' coverage masks go through one A8 pixmap of the connection.
    Pixmap mask = 0;
    Picture maskPicture = 0;
    GC maskGc = nullptr;
    int maskWidth = 0, maskHeight = 0;
    std::vector<char> maskData;
};

XThread& connection();  // this thread's connection (display null when closed)
driver::Surface* surfaceOf(XWindow id);
unsigned long pixelOf(const XThread& t, std::uint32_t rgb);

// One window property, read from offset 0 (at most `longs` 32-bit units) and
// freed with this object. `data` is null when the read failed or the window
// has no such property, or none of `requested` type (AnyPropertyType: any).
// `remove` deletes the property once read, as XGetWindowProperty's delete does.
struct WindowProperty {
    WindowProperty(XThread& t, XWindow window, Atom property, long longs, Atom requested, bool remove = false);
    ~WindowProperty();
    WindowProperty(const WindowProperty&) = delete;
    WindowProperty& operator=(const WindowProperty&) = delete;

    template <typename T>
    const T* items() const { return reinterpret_cast<const T*>(data); }

    Atom type = 0;
    int format = 0;  // 8, 16 or 32 (32-bit items arrive as longs)
    unsigned long count = 0;
    unsigned char* data = nullptr;
};

// events.cpp
bool dispatchEvent(XThread& t, XEvent& event);  // true when it reported something

// surfaces.cpp
void surfaceMapped(XThread& t, driver::Surface* surface);
void surfaceDestroyedByServer(XThread& t, XWindow id);

// text.cpp: every call into Xft, each behind one lock for the whole process
// (Xft keeps unlocked state per display and shares faces between displays,
// which XInitThreads does not cover; ThreadSanitizer cannot see inside it).
void closeDisplayAndFonts(XThread& t);         // XCloseDisplay runs Xft's own close hook
void bindTextDrawing(XThread& t, driver::Surface* surface);    // to the surface's current back pixmap
void releaseTextDrawing(XThread& t, driver::Surface* surface);

// drawing.cpp
void releaseCanvas(XThread& t, driver::Surface* surface);
// XCloseDisplay frees the server's side only: Xlib's own record of the GC stays allocated.
void releaseScratchMask(XThread& t);
int scaledBy(int value, int percent);         // rounded, as Windows' MulDiv

// appearance.cpp: the desktop's colour scheme (portal, XSETTINGS, GTK_THEME)
namespace appearance {
void opening();                                  // once the first connection is up: asks the portal
void opened(XThread& t);                      // watches the XSETTINGS manager
void beforeFirstMap(XThread& t);              // takes the portal's first answer (waits the first time)
bool event(XThread& t, const XEvent& event);  // true: an XSETTINGS event, taken
int descriptor();                                // the portal's socket when this thread reads it, or -1
bool poll(XThread& t);                        // takes the portal's signals; true when it reported a change
}  // namespace appearance

// clipboard.cpp
void clipboardEvent(XThread& t, XEvent& event);

}  // namespace x11

namespace driver {

// The X side of a common-layer window.
struct Surface {
    Window* window;
    Surface* parent;
    Surface* top;                 // the top-level window this one lives in (itself for a top level)
    XWindow id;
    int width, height;            // logical size (may be 0; X sees at least 1, times scale if unaware)
    int x, y;
    bool fixedSize;
    bool mapped;                  // MapNotify seen, no UnmapNotify since
    bool wantMapped;              // showSurface called, hideSurface not
    bool iconic;
    bool focusPending;            // focus asked for before MapNotify
    bool hasFocus;                // top level: X focus is inside it
    bool plainKeys;               // password field focused: the local input method only
    bool cursorPending;           // created before the cursors were loaded: defined once shown
    driver::Cursor cursor;        // the class cursor it shows
    XIC inputContext;
    int scale;                    // percent (SurfaceSpec::scale)
    bool unaware;                 // sizes, drawing and pointer in 96-dpi pixels, shown at scale
    Pixmap back;                  // drawing buffer, kept across paints
    int backWidth, backHeight;
    XftDraw* draw;
    std::uint32_t background;
};

}  // namespace driver

namespace driver {

// A paint in progress on one surface's back pixmap.
struct Canvas {
    x11::XThread* thread;
    Surface* surface;
    GC gc;
    Picture picture = 0;          // the back pixmap for XRender, made at the first shape
    Picture source = 0;           // a solid fill in sourceRgb, for the shapes
    std::uint32_t sourceRgb = 0;
};

}  // namespace driver
