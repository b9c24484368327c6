// The process backend for POSIX: installTerminationHandlers makes SIGTERM and
// SIGINT end the process, endProcess ends it with a status. Both go through
// _exit, never exit(): the receiver and keep-alive threads may still run, and
// exit() would run destructors and atexit handlers under them. The kernel
// closes the socket.
#include "platform/process/process.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void endOnSignal(int) {
    _exit(0);  // async-signal-safe, unlike exit()
}

}  // namespace

void protectProcess() {
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Also no core file where the system would still write one for an
    // undumpable process (suid_dumpable 2 with a file pattern).
    const rlimit none{0, 0};
    (void)setrlimit(RLIMIT_CORE, &none);
}

void installTerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void endProcess(int status) {
    _exit(status);
}
