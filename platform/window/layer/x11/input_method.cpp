// The input method: the desktop's (XMODIFIERS names a server, or Xlib's own
// compose tables), opened at the first key, and an input context per top-level
// window. What becomes of a key it takes is in keyboard.cpp.

#include "platform/window/layer/x11/keyboard.h"

#include <clocale>
#include <cstring>
#include <mutex>
#include <string>

namespace x11 {

namespace {

// The locale modifiers are one setting of the whole process: a thread opening
// the local input method must not race another opening the desktop's.
std::mutex inputMethodLock;

XIM openLocalInputMethod(XThread& t) {
    std::lock_guard lock(inputMethodLock);
    XSetLocaleModifiers("@im=none");
    XIM im = XOpenIM(t.display, nullptr, nullptr, nullptr);
    XSetLocaleModifiers("");
    return im;
}

}  // namespace

void createInputContext(XThread& t, driver::Surface* s) {
    if (s->inputContext || !t.inputMethodTried) return;
    // A password field composes with Xlib's local input method only, so that
    // no input-method server ever sees its keys.
    if (s->plainKeys && !t.localInputMethod) t.localInputMethod = openLocalInputMethod(t);
    XIM im = s->plainKeys ? t.localInputMethod : t.inputMethod;
    if (!im) return;
    s->inputContext = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                s->id, XNFocusWindow, s->id, nullptr);
    if (!s->inputContext) return;
    long filterMask = 0;
    XGetICValues(s->inputContext, XNFilterEvents, &filterMask, nullptr);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(t.display, s->id, &attributes))
        XSelectInput(t.display, s->id, attributes.your_event_mask | filterMask);
    if (s->hasFocus) XSetICFocus(s->inputContext);
}

void openInputMethod(XThread& t) {
    if (t.inputMethodTried) return;
    t.inputMethodTried = true;
    // Xlib's input method and Xutf8LookupString follow LC_CTYPE. Set here, at
    // the first key, because loading Xlib's locale tables slows the first window.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::setlocale(LC_CTYPE, "")) std::setlocale(LC_CTYPE, "C.UTF-8");
        XSetLocaleModifiers("");
    });
    {
        std::lock_guard lock(inputMethodLock);
        t.inputMethod = XOpenIM(t.display, nullptr, nullptr, nullptr);
        // Xlib runs its own input method for "@im=none", "@im=local" and no name at all; any
        // other name is a server's.
        const char* modifiers = XSetLocaleModifiers(nullptr);
        const char* name = modifiers ? std::strstr(modifiers, "@im=") : nullptr;
        std::string im = name ? std::string(name + 4, std::strcspn(name + 4, "@")) : std::string();
        t.inputMethodLocal = t.inputMethod && (im.empty() || im == "none" || im == "local");
    }
    for (auto& entry : t.surfaces)
        if (entry.second->top == entry.second) createInputContext(t, entry.second);
}

}  // namespace x11
