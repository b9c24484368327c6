// Top-level windows and controls as X windows, with the window-manager hints
// that give them a Win32 window's frame, owner, icon and size rules.

#include "platform/window/layer/x11/accessibility.h"
#include "platform/window/layer/codepage/codepage.h"
#include "platform/window/layer/x11/keyboard.h"
#include "platform/window/layer/x11/x11.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <mutex>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace x11 {
namespace {

// X refuses a zero size and wraps anything past 16 bits.
int clampSize(int v) { return std::clamp(v, 1, 32767); }
// What X sees of a logical size: an unaware window shows it at its scale.
int physical(const driver::Surface* s, int v) { return clampSize(s->unaware ? scaledBy(v, s->scale) : v); }
// Window positions travel in the X protocol as signed 16-bit numbers. Without the clamp an x of
// 40000 would wrap to -25536; here it becomes 32767.
int clampPosition(int v) { return std::clamp(v, -32768, 32767); }

// Bits for the first word of the Motif hints that createSurface writes: they say which of the
// following words, functions and decorations, the window manager should heed.
constexpr long motifFunctions = 1, motifDecorations = 2;
// Bit 1 is left out on purpose: in the Motif convention it means "all functions" and turns the
// other bits into exceptions. The same holds for the decoration bits below.
constexpr long functionResize = 2, functionMove = 4, functionMinimize = 8, functionMaximize = 16,
               functionClose = 32;
constexpr long decorBorder = 2, decorResize = 4, decorTitle = 8, decorMenu = 16, decorMinimize = 32,
               decorMaximize = 64;

// A null title is written as an empty one, so both name properties are replaced on each call. With
// instance and class both null WM_CLASS stays as it is, which setSurfaceTitle relies on to change
// the title alone.
void setNames(XThread& t, XWindow id, const char* title, const char* instance, const char* className) {
    std::string ansi = title ? title : "";
    // The title goes out twice: here as the raw ANSI bytes, then as UTF-8 in the newer property,
    // which window managers that know it prefer.
    XChangeProperty(t.display, id, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ansi.data()), static_cast<int>(ansi.size()));
    std::string utf8 = ansiToUtf8(ansi.data(), static_cast<int>(ansi.size()));
    XChangeProperty(t.display, id, t.atoms.netWmName, t.atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    if (instance || className) {
        // WM_CLASS is two NUL-terminated strings, instance then class.
        std::string value = instance ? instance : "";
        // Appended as a character, the NUL counts in value.size(). "Dialog" with class "App" gives
        // 7 + 4 = 11 bytes, both terminators included.
        value += '\0';
        value += className ? className : "";
        value += '\0';
        XChangeProperty(t.display, id, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
    }
}

// One identity for the whole program: a dock ties a window to the desktop
// entry by WM_CLASS (its StartupWMClass) and shows _NET_WM_ICON, so dialogs
// and boxes carry the class and icons of the program's first window (the
// main window, created hidden before any dialog), on every thread.
struct ProgramIdentity {
    // The class name is a copy, but the icons are borrowed pointers. programIdentity holds them
    // for the rest of the process, so the icons of the first window must stay alive as long as
    // dialogs may be created.
    std::string className;
    const Icon* largeIcon = nullptr;
    const Icon* smallIcon = nullptr;
};

// Guards programIdentity, since windows are created on more than one thread.
std::mutex identityLock;
ProgramIdentity programIdentity;

// Returns a copy, so the caller can go on using the identity after the lock is released.
ProgramIdentity identityFor(const driver::SurfaceSpec& wanted) {
    std::lock_guard lock(identityLock);
    // The first non-dialog window with a class name fills the slot. An empty name marks the slot
    // as free, so a window with no class name leaves it open for a later one.
    if (!wanted.dialog && programIdentity.className.empty() && wanted.className)
        programIdentity = ProgramIdentity{wanted.className, wanted.largeIcon, wanted.smallIcon};
    // A normal window keeps its own class and icons even when another window holds the program's
    // identity. So does a dialog created before that identity is known.
    if (!wanted.dialog || programIdentity.className.empty())
        return ProgramIdentity{wanted.className ? wanted.className : "", wanted.largeIcon, wanted.smallIcon};
    ProgramIdentity identity = programIdentity;
    // Icons are replaced as a pair: a dialog that brings just a small icon gets a null large one,
    // never its own small icon beside the program's large one.
    if (wanted.largeIcon || wanted.smallIcon) {
        identity.largeIcon = wanted.largeIcon;
        identity.smallIcon = wanted.smallIcon;
    }
    return identity;
}

// The process id that createSurface publishes means something only together with the host it
// belongs to. If the name can't be read, the property is simply not set.
void setClientMachine(XThread& t, XWindow id) {
    // The buffer starts zeroed and its last byte is withheld from gethostname, so a name that is
    // cut short still ends in a NUL.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return;
    char* list[] = {host};
    XTextProperty property{};
    if (!XStringListToTextProperty(list, 1, &property)) return;
    XSetWMClientMachine(t.display, id, &property);
    XFree(property.value);
}

// The desktop's cursor theme where there is one, else the core cursor font.
::Cursor cursorOf(XThread& t, driver::Cursor shape) {
    // Each shape is loaded once per connection and kept in t.cursors. The theme names are tried in
    // order, the second only if the first gave nothing, and every shape other than IBeam counts as
    // the arrow.
    int index = shape == driver::Cursor::IBeam ? 1 : 0;
    if (t.cursors[index]) return t.cursors[index];
    static const char* const themed[2][2] = {{"default", "left_ptr"}, {"text", "xterm"}};
    for (const char* name : themed[index])
        if (!t.cursors[index]) t.cursors[index] = XcursorLibraryLoadCursor(t.display, name);
    if (!t.cursors[index]) t.cursors[index] = XCreateFontCursor(t.display, index ? XC_xterm : XC_left_ptr);
    return t.cursors[index];
}

// The surfaces made before the first top level was shown get their cursors
// once its map is on its way.
void defineLaterCursors(XThread& t) {
    // Runs once per thread: the flag is cleared before the loop, and from then on createSurface
    // gives a window its cursor at creation.
    if (!t.cursorsLater) return;
    t.cursorsLater = false;
    for (auto& entry : t.surfaces) {
        driver::Surface* s = entry.second;
        if (!s->cursorPending) continue;
        s->cursorPending = false;
        XDefineCursor(t.display, s->id, cursorOf(t, s->cursor));
    }
    XFlush(t.display);
}

// XSetWMNormalHints replaces the whole property, so each call must state again every rule that is
// to hold. A call without position also withdraws the position hints set before.
void setSizeHints(XThread& t, const driver::Surface* s, bool position) {
    XSizeHints hints{};
    // Static gravity: a position names the client area's origin, the frame goes round it.
    hints.flags = PWinGravity;
    hints.win_gravity = StaticGravity;
    if (position) {
        // Many window managers ignore a position that only the program claims; USPosition presents
        // it as the user's choice, so it is kept.
        hints.flags |= PPosition | USPosition;
        hints.x = s->x;
        hints.y = s->y;
    }
    if (s->fixedSize) {
        hints.flags |= PMinSize | PMaxSize;
        // Equal minimum and maximum make the window unresizable. They must be in the same physical
        // pixels as the size given to X, or the manager would force a different size on an unaware
        // window.
        hints.min_width = hints.max_width = physical(s, s->width);
        hints.min_height = hints.max_height = physical(s, s->height);
    }
    XSetWMNormalHints(t.display, s->id, &hints);
}

// Each character of a row is one pixel, a lower-case hex digit that indexes the palette: 'b' gives
// 1 + 10 = 11. Any other character yields 0, whose zero alpha byte makes the pixel transparent.
// The palette must cover each digit the rows use.
std::uint32_t iconPixel(const IconImage& image, int x, int y) {
    char c = image.rows[y][x];
    int index = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    return index < 0 ? 0u : image.palette[index];
}

void setIcons(XThread& t, XWindow id, const Icon* large, const Icon* small) {
    // One image per size, largest first; a size both icons have comes from the
    // small icon, which Windows draws at small sizes.
    std::vector<const IconImage*> images;
    for (const Icon* icon : {small, large}) {
        if (!icon) continue;
        for (int i = 0; i < icon->imageCount; ++i) {
            const IconImage* image = &icon->images[i];
            bool known = false;
            for (const IconImage* other : images)
                known = known || (other->width == image->width && other->height == image->height);
            if (!known) images.push_back(image);
        }
    }
    // Only the width is compared; the stable sort keeps images of equal width in the order they
    // were collected, the small icon's first.
    std::stable_sort(images.begin(), images.end(),
                     [](const IconImage* a, const IconImage* b) { return a->width > b->width; });
    std::vector<long> data;  // format-32 properties travel as long, whatever its size
    for (const IconImage* image : images) {
        // Each image is its width, its height, then its ARGB pixels row by row, so a 16 x 16 image
        // takes 2 + 256 = 258 entries.
        data.push_back(image->width);
        data.push_back(image->height);
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) data.push_back(static_cast<long>(iconPixel(*image, x, y)));
    }
    if (!data.empty())
        XChangeProperty(t.display, id, t.atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));

