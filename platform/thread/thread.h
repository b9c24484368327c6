// Thread start as the client sees it: detached threads, never joined; they
// may still run, or be blocked, when the process ends. Backends, chosen at
// link time: posix/ (std::thread) and win32/ (CreateThread) for the program;
// in unit tests the virtual clock (platform/clock/virtual/) starts them,
// because virtual time may move only while every thread it knows of waits.
#pragma once

#include <atomic>

// Starts body on a new detached thread. False when the thread cannot be
// created (the client reports ThreadFailure).
using ThreadBody = void (*)();
bool startThread(ThreadBody body);

// running := 1, then the thread starts. The flag is set before the thread
// exists: set after, the thread could look first, find 0 and end at once.
// The receiver and the keep-alive both start this way.
inline bool startRunningThread(std::atomic<int>& running, ThreadBody body) {
    running = 1;
    return startThread(body);
}
