// The fuzz targets link the client state, whose warning box goes through the
// window layer; no window system is linked here, and no box is ever due.
#include "platform/window/window.h"

#include <cstdio>
#include <cstdlib>

int messageBox(WindowHandle, const char* text, const char*, unsigned) {
    std::fprintf(stderr, "unexpected message box: %s\n", text != nullptr ? text : "");
    std::abort();
}
