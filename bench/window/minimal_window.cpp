// The baseline: the least an Xlib + Xft program does to show one window with
// one line of text. The dialog benchmark measures the client against this.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    int screen = DefaultScreen(display);
    ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 285, 193, 0, 0, 0xC0C0C0);
    XSelectInput(display, window, ExposureMask);
    XftFont* font = XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, "sans", XFT_PIXEL_SIZE, XftTypeDouble,
                                11.0, nullptr);
    XftDraw* draw = XftDrawCreate(display, window, DefaultVisual(display, screen), DefaultColormap(display, screen));
    XftColor black;
    XftColorAllocName(display, DefaultVisual(display, screen), DefaultColormap(display, screen), "black", &black);
    XStoreName(display, window, "minimal");
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && font)
            XftDrawStringUtf8(draw, &black, font, 10, 20, reinterpret_cast<const FcChar8*>("One line of text"), 16);
    }
}
