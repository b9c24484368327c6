// The event pump: one table from X event type to handler, each turning an X
// event into the report the common layer expects.

#include "platform/window/layer/x11/accessibility.h"
#include "platform/window/layer/x11/keyboard.h"
#include "platform/window/layer/x11/x11.h"

#include <X11/keysym.h>
#include <cerrno>
#include <poll.h>

namespace x11 {
namespace {

using driver::Surface;

bool readIconic(XThread& t, Surface* s) {
    {
        const WindowProperty state(t, s->id, t.atoms.wmState, 2, t.atoms.wmState);
        if (state.data && state.format == 32 && state.count >= 1 && state.items<long>()[0] == IconicState)
            return true;
    }
    const WindowProperty netState(t, s->id, t.atoms.netWmState, 32, XA_ATOM);
    if (!netState.data || netState.format != 32) return false;
    const Atom* atoms = netState.items<Atom>();
    for (unsigned long i = 0; i < netState.count; ++i)
        if (atoms[i] == t.atoms.netWmStateHidden) return true;
    return false;
}

// X sees at least 1 pixel where the common layer asked for 0: keep the 0. An
// unaware window's sizes go back by rounding, which gives back what was asked.
int logicalSize(const Surface* s, int reported, int logical) {
    if (reported == 1 && logical == 0) return 0;
    if (!s->unaware) return reported;
    return static_cast<int>((reported * 200L + s->scale) / (s->scale * 2L));
}

// Pointer positions of an unaware window in its 96-dpi pixels, rounded down,
// so that a position inside the window never maps outside its logical size.
int logicalPosition(const Surface* s, int v) {
    if (!s->unaware) return v;
    long scaled = static_cast<long>(v) * 100;
    return static_cast<int>(scaled >= 0 ? scaled / s->scale : -((-scaled + s->scale - 1) / s->scale));
}

void reportIconic(Surface* s, bool iconic) {
    if (s->iconic == iconic) return;
    s->iconic = iconic;
    commonConfigured(s->window, s->width, s->height, iconic);
}

bool onExpose(XThread&, XEvent& e) {
    Surface* s = surfaceOf(e.xexpose.window);
    if (!s) return false;
    const XExposeEvent& x = e.xexpose;
    commonExpose(s->window, Rect{x.x, x.y, x.x + x.width, x.y + x.height});
    return true;
}

bool onConfigure(XThread&, XEvent& e) {
    const XConfigureEvent& c = e.xconfigure;
    Surface* s = surfaceOf(c.window);
    if (!s || c.window != c.event) return false;
    int width = logicalSize(s, c.width, s->width), height = logicalSize(s, c.height, s->height);
    if (width == s->width && height == s->height) return false;
    s->width = width;
    s->height = height;
    commonConfigured(s->window, width, height, s->iconic);
    return true;
}

bool onMap(XThread& t, XEvent& e) {
    if (e.xmap.window != e.xmap.event) return false;
    Surface* s = surfaceOf(e.xmap.window);
    if (!s) return false;
    s->mapped = true;
    surfaceMapped(t, s);
    if (s->top == s && s->iconic) {
        reportIconic(s, false);
        return true;
    }
    return false;
}

bool onUnmap(XThread& t, XEvent& e) {
    if (e.xunmap.window != e.xunmap.event) return false;
    Surface* s = surfaceOf(e.xunmap.window);
    if (!s) return false;
    s->mapped = false;
    s->hasFocus = false;
    // Unmapped by someone else while we want it shown: the window manager iconified it.
    if (s->top == s && s->wantMapped) {
        reportIconic(s, t.windowManager ? true : readIconic(t, s));
        return s->iconic;
    }
    return false;
}

bool onProperty(XThread& t, XEvent& e) {
    const XPropertyEvent& p = e.xproperty;
    if (p.atom != t.atoms.wmState && p.atom != t.atoms.netWmState) return false;
    Surface* s = surfaceOf(p.window);
    if (!s || s->top != s) return false;
    bool iconic = readIconic(t, s);
    if (iconic == s->iconic) return false;
    reportIconic(s, iconic);
    return true;
}

bool onFocus(XThread& t, XEvent& e) {
    const XFocusChangeEvent& f = e.xfocus;
    // Pointer-root focus and moves inside our own window are not focus changes for us.
    if (f.detail == NotifyPointer || f.detail == NotifyInferior) return false;
    Surface* s = surfaceOf(f.window);
    if (!s || s->top != s) return false;
    bool gained = e.type == FocusIn;
    if (s->hasFocus == gained) return false;
    s->hasFocus = gained;
    if (s->inputContext) {
        if (gained) XSetICFocus(s->inputContext);
        else XUnsetICFocus(s->inputContext);
    }
    if (gained) keysHeldFromServer(t);
    commonFocus(s->window, gained);
    return true;
}

unsigned flagsOf(XThread& t, unsigned state) {
    ensureKeyboard(t);
    unsigned flags = 0;
    if (state & Button1Mask) flags |= MK_LBUTTON;
    if (state & Button2Mask) flags |= MK_MBUTTON;
    if (state & Button3Mask) flags |= MK_RBUTTON;
    if (state & ShiftMask) flags |= MK_SHIFT;
    // AltGr is Ctrl+Alt on Windows: a click with it held carries MK_CONTROL.
    if (state & (ControlMask | t.keyboard.levelThreeMask)) flags |= MK_CONTROL;
    return flags;
}

unsigned buttonFlag(unsigned button) {
    return button == Button1 ? MK_LBUTTON : button == Button2 ? MK_MBUTTON : button == Button3 ? MK_RBUTTON : 0;
}

// 1 left, 2 middle, 3 right: the X numbering and ours agree.
bool onButton(XThread& t, XEvent& e) {
    const XButtonEvent& b = e.xbutton;
    Surface* s = surfaceOf(b.window);
    if (!s) return false;
    t.lastUserTime = b.time;
    bool press = e.type == ButtonPress;
    if (b.button == Button4 || b.button == Button5) {
        if (!press) return false;
        commonPointerInput(s->window, PointerInput{PointerKind::Wheel, b.button == Button4 ? 1 : -1,
                                                   logicalPosition(s, b.x), logicalPosition(s, b.y),
                                                   flagsOf(t, b.state)});
        return true;
    }
    unsigned flag = buttonFlag(b.button);
    if (!flag) return false;
    // The implicit grab sends the release here even when the pointer left the
    // window: reported all the same, for the capture holder (common drops it otherwise).
    unsigned flags = press ? flagsOf(t, b.state) | flag : flagsOf(t, b.state) & ~flag;
    commonPointerInput(s->window, PointerInput{press ? PointerKind::Down : PointerKind::Up,
                                               static_cast<int>(b.button), logicalPosition(s, b.x),
                                               logicalPosition(s, b.y), flags});
    return true;
}

bool onMotion(XThread& t, XEvent& e) {
    const XMotionEvent& m = e.xmotion;
    Surface* s = surfaceOf(m.window);
    if (!s) return false;
    commonPointerInput(s->window, PointerInput{PointerKind::Move, 0, logicalPosition(s, m.x),
                                               logicalPosition(s, m.y), flagsOf(t, m.state)});
    return true;
}

bool onClientMessage(XThread& t, XEvent& e) {
    const XClientMessageEvent& c = e.xclient;
    if (c.message_type != t.atoms.wmProtocols || c.format != 32 ||
        static_cast<Atom>(c.data.l[0]) != t.atoms.wmDeleteWindow)
        return false;
    Surface* s = surfaceOf(c.window);
    if (!s) return false;
    commonCloseRequest(s->window);
    return true;
}

bool onSelection(XThread& t, XEvent& e) {
    clipboardEvent(t, e);
    return false;
}

bool onMapping(XThread& t, XEvent& e) {
    if (e.xmapping.request == MappingPointer) return false;
    XRefreshKeyboardMapping(&e.xmapping);
    if (t.keyboard.loaded) loadKeyboard(t);
    return false;
}

using Handler = bool (*)(XThread&, XEvent&);

// A screen reader hears of each key first, as the user pressed it (before the
// input method); one it takes for itself goes no further.
bool keyEvent(XThread& t, XEvent& e) {
    if (accessibility::keyForReaders(t, e.xkey)) return false;
    return keyArrived(t, e);
}

struct HandlerTable {
    Handler byType[LASTEvent] = {};
    HandlerTable() {
        byType[Expose] = onExpose;
        byType[ConfigureNotify] = onConfigure;
        byType[MapNotify] = onMap;
        byType[UnmapNotify] = onUnmap;
        byType[PropertyNotify] = onProperty;
        byType[FocusIn] = onFocus;
        byType[FocusOut] = onFocus;
        byType[ButtonPress] = onButton;
        byType[ButtonRelease] = onButton;
        byType[MotionNotify] = onMotion;
        byType[ClientMessage] = onClientMessage;
        byType[SelectionRequest] = onSelection;
        byType[SelectionClear] = onSelection;
        byType[MappingNotify] = onMapping;
        byType[KeyPress] = keyEvent;
        byType[KeyRelease] = keyEvent;
    }
};

const HandlerTable handlers;

}  // namespace

// The input method's traffic (on windows of its own) and its answers to the
// keys it holds: what may be read ahead of a queued event without reordering input.
Bool isInputMethodAnswer(Display*, XEvent* e, XPointer connection) {
    XThread& t = *reinterpret_cast<XThread*>(connection);
    if (e->type != KeyPress && e->type != KeyRelease) return !surfaceOf(e->xany.window);
    if (e->xkey.keycode == 0) return True;
    for (const XKeyEvent& taken : t.keyboard.inFlight)
        if (taken.keycode == e->xkey.keycode && taken.time == e->xkey.time && taken.type == e->xkey.type) return True;
    return False;
}

// Pointer and focus input waits for the keys before it: a server answers
// them within a round trip, and a click must not overtake the key typed first.
void awaitKeyAnswers(XThread& t) {
    constexpr int waitLimit = 500;  // ms
    int waited = 0;
    if (!t.keyboard.inFlight.empty()) XFlush(t.display);
    while (!t.keyboard.inFlight.empty()) {
        XEvent answer;
        if (XCheckIfEvent(t.display, &answer, isInputMethodAnswer, reinterpret_cast<XPointer>(&t))) {
            dispatchEvent(t, answer);
            continue;
        }
        if (waited >= waitLimit) break;
        pollfd connection{ConnectionNumber(t.display), POLLIN, 0};
        poll(&connection, 1, 10);
        waited += 10;
        XEventsQueued(t.display, QueuedAfterReading);
    }
    settlePendingKey(t);
}

bool dispatchEvent(XThread& t, XEvent& e) {
    // The input method sees every event first; keys go to it in keyArrived,
    // which reads the key from before and after. Its own traffic ends here.
    bool key = e.type == KeyPress || e.type == KeyRelease;
    if (!key && XFilterEvent(&e, 0)) return false;
    switch (e.type) {
    case ButtonPress: case ButtonRelease: case MotionNotify: case FocusIn: case FocusOut:
        awaitKeyAnswers(t);
        break;
    default:
        break;
    }
    if (t.xkbEventBase > 0 && e.type == t.xkbEventBase) {
        XkbEvent& xkb = reinterpret_cast<XkbEvent&>(e);
        if (xkb.any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb.map);
        if (t.keyboard.loaded) loadKeyboard(t);
        return false;
    }
    if (appearance::event(t, e)) return appearance::poll(t);
    if (e.type < 0 || e.type >= LASTEvent || !handlers.byType[e.type]) return false;
    return handlers.byType[e.type](t, e);
}

}  // namespace x11

