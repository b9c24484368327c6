// The driver's side of screen-reader support. Each UI thread turns its shown
// windows into plain snapshots (accessible_tree.h) when it goes idle; the
// module loaded from here serves them on a thread of its own, so a reader
// never waits for a UI thread (the main thread may sit in the connection
// sequence for half a minute, a box may run on the receiver's thread).
// Actions come back through an eventfd that the event wait polls.
#include "platform/window/layer/x11/accessibility.h"

#include "platform/window/layer/accessibility/accessible_tree.h"
#include "platform/window/layer/accessibility/module_loader.h"
#include "platform/window/layer/desktop/session_bus.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <X11/keysym.h>

namespace x11::accessibility {
namespace {

using accessible::Node;


accessible::Hub* hub = nullptr;  // set once, before any thread's channel exists; null: no bus

struct Local {
    accessible::Channel* channel = nullptr;
    std::unordered_map<const driver::Surface*, std::string> drawn;  // ANSI, top-level windows only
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
bool busReachable(XThread& t) {
    const char* off = std::getenv("NO_AT_BRIDGE");
    if (off && std::strcmp(off, "1") == 0) return false;
    if (nonEmpty(std::getenv("AT_SPI_BUS_ADDRESS"))) return true;
    // With a session bus the answer is yes whatever the root window says (its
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
    Atom property = XInternAtom(t.display, "AT_SPI_BUS", True);
    if (property != 0) {
        const WindowProperty bus(t, t.root, property, 4096, XA_STRING);
        if (bus.data && bus.format == 8 && bus.count > 0) {
            // Hand libatspi the address so it never falls back to the session bus.
            std::string address(bus.items<char>(), bus.count);
            setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 0);
            return true;
        }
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

// The module loads on a thread of its own, which then serves the bus, started
// once the first window's map is on its way: the module's twenty-odd
// libraries hold the dynamic loader's lock for about 2 ms, which the first
// window would wait for (a thread's stack and TLS take that lock too, and
// libdbus, loading for the settings portal, holds it during the start). The
// module announces the windows that were already there when its bridge starts
// listening.
std::once_flag serving;

void startServing() {
    std::thread([h = hub] {
        void* module = accessible::loadModule();
        auto serve = module ? reinterpret_cast<accessible::ServeFunction>(dlsym(module, accessible::serveSymbol))
                            : nullptr;
        if (serve) serve(h);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->abandoned = true;
        h->changed = nullptr;
        h->tops.clear();
    }).detach();
}

void load(XThread& t) {
    if (!busReachable(t)) return;
    hub = new accessible::Hub;  // lives as long as the process: the serving thread holds it
    hub->applicationName = program_invocation_short_name;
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
            accessible::Top& top = inserted.first->second;
            if (inserted.second) {
                top.order = hub->nextOrder++;
                top.channel = local->channel;
            }
            top.nodes = entry.second;
            if (!hub->changed) continue;  // nothing serves yet: its first pass takes the latest
            if (top.unseen.size() == accessible::unseenLimit) top.unseen.clear();
            top.unseen.push_back(entry.second);
        }
        changed = hub->changed;
    }
    local->published = std::move(now);
    if (changed) changed();
}

}  // namespace

void threadOpened(XThread& t) {
    static std::once_flag once;
    std::call_once(once, [&t] { load(t); });
    if (!hub || local) return;
    local = new Local;
    local->channel = new accessible::Channel;
    local->channel->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void windowShown() {
    if (hub) std::call_once(serving, startServing);
}

void threadClosing(XThread&) {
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

void sync(XThread& t) {
    if (!local) return;
    local->keyUntold = false;
    if (abandoned()) return;
    std::map<std::uintptr_t, std::vector<Node>> now;
    for (auto& entry : t.surfaces) {
        const driver::Surface* s = entry.second;
        if (s->parent || !s->wantMapped) continue;
        auto drawn = local->drawn.find(s);
        std::vector<Node> nodes;
        if (commonAccessibleSnapshot(s->window, s->hasFocus, drawn != local->drawn.end() ? drawn->second : std::string(),
                                     nodes))
            now.emplace(s->id, std::move(nodes));
    }
    if (now != local->published) publish(std::move(now));
}

bool keyDispatched() {
    if (!local) return false;
    local->keyUntold = true;
    return true;
}

void syncAfterKey(XThread& t) {
    if (local && local->keyUntold) sync(t);
}

void surfaceGone(driver::Surface* surface) {
    if (local) local->drawn.erase(surface);
}

void textDrawn(const driver::Surface* surface, const char* ansi, int length) {
    if (local && !surface->parent) local->drawn[surface].assign(ansi, std::size_t(length));
}

namespace {

// How long a key waits for a reader to say whether it takes it. Readers answer
// in milliseconds; one that hangs must not stall typing: after a wait runs out
// the key goes on as not taken, and until that key is answered the keys after
// it are told but not waited for.
constexpr auto readerWait = std::chrono::milliseconds(400);

// A key the input method handed back, or answered late, was told already.
bool toldBefore(const XThread& t, const XKeyEvent& e) {
    auto same = [&](const XKeyEvent& o) {
        return o.keycode == e.keycode && o.time == e.time && o.type == e.type && o.window == e.window;
    };
    for (const XKeyEvent& taken : t.keyboard.inFlight)
        if (same(taken)) return true;
    for (const KeptKey& kept : t.keyboard.kept)
        if (same(kept.event)) return true;
    // Handed back so late that it left the ring: keys come in the order pressed,
    // so one older than the newest key reported was told with it.
    const Time newest = t.keyboard.newestReported;
    return t.inputMethod && !t.inputMethodLocal && e.time && newest &&
           static_cast<std::int32_t>(static_cast<std::uint32_t>(e.time - newest)) < 0;
}

}  // namespace

bool keyForReaders(XThread& t, const XKeyEvent& e) {
    if (!local || e.keycode == 0 || toldBefore(t, e)) return false;
    driver::Surface* s = surfaceOf(e.window);
    if (!s) return false;
    unsigned code = e.keycode & 0xFF;
    auto key = std::make_shared<accessible::Key>();
    key->press = e.type == KeyPress;
    key->time = std::uint32_t(e.time);
    bool nameless = key->press ? s->top->plainKeys : local->namelessPresses[code];
    local->namelessPresses[code] = key->press && nameless;
    if (nameless) {
        // In a password edit a reader learns that a key was pressed, never which.
        key->keysym = XK_VoidSymbol;
    } else {
        KeySym sym = NoSymbol;
        unsigned consumed = 0;
        XkbLookupKeySym(t.display, static_cast<KeyCode>(e.keycode), e.state, &consumed, &sym);
        key->keysym = unsigned(sym);
        key->keycode = e.keycode;
        key->state = e.state;
        key->text = keysymText(sym);
    }
    // A release, and a repeat, go the way the first press went: a key a reader
    // took leaves no key down and no lock toggled.
    bool followsTaken = local->takenPresses[code];
    if (!key->press) local->takenPresses[code] = false;
    void (*wake)() = nullptr;
    accessible::KeyQueue& q = hub->keys;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.listening) return followsTaken;
        key->awaited = key->press && !followsTaken && !(q.late && !q.late->answered);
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

bool runRequests(XThread&) {
    if (!local) return false;
    std::uint64_t count;
    if (read(local->channel->wakeFd, &count, sizeof count) < 0 && errno == EAGAIN) return false;
    std::vector<std::uintptr_t> clicks;
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        clicks.swap(local->channel->clicks);
    }
    bool posted = false;
    for (std::uintptr_t key : clicks) {
        // By X id, not by pointer: a window gone meanwhile is simply not found.
        if (driver::Surface* s = surfaceOf(static_cast<XWindow>(key))) posted |= commonAccessibleClick(s->window);
    }
    return posted;
}

}  // namespace x11::accessibility
