// quendra-x-dump: writes, raw, everything an X client could read from the
// display: every property of every window (root included, so the cut
// buffers too) and the contents of the PRIMARY, SECONDARY and CLIPBOARD
// selections. The secrets test pipes it into quendra-find-secret; raw bytes
// are written because a secret in a binary property would not show in the
// text that xprop prints.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

long windows = 0, properties = 0;

void writeBytes(const unsigned char* data, unsigned long items, int format) {
    // Xlib hands 32-bit items as longs; the wire had 4 bytes each.
    if (format == 32) {
        for (unsigned long i = 0; i < items; ++i) {
            unsigned long value = reinterpret_cast<const unsigned long*>(data)[i];
            unsigned char four[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                     static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
            std::fwrite(four, 1, 4, stdout);
        }
    } else {
        std::fwrite(data, static_cast<std::size_t>(format / 8), items, stdout);
    }
}

void dumpProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1L << 24, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
        return;
    char* name = XGetAtomName(display, property);
    std::printf("\nwindow 0x%lx %s: ", window, name != nullptr ? name : "?");
    if (name != nullptr) XFree(name);
    if (data != nullptr) {
        writeBytes(data, items, format);
        XFree(data);
    }
    ++properties;
}

void dumpTree(Display* display, Window window) {
    ++windows;
    int count = 0;
    if (Atom* atoms = XListProperties(display, window, &count)) {
        for (int i = 0; i < count; ++i) dumpProperty(display, window, atoms[i]);
        XFree(atoms);
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &n) == 0) return;
    for (unsigned int i = 0; i < n; ++i) dumpTree(display, children[i]);
    if (children != nullptr) XFree(children);
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // windows may go away while we walk

void dumpSelection(Display* display, Window own, const char* selectionName) {
    Atom selection = XInternAtom(display, selectionName, False);
    Window owner = XGetSelectionOwner(display, selection);
    std::printf("\nselection %s owner 0x%lx", selectionName, owner);
    if (owner == None) return;
    const char* targets[] = {"UTF8_STRING", "STRING", "TEXT"};
    Atom into = XInternAtom(display, "QUENDRA_X_DUMP", False);
    for (const char* targetName : targets) {
        Atom target = XInternAtom(display, targetName, False);
        XConvertSelection(display, selection, target, into, own, CurrentTime);
        XFlush(display);
        // Bounded wait: an owner that never answers must not hang the test.
        bool answered = false;
        for (int i = 0; i < 200 && !answered; ++i) {
            XEvent event;
            while (XCheckTypedWindowEvent(display, own, SelectionNotify, &event)) {
                answered = true;
                if (event.xselection.property != None) {
                    std::printf("\nselection %s as %s: ", selectionName, targetName);
                    dumpProperty(display, own, into);
                    XDeleteProperty(display, own, into);
                }
            }
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "quendra-x-dump: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(display);
    XGrabServer(display);  // one consistent picture of the tree
    dumpTree(display, root);
    XUngrabServer(display);
    Window own = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    for (const char* name : {"PRIMARY", "SECONDARY", "CLIPBOARD"}) dumpSelection(display, own, name);
    XDestroyWindow(display, own);
    XCloseDisplay(display);
    std::printf("\n");
    std::fprintf(stderr, "quendra-x-dump: %ld windows, %ld properties\n", windows, properties);
    return 0;
}