    // The older WM_HINTS carry the icon as pixmaps, for window managers that don't read
    // _NET_WM_ICON. They are written even without an icon, because they also say that the window
    // takes keyboard focus and starts in the normal state.
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    const Icon* icon = large ? large : small;
    if (icon && icon->imageCount > 0) {
        const IconImage& image = icon->images[0];
        Pixmap pixmap = XCreatePixmap(t.display, id, static_cast<unsigned>(image.width),
                                      static_cast<unsigned>(image.height), static_cast<unsigned>(t.depth));
        Pixmap mask = XCreatePixmap(t.display, id, static_cast<unsigned>(image.width),
                                    static_cast<unsigned>(image.height), 1);
        // A graphics context works only with drawables of the depth it was made for, so the
        // one-bit mask needs its own.
        GC gc = XCreateGC(t.display, pixmap, 0, nullptr);
        GC maskGc = XCreateGC(t.display, mask, 0, nullptr);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                std::uint32_t argb = iconPixel(image, x, y);
                XSetForeground(t.display, gc, pixelOf(t, argb & 0xFFFFFF));
                XDrawPoint(t.display, pixmap, gc, x, y);
                // The mask has no partial transparency: alpha 0x80 and above is shown, 0x7F and
                // below is cut out.
                XSetForeground(t.display, maskGc, (argb >> 24) >= 0x80 ? 1 : 0);
                XDrawPoint(t.display, mask, maskGc, x, y);
            }
        // The pixmaps are kept: the hints pass their ids to the window manager, which reads them
        // after this function has returned.
        XFreeGC(t.display, gc);
        XFreeGC(t.display, maskGc);
        hints.flags |= IconPixmapHint | IconMaskHint;
        hints.icon_pixmap = pixmap;
        hints.icon_mask = mask;
    }
    XSetWMHints(t.display, id, &hints);
}

