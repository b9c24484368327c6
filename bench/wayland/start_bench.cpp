// From exec to the first buffer attached and committed, and to the last one
// committed before the compositor's next configure (the window drawn whole:
// a program that commits part of its paint first commits the rest then), and
// private memory once up (Private_Clean + Private_Dirty of smaps_rollup), for
// a program and a baseline started in turn on the compositor of
// WAYLAND_DISPLAY. The commits are read from the program's own request log
// (WAYLAND_DEBUG on its stderr), so both programs pay for the log alike.
// Prints the medians and `dialog start ratio: X.XX` (drawn whole), `dialog
// private memory ratio: X.XX`.
#include "bench/process_figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::median;

using Clock = std::chrono::steady_clock;

struct Sample {
    double firstMs = 0, wholeMs = 0;
    long privateKb = -1;
};

// Reads the log until DEADLINE; committed() once a commit follows an attach
// of a buffer. Lines are split by hand: the log may end mid-line at a read.
class LogReader {
public:
    explicit LogReader(int fd, Clock::time_point start) : fd_(fd), start_(start) {}
    bool committed() const { return firstMs_ >= 0; }
    double firstMs() const { return firstMs_; }
    double wholeMs() const { return wholeMs_; }
    void readUntil(Clock::time_point deadline, bool stopAtCommit) {
        char chunk[8192];
        while (Clock::now() < deadline && !(stopAtCommit && committed())) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return;
            pending_.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = pending_.find('\n')) != std::string::npos) {
                line(pending_.substr(0, end));
                pending_.erase(0, end + 1);
            }
        }
    }

private:
    void line(const std::string& text) {
        // The compositor's configures: from the second on, what follows is no longer the first paint.
        if (text.find("-> ") == std::string::npos && text.find(".configure(") != std::string::npos &&
            text.find("xdg_surface@") != std::string::npos)
            ++configures_;
        if (text.find("-> wl_surface@") == std::string::npos) return;
        if (text.find(".attach(wl_buffer@") != std::string::npos) {
            attached_ = true;
        } else if (attached_ && text.find(".commit()") != std::string::npos) {
            attached_ = false;
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
            if (firstMs_ < 0) firstMs_ = ms;
            if (configures_ < 2) wholeMs_ = ms;
        }
    }
    int fd_;
    Clock::time_point start_;
    std::string pending_;
    bool attached_ = false;
    int configures_ = 0;
    double firstMs_ = -1, wholeMs_ = -1;
};

bool measure(const char* program, Sample* sample) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        setenv("WAYLAND_DEBUG", "1", 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    LogReader log(fds[0], start);
    log.readUntil(start + std::chrono::seconds(10), true);
    if (log.committed()) {
        // Its first paint done (the log kept drained meanwhile), then its memory.
        log.readUntil(Clock::now() + std::chrono::milliseconds(300), false);
        sample->firstMs = log.firstMs();
        sample->wholeMs = log.wholeMs();
        sample->privateKb = bench::privateKilobytes(pid);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return log.committed() && sample->privateKb > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_wayland_start PROGRAM BASELINE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    std::vector<double> first[2], whole[2];
    std::vector<long> memory[2];
    Sample s;
    measure(argv[1], &s);  // one warm-up each, for the font and shader caches
    measure(argv[2], &s);
    for (int i = 0; i < runs; ++i)
        for (int which = 0; which < 2; ++which) {
            if (!measure(argv[1 + which], &s)) {
                std::fprintf(stderr, "bench_wayland_start: %s committed no buffer\n", argv[1 + which]);
                return 1;
            }
            first[which].push_back(s.firstMs);
            whole[which].push_back(s.wholeMs);
            memory[which].push_back(s.privateKb);
        }
    double ds = median(whole[0]), bs = median(whole[1]);
    long dm = median(memory[0]), bm = median(memory[1]);
    std::printf("exec to first commit (median of %d): dialog %.2f ms, minimal wl_shm %.2f ms\n", runs, median(first[0]),
                median(first[1]));
    std::printf("exec to drawn whole (median of %d): dialog %.2f ms, minimal wl_shm %.2f ms\n", runs, ds, bs);
    std::printf("private memory once up (median): dialog %ld KiB, minimal wl_shm %ld KiB\n", dm, bm);
    std::printf("dialog start ratio: %.2f\n", ds / bs);
    std::printf("dialog private memory ratio: %.2f\n", static_cast<double>(dm) / static_cast<double>(bm));
    return 0;
}
