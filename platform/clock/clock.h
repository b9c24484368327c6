// Time as the client sees it: the 100 ms tick sleep and the 32-bit
// millisecond tick count. Backends, chosen at link time: posix/ (the monotonic
// clock) and win32/ (Sleep, GetTickCount) for the program, virtual/ for unit
// tests on either build (time moves only when every participating thread
// waits; see virtual/virtual_clock.h). Thread start is platform/thread/.
#pragma once

#include <cstdint>

// One tick: sleeps 100 ms. Waiting in the client is always a count of these.
void sleepTick();

// Milliseconds since an arbitrary fixed start (the computer's start on the
// real backend), 32-bit and wrapping, like GetTickCount.
std::uint32_t tickCount();
