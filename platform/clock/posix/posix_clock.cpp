// Real time: a 100 ms sleep, a millisecond count from the monotonic clock
// (CLOCK_MONOTONIC counts from boot, as GetTickCount does).
#include "platform/clock/clock.h"

#include <chrono>
#include <thread>
#include <time.h>

void sleepTick() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

std::uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic wraps at 32 bits, like the Windows count (about 49.7 days).
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}