namespace driver::onX11 {

// ms: only keys a server keeps without a word (a dead key still held) wait
// this long; generous, as a loaded server answers late.
constexpr int pendingKeyWait = 1000;

void pumpEvents(bool block) {
    x11::XThread& t = x11::connection();
    if (!t.display) return;
    bool reported = false;
    // The last key's messages are handled by now: a reader hears its change
    // apart from the next key's, however many keys came in together.
    x11::accessibility::syncAfterKey(t);
    for (;;) {
        while (XPending(t.display)) {
            XEvent event;
            XNextEvent(t.display, &event);
            bool posted = x11::dispatchEvent(t, event);
            reported |= posted;
            if (posted && event.type == KeyPress && x11::accessibility::keyDispatched()) return;
        }
        reported |= x11::accessibility::runRequests(t);
        reported |= x11::appearance::poll(t);
        if (!block || reported) return;
        // Idle: what a screen reader sees is brought up to date (it may read the server).
        x11::accessibility::sync(t);
        if (XPending(t.display)) continue;
        // One wait for the server and for actions a screen reader asked for. Keys
        // the input method took: a server answers within a round trip; when
        // nothing comes for a while, it kept them (a dead key) and they are reported now.
        bool keysWaiting = !t.keyboard.inFlight.empty();
        pollfd fds[3] = {{ConnectionNumber(t.display), POLLIN, 0}};
        nfds_t count = 1;
        for (int fd : {x11::accessibility::wakeDescriptor(), x11::appearance::descriptor()})
            if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
        int ready = poll(fds, count, keysWaiting ? pendingKeyWait : -1);
        if (ready == 0 && keysWaiting) {
            reported |= x11::settlePendingKey(t);
        } else if (ready < 0 && errno != EINTR) {
            XEvent event;  // cannot wait: let Xlib block (and end the program if the server is gone)
            XNextEvent(t.display, &event);
            reported |= x11::dispatchEvent(t, event);
        }
    }
}

}  // namespace driver::onX11
