// The X11 side of the key-to-datagram bench: windows found by title on the
// bench's private X server, the key pressed through XTest.
#include "bench/shell/key_latency.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

Window findByName(Display* display, Window root, const char* name) {
    Window parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &title) && title && std::strcmp(title, name) == 0 &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (title) XFree(title);
        if (!found) found = findByName(display, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

Window waitForWindow(Display* display, const char* name, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (Window w = findByName(display, DefaultRootWindow(display), name)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

class XTestKeys : public KeyInjector {
public:
    XTestKeys(Display* display, Window client, Window floor) : display_(display), windows_{client, floor} {
        leftKey_ = XKeysymToKeycode(display, XK_Left);
    }
    ~XTestKeys() override { XCloseDisplay(display_); }
    void focus(int which) override {
        XSetInputFocus(display_, windows_[which], RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    void left(bool down) override {
        XTestFakeKeyEvent(display_, leftKey_, down, CurrentTime);
        if (down) XFlush(display_);
        else XSync(display_, False);
    }
    const char* floorName() const override { return "Xlib floor"; }

private:
    Display* display_;
    Window windows_[2];
    KeyCode leftKey_;
};

}  // namespace

std::unique_ptr<KeyInjector> openInjector(const char* client, const char* floor) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "quendra-bench-keys: no display\n");
        return nullptr;
    }
    const Window clientWindow = waitForWindow(display, client, 30), floorWindow = waitForWindow(display, floor, 30);
    if (!clientWindow || !floorWindow) {
        std::fprintf(stderr, "quendra-bench-keys: windows not found\n");
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XTestKeys>(display, clientWindow, floorWindow);
}
