// The settings portal's thread. libdbus is opened with dlopen: a desktop
// without it (or without a bus) pays nothing but this file, and the headers
// give only its types. libdbus connects and authenticates with blocking
// calls, so the only bound on the start is that the caller stops waiting
// (awaitFirst); this thread may stay blocked as long as the bus likes.
//
// The portal's word counts only from the portal: a SettingChanged from its
// current unique owner (the one that answered Read, or the new owner the bus
// announced), never from another client that sends one straight to us.

#include "platform/window/layer/desktop/portal_settings.h"
#include "platform/window/layer/desktop/session_bus.h"

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>

namespace portal_settings {
namespace {

constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
// On this thread only: an answer later than the first wait still counts, as a change.
constexpr int readTimeoutMs = 10000;

#define PORTAL_DBUS_FUNCTIONS(X)                                                                      \
    X(dbus_threads_init_default) X(dbus_error_init) X(dbus_error_is_set) X(dbus_error_free)          \
    X(dbus_connection_open_private) X(dbus_connection_set_exit_on_disconnect) X(dbus_bus_register)   \
    X(dbus_bus_add_match) X(dbus_connection_close) X(dbus_connection_unref)                          \
    X(dbus_connection_read_write) X(dbus_connection_pop_message) X(dbus_connection_send_with_reply) \
    X(dbus_pending_call_block) X(dbus_pending_call_steal_reply) X(dbus_pending_call_unref)           \
    X(dbus_message_new_method_call) X(dbus_message_set_auto_start) X(dbus_message_append_args)       \
    X(dbus_message_unref) X(dbus_message_get_type) X(dbus_message_get_sender)                        \
    X(dbus_message_is_signal) X(dbus_message_get_path) X(dbus_message_iter_init)                     \
    X(dbus_message_iter_get_arg_type) X(dbus_message_iter_get_basic) X(dbus_message_iter_recurse)    \
    X(dbus_message_iter_next)

struct Dbus {
#define PORTAL_DBUS_POINTER(name) decltype(&::name) name = nullptr;
    PORTAL_DBUS_FUNCTIONS(PORTAL_DBUS_POINTER)
#undef PORTAL_DBUS_POINTER
};

// Only the bus thread (one per process) calls this.
const Dbus* library() {
    void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* d = new Dbus;  // kept for the process, as the library is
    bool all = true;
#define PORTAL_DBUS_LOAD(name) \
    all = all && (d->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) != nullptr;
    PORTAL_DBUS_FUNCTIONS(PORTAL_DBUS_LOAD)
#undef PORTAL_DBUS_LOAD
    if (!all) {
        delete d;
        dlclose(handle);
        return nullptr;
    }
    d->dbus_threads_init_default();  // the accessibility bridge may use it from another thread
    return d;
}

struct State {
    std::mutex lock;
    std::condition_variable settledSignal;
    bool started = false, settled = false;  // settled: the first answers are in, or will never come
    Appearance values;
    std::chrono::steady_clock::time_point deadline;
    std::atomic<int> wake{-1};
};

State& state() {
    static State* s = new State;  // never destroyed: the bus thread may outlive exit's destructors
    return *s;
}

void settle() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.settled = true;
    s.settledSignal.notify_all();
}

// Sets the values (-1 in `next` leaves one as it is unless `replace`) and
// wakes the drivers when they differ.
void publish(Appearance next, bool replace) {
    State& s = state();
    bool changed;
    {
        std::lock_guard guard(s.lock);
        Appearance before = s.values;
        if (replace || next.colorScheme >= 0) s.values.colorScheme = next.colorScheme;
        if (replace || next.contrast >= 0) s.values.contrast = next.contrast;
        changed = before.colorScheme != s.values.colorScheme || before.contrast != s.values.contrast;
    }
    std::uint64_t one = 1;
    if (changed && ::write(s.wake.load(), &one, sizeof one) < 0) {
        // full counter: a wake is pending anyway
    }
}

// A message's arguments in order; a read of the wrong type makes ok false for good.
class Arguments {
public:
    Arguments(const Dbus& d, DBusMessage* m) : d_(d) { ok_ = d_.dbus_message_iter_init(m, &at_); }
    const char* string() {
        const char* value = "";
        if (ok_ && d_.dbus_message_iter_get_arg_type(&at_) == DBUS_TYPE_STRING) {
            d_.dbus_message_iter_get_basic(&at_, &value);
            d_.dbus_message_iter_next(&at_);
        } else {
            ok_ = false;
        }
        return value;
    }
    // A uint32, also inside any number of variants: Read wraps its value in
    // one more than the signal does.
    int uint32InVariants() {
        DBusMessageIter inner[8];
        DBusMessageIter* at = &at_;
        for (DBusMessageIter& next : inner) {
            if (!ok_) break;
            int type = d_.dbus_message_iter_get_arg_type(at);
            if (type == DBUS_TYPE_UINT32) {
                dbus_uint32_t value;
                d_.dbus_message_iter_get_basic(at, &value);
                return value <= 0xFFFF ? int(value) : -1;
            }
            if (type != DBUS_TYPE_VARIANT) break;
            d_.dbus_message_iter_recurse(at, &next);
            at = &next;
        }
        ok_ = false;
        return -1;
    }
    bool ok() const { return ok_; }

private:
    const Dbus& d_;
    DBusMessageIter at_;
    bool ok_;
};

class Follower {
public:
    Follower(const Dbus& d, DBusConnection* c) : d_(d), c_(c) {}

