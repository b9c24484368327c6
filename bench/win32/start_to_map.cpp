// quendra-bench-wine-start RUNS TITLE-A -- CMD-A... ++ TITLE-B -- CMD-B...:
// process start to its window named TITLE mapped, for two programs started in
// turn within one run on the same display (the Windows build's first dialog
// and a minimal Win32 dialog, both under Wine). Unlike a managed X program, a
// Wine window without a window manager is override-redirect, so every map of
// a window with that name counts. Prints the medians and
// `windows dialog start ratio: X.XX`.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Program {
    std::string title;
    std::vector<char*> argv;
};

bool named(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    const bool same = XFetchName(display, window, &name) && name != nullptr && title == name;
    if (name != nullptr) XFree(name);
    return same;
}

// Starts the program and waits (30 s at most) for its window to map.
bool measure(Display* display, const Program& program, double* ms) {
    XSync(display, False);
    while (XPending(display)) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execvp(program.argv[0], program.argv.data());
        _exit(127);
    }
    if (pid < 0) return false;
    bool mapped = false;
    const auto deadline = start + std::chrono::seconds(30);
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) && !mapped) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) mapped = named(display, event.xmap.window, program.title);
            // A window named after it was mapped (Wine names it right after creation).
            if (event.type == CreateNotify) XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
            if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME) {
                XWindowAttributes a;
                mapped = XGetWindowAttributes(display, event.xproperty.window, &a) && a.map_state == IsViewable &&
                         named(display, event.xproperty.window, program.title);
            }
        }
        if (mapped) break;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 50);
    }
    const auto end = std::chrono::steady_clock::now();
    *ms = std::chrono::duration<double, std::milli>(end - start).count();
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Let Wine take the dead program's windows away before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return mapped;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s RUNS TITLE-A -- CMD-A... ++ TITLE-B -- CMD-B...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    Program programs[2];
    int which = 0;
    for (int i = 2; i < argc && which < 2; ++i) {
        if (std::strcmp(argv[i], "++") == 0) {
            programs[which].argv.push_back(nullptr);
            ++which;
        } else if (programs[which].title.empty()) {
            programs[which].title = argv[i];
            if (i + 1 < argc && std::strcmp(argv[i + 1], "--") == 0) ++i;
        } else {
            programs[which].argv.push_back(argv[i]);
        }
    }
    if (which < 2) programs[1].argv.push_back(nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: no display\n", argv[0]);
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::vector<double> a, b;
    double ms = 0;
    measure(display, programs[0], &ms);  // one warm-up each: page cache, Wine's first DLL loads
    measure(display, programs[1], &ms);
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < 2; ++p) {
            if (!measure(display, programs[p], &ms)) {
                std::fprintf(stderr, "%s: no window '%s'\n", argv[0], programs[p].title.c_str());
                return 1;
            }
            (p == 0 ? a : b).push_back(ms);
        }
    }
    std::printf("start to dialog mapped under Wine (median of %d): quendra-km.exe %.1f ms, minimal Win32 dialog %.1f ms\n",
                runs, median(a), median(b));
    std::printf("windows dialog start ratio: %.2f\n", median(a) / median(b));
    return 0;
}
