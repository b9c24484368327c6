// quendra-clip-owner: holds the CLIPBOARD selection with the first line of a
// file, as a password manager would, so that a test can paste it. Answers
// TARGETS, UTF8_STRING and STRING; prints "owner" once it holds the
// selection; ends after SECONDS or when another client takes the selection.
// Usage: quendra-clip-owner FILE SECONDS   (DISPLAY set)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quendra-clip-owner FILE SECONDS\n");
        return 2;
    }
    std::string text;
    {
        std::ifstream in(argv[1]);
        // getline drops the newline, so the pasted text does not end in one.
        std::getline(in, text);
    }
    const int seconds = std::atoi(argv[2]);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "quendra-clip-owner: no display\n");
        return 1;
    }
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
               targets = XInternAtom(d, "TARGETS", False);
    // Never mapped: a selection needs a window as its owner, and requests arrive through it.
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    // XSetSelectionOwner reports no failure, so the server is asked who owns it now.
    if (XGetSelectionOwner(d, clipboard) != w) {
        std::fprintf(stderr, "quendra-clip-owner: could not take the clipboard\n");
        return 1;
    }
    std::printf("owner\n");
    // Output to a pipe is buffered; without the flush a waiting test would not see the line until
    // exit.
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // XNextEvent would block past the deadline, so it runs only when an event is queued.
        // Otherwise the poll waits at most 100 ms before the time is checked again.
        if (XPending(d) == 0) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 100);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionClear) break;
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        // Older clients may name no property; by convention the target's name then serves as one.
        reply.property = r.property != None ? r.property : r.target;
        if (r.target == targets) {
            // Xlib takes 32-bit format items as an array of long, which is what Atom matches, even
            // where long has 64 bits.
            const Atom list[] = {targets, utf8, XA_STRING};
            XChangeProperty(d, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 3);
        } else if (r.target == utf8 || r.target == XA_STRING) {
            XChangeProperty(d, r.requestor, reply.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        } else {
            // Tells the requestor that the target is refused, so it still gets an answer.
            reply.property = None;
        }
        // Sent after the property is written, because the requestor reads it on this event.
        XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
    }
    XCloseDisplay(d);
    return 0;
}
