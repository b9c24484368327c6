// Virtual time: one mutex, one condition variable and a list of waiters.
//
// Determinism: at each tick, everything a scripted receive has due is taken
// first; only when every participant waits again does a sleeper whose tick
// has come wake, one at a time, the main thread first and then the started
// threads in the order they were started. So a reply due at tick t is always
// applied before a poll at tick t looks, and sleepers never overlap. Time
// moves only from inside a wait, when every participant waits and none can
// run; it jumps to the earliest wake or due tick.
#include "platform/clock/virtual/virtual_clock.h"

#include "platform/clock/clock.h"
#include "platform/thread/thread.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace {

enum class Kind { Sleep, Receive, Settle };

struct Waiter {
    Kind kind;
    int rank;                                          // 0 main, then 1, 2, ... in start order
    std::uint64_t wake;                                // Sleep
    const std::function<bool()>* ready;                // Receive
    const std::function<std::uint64_t()>* due;         // Receive
};

// A runaway test (a wait that time alone keeps satisfying forever) stops here:
// 10^6 ticks are more than a day of virtual time.
constexpr std::uint64_t RunawayLimit = 1000000;

// Never destroyed: detached threads may still wait on these at exit.
struct Clock {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t now = 0;
    std::uint32_t tickBase = 0;
    int participants = 1;  // the test's main thread
    int liveThreads = 0;
    int nextRank = 1;
    bool failNextThreadStart = false;
    std::vector<Waiter*> waiters;
};

Clock& theClock() {
    static Clock* instance = new Clock;
    return *instance;
}

thread_local int currentRank = 0;

[[noreturn]] void failLoudly(const char* what, std::uint64_t now) {
    std::fprintf(stderr, "virtual clock: %s at tick %llu\n", what, static_cast<unsigned long long>(now));
    std::fflush(stderr);
    std::abort();
}

// All of the following with the mutex held.

bool receiveReady(const Waiter& w) { return w.kind == Kind::Receive && (*w.ready)(); }

// Every participant waits and no receive has anything due.
bool quiescent(const Clock& c) {
    if (static_cast<int>(c.waiters.size()) < c.participants) return false;
    for (const Waiter* w : c.waiters)
        if (receiveReady(*w)) return false;
    return true;
}

bool sleeperDue(const Clock& c, const Waiter& w) { return w.kind == Kind::Sleep && w.wake <= c.now; }

bool canRun(const Clock& c, const Waiter& self) {
    switch (self.kind) {
        case Kind::Receive:
            return receiveReady(self);
        case Kind::Sleep:
            if (!sleeperDue(c, self) || !quiescent(c)) return false;
            for (const Waiter* w : c.waiters)
                if (w != &self && sleeperDue(c, *w) && w->rank < self.rank) return false;
            return true;
        case Kind::Settle:
            if (!quiescent(c)) return false;
            for (const Waiter* w : c.waiters)
                if (sleeperDue(c, *w)) return false;
            return true;
    }
    return false;
}

void advanceIfStuck(Clock& c) {
    if (static_cast<int>(c.waiters.size()) < c.participants) return;
    std::uint64_t next = VirtualNever;
    for (const Waiter* w : c.waiters) {
        if (canRun(c, *w)) return;
        std::uint64_t d = VirtualNever;
        if (w->kind == Kind::Sleep) d = w->wake;
        if (w->kind == Kind::Receive) d = (*w->due)();
        if (d < next) next = d;
    }
    if (next == VirtualNever) failLoudly("deadlock: every thread waits and nothing is due", c.now);
    if (next <= c.now) failLoudly("stuck: something is due but nobody can run", c.now);
    if (next > RunawayLimit) failLoudly("runaway: time passed the limit", c.now);
    c.now = next;
    c.changed.notify_all();
}

void wait(std::unique_lock<std::mutex>& lock, Waiter& self) {
    Clock& c = theClock();
    c.waiters.push_back(&self);
    c.changed.notify_all();  // others may be waiting for this thread to wait
    while (!canRun(c, self)) {
        advanceIfStuck(c);
        if (canRun(c, self)) break;
        c.changed.wait(lock);
    }
    std::erase(c.waiters, &self);
}

void sleepUntil(std::uint64_t wake) {
    std::unique_lock<std::mutex> lock(theClock().mutex);
    Waiter self{Kind::Sleep, currentRank, wake, nullptr, nullptr};
    wait(lock, self);
}

void threadMain(ThreadBody body, int rank) {
    currentRank = rank;
    body();
    Clock& c = theClock();
    std::lock_guard<std::mutex> lock(c.mutex);
    --c.participants;
    --c.liveThreads;
    c.changed.notify_all();
}

}  // namespace

std::mutex& virtualClockMutex() { return theClock().mutex; }

void virtualWaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                       const std::function<std::uint64_t()>& due) {
    Waiter self{Kind::Receive, currentRank, 0, &ready, &due};
    wait(lock, self);
}

void virtualNotifyLocked() { theClock().changed.notify_all(); }

std::uint64_t virtualNowLocked() { return theClock().now; }

std::uint64_t virtualNow() {
    std::lock_guard<std::mutex> lock(theClock().mutex);
    return theClock().now;
}

void virtualClockReset() {
    Clock& c = theClock();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.liveThreads != 0) failLoudly("reset while started threads live (run each such test in its own process)", c.now);
    c.now = 0;
    c.tickBase = 0;
    c.nextRank = 1;
    c.failNextThreadStart = false;
}

void virtualClockSetTickBase(std::uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(theClock().mutex);
    theClock().tickBase = milliseconds;
}

void virtualClockFailNextThreadStart() {
    std::lock_guard<std::mutex> lock(theClock().mutex);
    theClock().failNextThreadStart = true;
}

int virtualLiveThreads() {
    std::lock_guard<std::mutex> lock(theClock().mutex);
    return theClock().liveThreads;
}

void virtualSettle() {
    std::unique_lock<std::mutex> lock(theClock().mutex);
    Waiter self{Kind::Settle, currentRank, 0, nullptr, nullptr};
    wait(lock, self);
}

void virtualAdvance(std::uint64_t ticks) {
    std::uint64_t wake;
    {
        std::lock_guard<std::mutex> lock(theClock().mutex);
        wake = theClock().now + ticks;
    }
    sleepUntil(wake);
}

bool virtualRunUntil(const std::function<bool()>& done, std::uint64_t limit) {
    for (std::uint64_t i = 0; i < limit; ++i) {
        virtualSettle();
        if (done()) return true;
        virtualAdvance(1);
    }
    virtualSettle();
    return done();
}

// ---- platform/clock/clock.h ----------------------------------------------------------

void sleepTick() { virtualAdvance(1); }

std::uint32_t tickCount() {
    Clock& c = theClock();
    std::lock_guard<std::mutex> lock(c.mutex);
    return static_cast<std::uint32_t>(c.tickBase + static_cast<std::uint32_t>(c.now * 100u));
}

// ---- platform/thread/thread.h ---------------------------------------------------------

bool startThread(ThreadBody body) {
    Clock& c = theClock();
    int rank;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.failNextThreadStart) {
            c.failNextThreadStart = false;
            return false;
        }
        // Counted before the thread exists, so time cannot move before it first waits.
        ++c.participants;
        ++c.liveThreads;
        rank = c.nextRank++;
    }
    try {
        std::thread(threadMain, body, rank).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(c.mutex);
        --c.participants;
        --c.liveThreads;
        c.changed.notify_all();
        return false;
    }
    return true;
}
