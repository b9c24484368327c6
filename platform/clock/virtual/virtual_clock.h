// Virtual time for unit tests: the test side of platform/clock/clock.h, and
// of platform/thread/thread.h, whose threads it must count.
// A tick is one sleepTick(). Time moves only when every participating thread
// is waiting - the test's main thread plus every thread started through
// startThread - and none of them can go on; it then jumps to the earliest
// thing due (a sleeper's wake tick, a scripted datagram's due tick). When
// everyone waits and nothing is due, the process aborts with a message: a
// deadlocked test fails loudly and never hangs.
//
// Order within a tick is fixed: what a scripted receive has due at tick t is
// taken first; sleepers waking at t run one at a time, the main thread first,
// then started threads in start order. A reply due at t is therefore applied
// before a poll at t looks at the state.
//
// Threads started here are never joined: a test that starts one runs in its
// own process (ctest runs each discovered test on its own).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

constexpr std::uint64_t VirtualNever = UINT64_MAX;

// Ticks since the last reset.
std::uint64_t virtualNow();

// Back to tick 0 with no pending failures. Only while no started thread lives.
void virtualClockReset();

// tickCount() answers base + 100 * virtualNow(), wrapping at 32 bits.
void virtualClockSetTickBase(std::uint32_t milliseconds);

// The next startThread answers false without starting anything.
void virtualClockFailNextThreadStart();

// Threads started through startThread that have not ended yet.
int virtualLiveThreads();

// The calling thread waits until every other participant waits with nothing
// to do at the present tick; time does not move.
void virtualSettle();

// The main thread sleeps this many ticks (others run meanwhile).
void virtualAdvance(std::uint64_t ticks);

// The main thread sleeps tick by tick until done() holds (checked after each
// settle) or limit ticks have passed; answers done().
bool virtualRunUntil(const std::function<bool()>& done, std::uint64_t limit);

// ---- For other scripted backends (platform/net/scripted) -----------------------
// One mutex guards the clock and whatever the waits look at.
std::mutex& virtualClockMutex();

// With the clock mutex held: waits until ready() holds. due() answers the tick
// at which ready() will hold without anyone's action (VirtualNever if none);
// both are called with the mutex held.
void virtualWaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                       const std::function<std::uint64_t()>& due);

// With the clock mutex held: something a waiter looks at has changed.
void virtualNotifyLocked();

// With the clock mutex held: the present tick.
std::uint64_t virtualNowLocked();
