// quendra-bench-floor ADDRESS PORT [--input-method]: the least a key-forwarding
// X program can do - one window, and one 172-byte datagram per KeyPress - as
// the baseline of the key-to-datagram bench. With --input-method it opens the
// session's input method (XMODIFIERS) and an input context and passes every
// event through XFilterEvent, as any program must for the variable to matter;
// a key the server hands back is the one sent.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "tools/netns_guard/netns_guard.h"

int main(int argc, char** argv) {
    const bool inputMethod = argc == 4 && std::strcmp(argv[3], "--input-method") == 0;
    if (argc != 3 && !inputMethod) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT [--input-method]\n", argv[0]);
        return 2;
    }
    // It sends to ADDRESS, the bench's phone in another namespace.
    if (!requireNamedTestNamespace("quendra-bench-floor")) return 2;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) return 2;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    Display* display = XOpenDisplay(nullptr);
    if (fd < 0 || display == nullptr) return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 300, 0, 240, 64, 0, 0,
                                              WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window, "quendra-bench-floor");
    long mask = KeyPressMask | FocusChangeMask;
    XIC context = nullptr;
    if (inputMethod) {
        std::setlocale(LC_CTYPE, "");
        XSetLocaleModifiers("");
        XIM im = XOpenIM(display, nullptr, nullptr, nullptr);
        if (im == nullptr) return 1;
        context = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                            XNFocusWindow, window, nullptr);
        if (context == nullptr) return 1;
        long filtered = 0;
        XGetICValues(context, XNFilterEvents, &filtered, nullptr);
        mask |= filtered;
    }
    XSelectInput(display, window, mask);
    XMapWindow(display, window);
    unsigned char frame[172] = {0, 20, 0, 67, 0, 21, 0, 8, 1, 0};
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (XFilterEvent(&event, None)) continue;
        if (context && event.type == FocusIn) XSetICFocus(context);
        if (event.type != KeyPress) continue;
        frame[12] = 0;
        frame[13] = static_cast<unsigned char>(event.xkey.keycode);
        sendto(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}
