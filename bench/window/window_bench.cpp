// Process start to first window mapped, and memory once it is up: the
// client's first dialog against a minimal Xlib + Xft program, the two started
// in turn within one run on the same display. Memory is read two ways:
// resident (VmRSS, which counts the shared libraries' pages every desktop
// program shares), private (Private_Clean + Private_Dirty of smaps_rollup,
// what the program alone costs) and own (private, with the shared libraries'
// clean pages left out whether or not another process maps them just then:
// bench::ownKilobytes). Prints the medians and the ratios as
// `dialog start ratio: X.XX`, `dialog memory ratio: X.XX` (resident),
// `dialog private memory ratio: X.XX` and `dialog own memory ratio: X.XX`.
#include "bench/process_figures.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::median;

struct Sample {
    double startMs;
    long rssKb;
    long privateKb;
    long ownKb;
};

// Starts the program and waits (10 s at most) for a top-level window to map.
bool measure(Display* display, const char* program, Sample* sample) {
    while (XPending(display)) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return false;
    bool mapped = false;
    auto deadline = start + std::chrono::seconds(10);
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) mapped = true;
        }
        if (mapped) break;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 100);
    }
    auto end = std::chrono::steady_clock::now();
    if (mapped) {
        // Let it finish its first paint before reading its memory.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sample->startMs = std::chrono::duration<double, std::milli>(end - start).count();
        sample->rssKb = bench::kilobytes(pid, "status", {"VmRSS:"});
        sample->privateKb = bench::privateKilobytes(pid);
        sample->ownKb = bench::ownKilobytes(pid);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return mapped && sample->rssKb > 0 && sample->privateKb > 0 && sample->ownKb > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_bench DIALOG_PROGRAM BASELINE_PROGRAM [RUNS]\n");
        return 2;
    }
    int runs = argc > 3 ? std::atoi(argv[3]) : 15;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_bench: no display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::vector<double> dialogStart, baseStart;
    std::vector<long> dialogRss, baseRss, dialogPrivate, basePrivate, dialogOwn, baseOwn;
    // One warm-up each, so that neither pays for cold font caches alone.
    Sample s{};
    measure(display, argv[1], &s);
    measure(display, argv[2], &s);
    for (int i = 0; i < runs; ++i) {
        if (!measure(display, argv[1], &s)) {
            std::fprintf(stderr, "window_bench: %s showed no window\n", argv[1]);
            return 1;
        }
        dialogStart.push_back(s.startMs);
        dialogRss.push_back(s.rssKb);
        dialogPrivate.push_back(s.privateKb);
        dialogOwn.push_back(s.ownKb);
        if (!measure(display, argv[2], &s)) {
            std::fprintf(stderr, "window_bench: %s showed no window\n", argv[2]);
            return 1;
        }
        baseStart.push_back(s.startMs);
        baseRss.push_back(s.rssKb);
        basePrivate.push_back(s.privateKb);
        baseOwn.push_back(s.ownKb);
    }
    double ds = median(dialogStart), bs = median(baseStart);
    long dr = median(dialogRss), br = median(baseRss), dp = median(dialogPrivate), bp = median(basePrivate);
    long downKb = median(dialogOwn), bownKb = median(baseOwn);
    std::printf("start to mapped (median of %d): dialog %.2f ms, minimal Xlib+Xft %.2f ms\n", runs, ds, bs);
    std::printf("resident memory once up (median): dialog %ld KiB, minimal Xlib+Xft %ld KiB\n", dr, br);
    std::printf("private memory once up (median): dialog %ld KiB, minimal Xlib+Xft %ld KiB\n", dp, bp);
    std::printf("own memory once up (median): dialog %ld KiB, minimal Xlib+Xft %ld KiB\n", downKb, bownKb);
    std::printf("dialog start ratio: %.2f\n", ds / bs);
    std::printf("dialog memory ratio: %.2f\n", static_cast<double>(dr) / static_cast<double>(br));
    std::printf("dialog private memory ratio: %.2f\n", static_cast<double>(dp) / static_cast<double>(bp));
    std::printf("dialog own memory ratio: %.2f\n", static_cast<double>(downKb) / static_cast<double>(bownKb));
    return 0;
}