// Once a window is mapped its state belongs to the window manager, so a change is requested
// through a message to the root window. The substructure masks are what deliver it to the manager;
// the unused second state stays zero.
void sendState(XThread& t, const driver::Surface* s, bool add, Atom state) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = s->id;
    event.xclient.message_type = t.atoms.netWmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(state);
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(t.display, t.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Window managers compare this time with the last activity elsewhere to decide whether a new
// window may take the focus, so showSurface writes it before mapping.
void setUserTime(XThread& t, const driver::Surface* s) {
    long time = static_cast<long>(t.lastUserTime);
    XChangeProperty(t.display, s->id, t.atoms.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
}

// X answers with an error when the window isn't viewable yet. Callers therefore check mapped first
// and otherwise set focusPending, which surfaceMapped honours later.
void giveFocus(XThread& t, driver::Surface* top) {
    XSetInputFocus(t.display, top->id, RevertToParent, CurrentTime);
    top->focusPending = false;
}

}  // namespace

// Completes the focus that showSurface, requestForeground or focusSurface had to put off.
// giveFocus clears the flag, so a later map doesn't take the focus again.
void surfaceMapped(XThread& t, driver::Surface* s) {
    if (s->top == s && s->focusPending) giveFocus(t, s);
}

}  // namespace x11

