// Each UI thread turns its shown windows into plain snapshots
// (accessible_tree.h) when it goes idle; the module loaded from here serves
// them on a thread of its own, so a reader never waits for a UI thread (the
// main thread may sit in the connection sequence for half a minute, a box may
// run on the receiver's thread). Actions come back through an eventfd that
// the driver's event wait polls.
#include "platform/window/layer/accessibility/readers.h"

#include "platform/window/layer/accessibility/module_loader.h"
#include "platform/window/layer/desktop/session_bus.h"
#include "platform/window/layer/driver.h"

#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace accessible::readers {
namespace {

Hub* hub = nullptr;  // set once, before any thread's channel exists; null: no bus

struct Local {
    Channel* channel = nullptr;
    std::unordered_map<const void*, std::string> drawn;  // ANSI, top levels only
    std::map<std::uintptr_t, std::vector<Node>> published;
    bool keyUntold = false;            // a key was dispatched since the last snapshot
    std::bitset<256> takenPresses;     // keycodes whose press a reader took: their release goes too
    std::bitset<256> namelessPresses;  // keycodes pressed in a password edit: their release is nameless too
};
// Made when the thread opens its connection with a bus about, gone when it
// closes. A pointer, so that a thread's first touch registers no destructor:
// that takes the dynamic loader's lock, which the settings portal's thread
// holds while it loads libdbus during the start.
thread_local Local* local = nullptr;

bool nonEmpty(const char* value) { return value && *value; }

// Where libatspi itself looks, in its order, but without ever asking libdbus
// for a session bus that is not there: that would autolaunch a daemon
// through dbus-launch and leave it running.
bool busReachable(const std::function<std::string()>& displayBus) {
    const char* off = std::getenv("NO_AT_BRIDGE");
    if (off && std::strcmp(off, "1") == 0) return false;
    if (nonEmpty(std::getenv("AT_SPI_BUS_ADDRESS"))) return true;
    // With a session bus the answer is yes whatever the display says (its
    // address is handed on only without one): no round trips to ask it. Only a
    // unix socket that answers is a bus (libdbus runs a program for an
    // "autolaunch:" entry and tries the entries in order), and libatspi is left
    // the answering ones alone.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!nonEmpty(session)) session = nullptr;
    if (session) {
        const std::string answering = session_bus::answeringUnixEntries(session);
        if (!answering.empty()) {
            if (answering != session) setenv("DBUS_SESSION_BUS_ADDRESS", answering.c_str(), 1);
            return true;
        }
    }
    if (std::string address = displayBus(); !address.empty()) {
        // Hand libatspi the address so it never falls back to the session bus.
        setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 0);
        return true;
    }
    // A session address named but with no answering unix socket: libdbus would
    // run a program for it ("autolaunch:"), so it is no bus.
    if (session) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string path = std::string(runtime) + "/bus";
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
    }
    return false;
}

void load(const std::function<std::string()>& displayBus) {
    if (!busReachable(displayBus)) return;
    hub = new Hub;  // lives as long as the process: the serving thread holds it
    hub->applicationName = program_invocation_short_name;
}

// The module loads on a thread of its own, which then serves the bus, started
// once the first window is on its way to the screen: the module's twenty-odd
// libraries hold the dynamic loader's lock for about 2 ms, which the first
// window would wait for (a thread's stack and TLS take that lock too, and
// libdbus, loading for the settings portal, holds it during the start). The
// module tells the windows already there again when its bridge starts
// listening.
void startServing() {
    std::thread([h = hub] {
        void* module = loadModule();
        auto serve = module ? reinterpret_cast<ServeFunction>(dlsym(module, serveSymbol)) : nullptr;
        if (serve) serve(h);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->abandoned = true;
        h->changed = nullptr;
        h->tops.clear();
    }).detach();
}

bool abandoned() {
    std::lock_guard<std::mutex> lock(hub->mutex);
    return hub->abandoned;
}

void publish(std::map<std::uintptr_t, std::vector<Node>>&& now) {
    void (*changed)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        for (auto& entry : local->published)
            if (!now.count(entry.first)) hub->tops.erase(entry.first);
        for (auto& entry : now) {
            auto inserted = hub->tops.try_emplace(entry.first);
            Top& top = inserted.first->second;
            if (inserted.second) {
                top.order = hub->nextOrder++;
                top.channel = local->channel;
            }
            top.nodes = entry.second;
            if (!hub->changed) continue;  // nothing serves yet: its first pass takes the latest
            if (top.unseen.size() == unseenLimit) top.unseen.clear();
            top.unseen.push_back(entry.second);
        }
        changed = hub->changed;
    }
    local->published = std::move(now);
    if (changed) changed();
}

