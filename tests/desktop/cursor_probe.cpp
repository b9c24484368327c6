// cursor_probe: prints the name of the cursor the server shows now (XFixes),
// or "unnamed" for one without a name (a core font cursor).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) return 1;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return 1;
    std::printf("%s\n", image->name && *image->name ? image->name : "unnamed");
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