    // Both values, asked at once without starting a portal; the answering
    // unique name becomes the portal. `replace`: a new portal's word replaces the old one's.
    void read(bool replace) {
        const char* keys[2] = {"color-scheme", "contrast"};
        DBusPendingCall* pending[2] = {};
        for (int i = 0; i < 2; ++i) {
            DBusMessage* m = d_.dbus_message_new_method_call(portalName, portalPath, settingsInterface, "Read");
            if (!m) continue;
            d_.dbus_message_set_auto_start(m, FALSE);
            const char* space = appearanceNamespace;
            if (d_.dbus_message_append_args(m, DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &keys[i], DBUS_TYPE_INVALID))
                d_.dbus_connection_send_with_reply(c_, m, &pending[i], readTimeoutMs);
            d_.dbus_message_unref(m);
        }
        Appearance answer;
        int* into[2] = {&answer.colorScheme, &answer.contrast};
        for (int i = 0; i < 2; ++i) {
            if (!pending[i]) continue;
            d_.dbus_pending_call_block(pending[i]);
            if (DBusMessage* reply = d_.dbus_pending_call_steal_reply(pending[i])) {
                if (d_.dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                    Arguments arguments(d_, reply);
                    *into[i] = arguments.uint32InVariants();
                    if (const char* sender = d_.dbus_message_get_sender(reply)) owner_ = sender;
                }
                d_.dbus_message_unref(reply);
            }
            d_.dbus_pending_call_unref(pending[i]);
        }
        publish(answer, replace);
    }

    void handle(DBusMessage* m) {
        const char* sender = d_.dbus_message_get_sender(m);
        if (!sender || d_.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL) return;
        // Only the bus itself can send as its own name.
        if (std::strcmp(sender, busName) == 0 && d_.dbus_message_is_signal(m, busName, "NameOwnerChanged")) {
            Arguments arguments(d_, m);
            std::string name = arguments.string();
            arguments.string();
            std::string owner = arguments.string();
            if (!arguments.ok() || name != portalName) return;
            owner_ = owner;
            if (!owner_.empty()) read(true);  // a restarted portal: ask it; a gone one leaves the values
            return;
        }
        const char* path = d_.dbus_message_get_path(m);
        if (owner_.empty() || owner_ != sender || !path || std::strcmp(path, portalPath) != 0 ||
            !d_.dbus_message_is_signal(m, settingsInterface, "SettingChanged"))
            return;
        Arguments arguments(d_, m);
        std::string space = arguments.string(), key = arguments.string();
        int value = arguments.uint32InVariants();
        if (!arguments.ok() || space != appearanceNamespace) return;
        Appearance change;
        if (key == "color-scheme") change.colorScheme = value;
        if (key == "contrast") change.contrast = value;
        publish(change, false);
    }

private:
    const Dbus& d_;
    DBusConnection* c_;
    std::string owner_;  // the portal's unique name; "" while there is none
};

void run(std::string address) {
    const Dbus* d = library();
    if (!d) return settle();
    DBusError error;
    d->dbus_error_init(&error);
    // A malformed address is refused here, with an error.
    DBusConnection* c = d->dbus_connection_open_private(address.c_str(), &error);
    if (d->dbus_error_is_set(&error)) d->dbus_error_free(&error);
    if (!c) return settle();
    d->dbus_connection_set_exit_on_disconnect(c, FALSE);
    if (d->dbus_bus_register(c, &error)) {
        // Before the first Read: an owner change between the two is not missed.
        // A null error: these go out without waiting for the bus's answer.
        d->dbus_bus_add_match(c,
                              "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                              "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'",
                              nullptr);
        d->dbus_bus_add_match(c,
                              "type='signal',sender='org.freedesktop.portal.Desktop',"
                              "interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                              "arg0='org.freedesktop.appearance'",
                              nullptr);
        Follower follower(*d, c);
        follower.read(false);
        settle();
        // Until the bus goes; the values stay as they were then.
        do {
            while (DBusMessage* m = d->dbus_connection_pop_message(c)) {
                follower.handle(m);
                d->dbus_message_unref(m);
            }
        } while (d->dbus_connection_read_write(c, -1));
    } else if (d->dbus_error_is_set(&error)) {
        d->dbus_error_free(&error);
    }
    settle();
    d->dbus_connection_close(c);
    d->dbus_connection_unref(c);
}

}  // namespace

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        State& s = state();
        const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::string address = session_bus::unixEntries(named ? named : "");
        std::lock_guard guard(s.lock);
        s.started = true;
        s.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstWaitMs);
        if (address.empty()) {
            s.settled = true;
            return;
        }
        s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // The program's signals go to its own threads, never to this one.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            std::thread(run, std::move(address)).detach();
        } catch (const std::system_error&) {
            s.settled = true;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    });
}

Appearance awaitFirst() {
    State& s = state();
    std::unique_lock guard(s.lock);
    if (s.started) s.settledSignal.wait_until(guard, s.deadline, [&s] { return s.settled; });
    return s.values;
}

bool settled() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.started && s.settled;
}

Appearance current() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.values;
}

int changeDescriptor() { return state().wake.load(); }

bool takeChange() {
    std::uint64_t count = 0;
    int fd = state().wake.load();
    return fd >= 0 && ::read(fd, &count, sizeof count) == sizeof count && count > 0;
}

}  // namespace portal_settings