// How long a key waits for a reader to say whether it takes it. Readers answer
// in milliseconds; one that hangs must not stall typing: after a wait runs out
// the key goes on as not taken, and until that key is answered the keys after
// it are told but not waited for.
constexpr auto readerWait = std::chrono::milliseconds(400);

constexpr unsigned voidSymbol = 0xFFFFFF;  // XK_VoidSymbol

}  // namespace

void threadOpened(const std::function<std::string()>& displayBus) {
    static std::once_flag once;
    std::call_once(once, [&displayBus] { load(displayBus); });
    if (!hub || local) return;
    local = new Local;
    local->channel = new Channel;
    local->channel->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void windowShown() {
    static std::once_flag serving;
    if (hub) std::call_once(serving, startServing);
}

void threadClosing() {
    if (!local) return;
    publish({});
    {
        // The module touches a channel only under the lock, and only through a top that names it.
        std::lock_guard<std::mutex> lock(hub->mutex);
        if (local->channel->wakeFd >= 0) ::close(local->channel->wakeFd);
        delete local->channel;
    }
    delete local;
    local = nullptr;
}

bool serving() { return local && !abandoned(); }

void sync(const std::vector<Shown>& shown) {
    if (!local) return;
    local->keyUntold = false;
    if (abandoned()) return;
    std::map<std::uintptr_t, std::vector<Node>> now;
    for (const Shown& s : shown) {
        auto drawn = local->drawn.find(s.surface);
        std::vector<Node> nodes;
        if (commonAccessibleSnapshot(s.window, s.focused, drawn != local->drawn.end() ? drawn->second : std::string(),
                                     nodes))
            now.emplace(s.key, std::move(nodes));
    }
    if (now != local->published) publish(std::move(now));
}

bool keyDispatched() {
    if (!local) return false;
    local->keyUntold = true;
    return true;
}

bool keyUntold() { return local && local->keyUntold; }

void textDrawn(const void* top, const char* ansi, int length) {
    if (local) local->drawn[top].assign(ansi, std::size_t(length));
}

void surfaceGone(const void* surface) {
    if (local) local->drawn.erase(surface);
}

bool offerKey(bool press, unsigned keycode, std::uint32_t time, bool plain, const std::function<void(Key&)>& describe) {
    if (!local) return false;
    unsigned code = keycode & 0xFF;
    auto key = std::make_shared<Key>();
    key->press = press;
    key->time = time;
    bool nameless = press ? plain : local->namelessPresses[code];
    local->namelessPresses[code] = press && nameless;
    // In a password edit a reader learns that a key was pressed, never which.
    if (nameless) key->keysym = voidSymbol;
    else describe(*key);
    // A release, and a repeat, go the way the first press went: a key a reader
    // took leaves no key down and no lock toggled.
    bool followsTaken = local->takenPresses[code];
    if (!press) local->takenPresses[code] = false;
    void (*wake)() = nullptr;
    KeyQueue& q = hub->keys;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.listening) return followsTaken;
        key->awaited = press && !followsTaken && !(q.late && !q.late->answered);
        q.waiting.push_back(key);
        wake = q.wake;
    }
    if (wake) wake();
    if (!key->awaited) return followsTaken;
    std::unique_lock<std::mutex> lock(q.mutex);
    if (!q.answered.wait_for(lock, readerWait, [&] { return key->answered; })) {
        q.late = key;
        return false;
    }
    if (key->taken) local->takenPresses[code] = true;
    return key->taken;
}

int wakeDescriptor() { return local ? local->channel->wakeFd : -1; }

std::vector<std::uintptr_t> clicksAsked() {
    std::vector<std::uintptr_t> clicks;
    if (!local) return clicks;
    std::uint64_t count;
    if (read(local->channel->wakeFd, &count, sizeof count) < 0 && errno == EAGAIN) return clicks;
    std::lock_guard<std::mutex> lock(hub->mutex);
    clicks.swap(local->channel->clicks);
    return clicks;
}

}  // namespace accessible::readers
