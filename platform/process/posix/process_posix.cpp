// The process backend for POSIX: installTerminationHandlers makes SIGTERM and
// SIGINT end the process, endProcess ends it with a status. Both go through
// _exit, never exit(): the receiver and keep-alive threads may still run, and
// exit() would run destructors and atexit handlers under them. The kernel
// closes the socket.
#include "platform/process/process.h"

#include <csignal>
#include <unistd.h>

namespace {

void endOnSignal(int) {
    _exit(0);  // async-signal-safe, unlike exit()
}

}  // namespace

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