namespace driver::onX11 {

using namespace x11;

// Creates the window unmapped; showSurface maps it. A control returns early with just its names,
// while a top level gets all its manager properties here, before the first map, when window
// managers read them. Returns null without a display.
Surface* createSurface(const SurfaceSpec& wanted) {
    XThread& t = connection();
    if (!t.display) return nullptr;
    Surface* s = new Surface{};
    s->window = wanted.window;
    s->parent = wanted.parent;
    // The logical size may be 0 and is stored so; only the size passed to X is raised to at least
    // 1 by physical().
    s->width = std::max(wanted.width, 0);
    s->height = std::max(wanted.height, 0);
    // CW_USEDEFAULT in x leaves a top level unplaced: no position hint is set and the window
    // manager chooses the spot. If only y has the default, y becomes 0.
    bool placed = wanted.parent || wanted.x != CW_USEDEFAULT;
    s->x = placed ? clampPosition(wanted.x) : 0;
    s->y = placed && wanted.y != CW_USEDEFAULT ? clampPosition(wanted.y) : 0;
    s->fixedSize = wanted.fixedSize;
    s->background = wanted.background;
    s->scale = wanted.parent ? wanted.parent->scale : std::max(wanted.scale, 100);
    s->unaware = wanted.parent ? wanted.parent->unaware : wanted.dpiUnaware;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixelOf(t, wanted.background);
    // Border and colormap are set explicitly because a window whose depth differs from its
    // parent's can't inherit them; X would refuse to create it.
    attributes.border_pixel = 0;
    // Keeps the existing pixels at the top left when the window is resized, where the default
    // would discard them.
    attributes.bit_gravity = NorthWestGravity;
    attributes.colormap = t.colormap;
    s->cursor = wanted.cursor;
    s->cursorPending = t.cursorsLater;
    // While the cursor is pending the CWCursor bit below is left out too, and defineLaterCursors
    // sets it after the first top level is mapped.
    if (!s->cursorPending) attributes.cursor = cursorOf(t, wanted.cursor);
    long pointer = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // Controls leave key events to their top level, which routes them to the focused control.
    attributes.event_mask = wanted.parent ? ExposureMask | StructureNotifyMask | pointer
                                        : ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask |
                                              KeyReleaseMask | PropertyChangeMask | pointer;
    XWindow parentId = wanted.parent ? wanted.parent->id : t.root;
    s->id = XCreateWindow(t.display, parentId, s->x, s->y, static_cast<unsigned>(physical(s, s->width)),
                          static_cast<unsigned>(physical(s, s->height)), 0, t.depth, InputOutput, t.visual,
                          CWBackPixel | CWBorderPixel | CWBitGravity | CWColormap | CWEventMask |
                              (s->cursorPending ? 0 : CWCursor),
                          &attributes);
    s->top = wanted.parent ? wanted.parent->top : s;
    t.surfaces[s->id] = s;
    if (wanted.parent) {
        setNames(t, s->id, wanted.title, wanted.instanceName, wanted.className);
        return s;
    }
    ProgramIdentity identity = identityFor(wanted);
    // The instance still names what the window is ("Dialog", "MessageBox"): tools tell them apart by it.
    setNames(t, s->id, wanted.title, wanted.instanceName, identity.className.c_str());
    setClientMachine(t, s->id);

    // Without this protocol a window manager closes the window by cutting the program's whole
    // connection; with it, a close arrives as a message.
    Atom protocols[] = {t.atoms.wmDeleteWindow};
    XSetWMProtocols(t.display, s->id, protocols, 1);
    setSizeHints(t, s, placed);
    setIcons(t, s->id, identity.largeIcon, identity.smallIcon);
    // The hint must name a top-level window, so an owner that is a control is resolved to its top.
    if (wanted.transientFor) XSetTransientForHint(t.display, s->id, wanted.transientFor->top->id);
    Atom type = wanted.dialog ? t.atoms.netWmWindowTypeDialog : t.atoms.netWmWindowTypeNormal;
    XChangeProperty(t.display, s->id, t.atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    // Before the first map the states may be written straight into the property; after it,
    // setTopmost goes through sendState instead.
    Atom states[2];
    int stateCount = 0;
    if (wanted.modal) states[stateCount++] = t.atoms.netWmStateModal;
    if (wanted.topmost) states[stateCount++] = t.atoms.netWmStateAbove;
    if (stateCount)
        XChangeProperty(t.display, s->id, t.atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), stateCount);
    // Starts from a movable window with border and title, and each option adds its function and
    // its decoration. A fixed-size dialog with only a close box ends with functions 4 + 32 = 36
    // and decorations 2 + 8 + 16 = 26.
    long motif[5] = {motifFunctions | motifDecorations, functionMove, decorBorder | decorTitle, 0, 0};
    if (!wanted.fixedSize) {
        motif[1] |= functionResize;
        motif[2] |= decorResize;
    }
    if (wanted.minimizeBox) {
        motif[1] |= functionMinimize;
        motif[2] |= decorMinimize;
    }
    // Maximizing is a resize, so a fixed-size window doesn't get it even when asked for.
    if (wanted.maximizeBox && !wanted.fixedSize) {
        motif[1] |= functionMaximize;
        motif[2] |= decorMaximize;
    }
    if (wanted.closeBox) {
        motif[1] |= functionClose;
        motif[2] |= decorMenu;
    }
    XChangeProperty(t.display, s->id, t.atoms.motifWmHints, t.atoms.motifWmHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
    long pid = static_cast<long>(getpid());
    XChangeProperty(t.display, s->id, t.atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    setUserTime(t, s);
    createInputContext(t, s);
    return s;
}

// The order matters: whatever hangs on the window goes before the window itself, and the surface
// is freed last because accessibility and the check of s->top still use it.
void destroySurface(Surface* s) {
    XThread& t = connection();
    if (!s || !t.display) return;
    // One surface only: the common layer destroys each control itself, in its own order.
    releaseCanvas(t, s);
    if (s->inputContext) XDestroyIC(s->inputContext);
    // A dialog closed from its password field: the field's plain key input ends here
    // (the common layer takes the focus off before it destroys the field).
    if (s->top == s && s->plainKeys) forgetKeys(t);
    t.surfaces.erase(s->id);
    XDestroyWindow(t.display, s->id);
    XFlush(t.display);
    accessibility::surfaceGone(s);
    if (s->top == s) accessibility::sync(t);
    delete s;
}

// A top level that isn't mapped yet can't take the focus, so activation is only noted in
// focusPending. One that is already mapped gets no new map event and is focused at once.
void showSurface(Surface* s, bool activate) {
    XThread& t = connection();
    if (!s || !t.display) return;
    s->wantMapped = true;
    if (s->top != s) {
        XMapWindow(t.display, s->id);
        return;
    }
    if (t.cursorsLater) appearance::beforeFirstMap(t);  // the thread's first top level to show
    if (s->iconic) {  // mapping or raising would restore it under most window managers
        defineLaterCursors(t);
        accessibility::windowShown();
        return;
    }
    setUserTime(t, s);
    if (activate) {
        XMapRaised(t.display, s->id);
        if (s->mapped) giveFocus(t, s);
        else s->focusPending = true;
    } else {
        XMapWindow(t.display, s->id);
    }
    // Sends the map request before the cursors are loaded, so the window needn't wait for the
    // theme's files.
    XFlush(t.display);
    defineLaterCursors(t);
    accessibility::windowShown();
}

void hideSurface(Surface* s) {
    XThread& t = connection();
    if (!s || !t.display) return;
    s->wantMapped = false;
    // Drops a focus still waiting for the map, so a window hidden before it appeared doesn't grab
    // the keyboard later.
    s->focusPending = false;
    // Withdrawing also notifies the window manager with a synthetic event, so it lets go of a
    // window that is iconified and thus already unmapped.
    if (s->top == s) XWithdrawWindow(t.display, s->id, t.screen);
    else XUnmapWindow(t.display, s->id);
    XSync(t.display, False);
    if (s->top == s) accessibility::sync(t);  // a closed dialog leaves the bus at once
}

void moveSurface(Surface* s, int x, int y) {
    XThread& t = connection();
    if (!s || !t.display) return;
    s->x = clampPosition(x);
    s->y = clampPosition(y);
    // Rewrites the hints with the new position, so a window moved before it is shown is placed
    // there by the manager. Size limits are restated in the same call.
    if (s->top == s) setSizeHints(t, s, true);
    XMoveWindow(t.display, s->id, s->x, s->y);
    XFlush(t.display);
}

void resizeSurface(Surface* s, int width, int height) {
    XThread& t = connection();
    if (!s || !t.display) return;
    s->width = std::max(width, 0);
    s->height = std::max(height, 0);
    // The WM refuses a size outside min..max: move the hints first.
    if (s->top == s && s->fixedSize) setSizeHints(t, s, false);
    XResizeWindow(t.display, s->id, static_cast<unsigned>(physical(s, s->width)),
                  static_cast<unsigned>(physical(s, s->height)));
    XFlush(t.display);
}

// An iconic window is left alone, and only a top level asks for the foreground; a control is just
// raised among its siblings.
void raiseSurface(Surface* s, bool activate) {
    XThread& t = connection();
    if (!s || !t.display || s->iconic) return;
    XRaiseWindow(t.display, s->id);
    if (activate && s->top == s) requestForeground(s);
    XFlush(t.display);
}

void setSurfaceTitle(Surface* s, const char* title) {
    XThread& t = connection();
    if (!s || !t.display) return;
    setNames(t, s->id, title, nullptr, nullptr);
    XFlush(t.display);
}

void setTopmost(Surface* s, bool topmost) {
    XThread& t = connection();
    if (!s || !t.display || s->top != s) return;
    // Only a running window manager can act on the message, and only for a mapped window.
    // Otherwise the property is written directly for the manager to read at the map, and a window
    // already on screen is raised once.
    if (s->mapped && t.windowManager) {
        sendState(t, s, topmost, t.atoms.netWmStateAbove);
    } else {
        XDeleteProperty(t.display, s->id, t.atoms.netWmState);
        if (topmost)
            XChangeProperty(t.display, s->id, t.atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&t.atoms.netWmStateAbove), 1);
        if (s->mapped) XRaiseWindow(t.display, s->id);
    }
    XFlush(t.display);
}

// With a window manager this is only a request, which it may decline by comparing the time of the
// last user input. Without one the window is raised and focused here, or its focus is left pending
// until it is mapped.
void requestForeground(Surface* s) {
    XThread& t = connection();
    if (!s || !t.display) return;
    Surface* top = s->top;
    if (top->iconic) return;
    if (t.windowManager) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = top->id;
        event.xclient.message_type = t.atoms.netActiveWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // from an application
        event.xclient.data.l[1] = static_cast<long>(t.lastUserTime);
        XSendEvent(t.display, t.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(t.display, top->id);
        if (top->mapped) giveFocus(t, top);
        else top->focusPending = true;
    }
    XFlush(t.display);
}

// X focus goes to the top level even when a control is passed, as controls don't receive key
// events themselves. Unlike requestForeground, this sets the focus directly and doesn't raise the
// window.
void focusSurface(Surface* s) {
    XThread& t = connection();
    if (!s || !t.display) return;
    Surface* top = s->top;
    if (top->hasFocus) return;
    if (top->mapped) giveFocus(t, top);
    else top->focusPending = true;
    XFlush(t.display);
}

bool isIconic(Surface* s) { return s && s->top->iconic; }

std::uintptr_t accessibleKey(Surface* s) { return s->id; }

// Only an unaware window is enlarged on its way to the screen; any other already works in physical
// pixels, hence 100.
int shownScale(Surface* s) { return s->unaware ? s->scale : 100; }

// Asks the server, because a window manager may have put the window inside a frame, and s->x and
// s->y needn't be screen coordinates then. They serve only as the fallback.
void surfaceOrigin(Surface* s, int* x, int* y) {
    XThread& t = connection();
    *x = *y = 0;
    if (!s || !t.display) return;
    XWindow child;
    if (!XTranslateCoordinates(t.display, s->id, t.root, 0, 0, x, y, &child)) {
        *x = s->x;
        *y = s->y;
    }
}

}  // namespace driver::onX11

namespace driver::onX11 {

// The setting belongs to the top level, which receives the keys for its controls. Asking for the
// mode already in force does nothing, so the input context isn't rebuilt needlessly.
void setPlainKeyInput(Surface* s, bool plain) {
    if (!s || s->top->plainKeys == plain) return;
    Surface* top = s->top;
    XThread& t = connection();
    // Destroyed, not just unfocused: the desktop's input context must hold no
    // filter on this window while the password is typed.
    if (plain) settlePendingKey(t);
    else forgetKeys(t);
    // The old context is gone and plainKeys holds the new mode before createInputContext runs, so
    // it starts from the new state.
    if (top->inputContext) XDestroyIC(top->inputContext);
    top->inputContext = nullptr;
    top->plainKeys = plain;
    createInputContext(t, top);
}

}  // namespace driver::onX11
