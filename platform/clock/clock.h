// Time and threads as the client sees them: the 100 ms tick sleep, the 32-bit
// millisecond tick count and detached thread start. Backends, chosen at link
// time: real/ (monotonic clock, std::thread) and virtual/ (tests: time moves
// only when every participating thread waits; see virtual/virtual_clock.h).
#pragma once

#include <cstdint>

// One tick: sleeps 100 ms. Waiting in the client is always a count of these.
void sleepTick();

// Milliseconds since an arbitrary fixed start (the computer's start on the
// real backend), 32-bit and wrapping, like GetTickCount.
std::uint32_t tickCount();

// Starts body on a new detached thread. False when the thread cannot be
// created (the caller reports ThreadFailure). The thread is never joined:
// it may still run, or be blocked, when the process ends.
using ThreadBody = void (*)();
bool startThread(ThreadBody body);
