// The CLIPBOARD selection: we answer requests for what the common layer put
// there, and ask its owner for text with a bounded wait.

#include "platform/window/layer/codepage/codepage.h"
#include "platform/window/layer/x11/x11.h"
#include "platform/secure/secure.h"

#include <poll.h>

#include <vector>

namespace x11 {
namespace {

std::string utf8ToLatin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        unsigned long code = n == 2 ? ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) : 0x100;
        out += code < 0x100 && i + 1 < utf8.size() ? static_cast<char>(code) : '?';
        i += static_cast<size_t>(n);
    }
    return out;
}

void answer(XThread& t, const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Old clients leave the property out and mean the target's name.
    Atom property = request.property ? request.property : request.target;
    reply.property = property;
    if (request.selection != t.atoms.clipboard || request.owner != t.clipboardOwner) {
        reply.property = 0;
    } else if (request.target == t.atoms.targets) {
        Atom targets[] = {t.atoms.targets, t.atoms.utf8String, XA_STRING};
        XChangeProperty(t.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 3);
    } else if (request.target == t.atoms.utf8String) {
        XChangeProperty(t.display, request.requestor, property, t.atoms.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.clipboardText.data()),
                        static_cast<int>(t.clipboardText.size()));
    } else if (request.target == XA_STRING) {
        std::string latin1 = utf8ToLatin1(t.clipboardText);
        XChangeProperty(t.display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    } else {
        reply.property = 0;
    }
    XSendEvent(t.display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(t.display);
}

// Waits up to the deadline for our SelectionNotify, leaving other events queued.
bool waitForNotify(XThread& t, XEvent* event, std::uint32_t deadline) {
    for (;;) {
        if (XCheckTypedWindowEvent(t.display, t.clipboardOwner, SelectionNotify, event)) return true;
        // Another client may ask us for our own selection meanwhile.
        XEvent request;
        while (XCheckTypedEvent(t.display, SelectionRequest, &request)) answer(t, request.xselectionrequest);
        std::uint32_t now = driver::milliseconds();
        if (static_cast<std::int32_t>(deadline - now) <= 0) return false;
        pollfd fd{ConnectionNumber(t.display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(deadline - now));
    }
}

// Xlib copies a reply out of a buffer of xcb's and frees that unwiped. A
// second reply of the same size, of zeros, asked for at once, takes the same
// buffer (the allocator hands the chunk just freed back first) and the same
// place in the read queue.
void scrubReply(XThread& t, unsigned long count) {
    const std::vector<unsigned char> zeros(count, 0);
    XChangeProperty(t.display, t.clipboardOwner, t.atoms.clipboardProperty, XA_STRING, 8, PropModeReplace,
                    zeros.data(), static_cast<int>(count));
    Atom type;
    int format;
    unsigned long got, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(t.display, t.clipboardOwner, t.atoms.clipboardProperty, 0, 1 << 20, True,
                           AnyPropertyType, &type, &format, &got, &after, &data) == Success && data)
        XFree(data);
}

bool readProperty(XThread& t, Atom target, std::string* utf8) {
    XConvertSelection(t.display, t.atoms.clipboard, target, t.atoms.clipboardProperty, t.clipboardOwner,
                      t.lastUserTime);
    XFlush(t.display);
    XEvent event;
    if (!waitForNotify(t, &event, driver::milliseconds() + 1000)) return false;
    if (event.xselection.property == 0) return false;
    const WindowProperty reply(t, t.clipboardOwner, t.atoms.clipboardProperty, 1 << 20, AnyPropertyType, true);
    const bool ok = reply.data && reply.format == 8 && (reply.type == t.atoms.utf8String || reply.type == XA_STRING);
    if (ok) {
        std::string text(reply.items<char>(), reply.count);
        *utf8 = reply.type == XA_STRING ? latin1ToUtf8(text) : text;
        secureWipe(text.data(), text.size());
    }
    // What is pasted may be a password: no copy of ours outlives its use.
    if (reply.data && reply.format == 8) secureWipe(reply.data, reply.count);
    if (ok && reply.count > 0) scrubReply(t, reply.count);
    return ok;
}

}  // namespace

void clipboardEvent(XThread& t, XEvent& e) {
    if (e.type == SelectionRequest) {
        answer(t, e.xselectionrequest);
    } else if (e.type == SelectionClear && e.xselectionclear.selection == t.atoms.clipboard) {
        t.clipboardText.clear();
    }
}

}  // namespace x11

namespace driver::onX11 {

using namespace x11;

void setClipboardText(const std::string& ansiText) {
    XThread& t = connection();
    if (!t.display) return;
    t.clipboardText = ansiToUtf8(ansiText.data(), static_cast<int>(ansiText.size()));
    XSetSelectionOwner(t.display, t.atoms.clipboard, t.clipboardOwner, t.lastUserTime);
    XFlush(t.display);
}

bool getClipboardText(std::string* ansiText) {
    XThread& t = connection();
    if (!t.display) return false;
    XWindow owner = XGetSelectionOwner(t.display, t.atoms.clipboard);
    if (!owner) return false;
    std::string utf8;
    if (owner == t.clipboardOwner) {
        utf8 = t.clipboardText;
    } else if (!readProperty(t, t.atoms.utf8String, &utf8) && !readProperty(t, XA_STRING, &utf8)) {
        return false;
    }
    *ansiText = utf8ToAnsi(utf8.data(), static_cast<int>(utf8.size()));
    secureWipe(utf8.data(), utf8.size());
    return true;
}

}  // namespace driver::onX11
