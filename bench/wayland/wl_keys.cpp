// The Wayland side of the key-to-datagram bench: a virtual keyboard of its
// own on the compositor's seat (its keymap compiled by xkbcommon from the
// evdev rules, us layout), windows focused by sway's IPC (SWAYSOCK) with the
// criteria the script names them by.
#include "bench/shell/key_latency.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

// Presses and releases the Left key through a virtual keyboard on the compositor's seat, and moves
// focus between two windows over sway's IPC socket. openInjector binds the seat and the keyboard
// manager into Globals, uploads a keymap, then hands the connection to a VirtualKeys, which waits
// until both windows can be focused. From then on, keys travel over the Wayland connection while
// each focus change opens a short-lived socket of its own. The keymap has to reach the compositor
// before any key does.
struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

// Runs during the round trip in openInjector, once per advertised global. The first seat wins;
// both are bound at version 1, which any compositor offering the interface supports.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// One sway IPC command (type 0, RUN_COMMAND); true when it answered success.
bool swayCommand(const std::string& command) {
    // The length test leaves room for the terminating NUL, so the strcpy below fits sun_path.
    const char* path = std::getenv("SWAYSOCK");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!path || std::strlen(path) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Limits each read to 5 seconds. A timed-out read returns -1, which ends the loop and leaves a
    // reply without the success text, so the command counts as failed.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Six magic bytes, then payload length and type as two 32-bit words in host byte order, then
    // the command: a 9-byte command makes a 23-byte message.
    std::string message = "i3-ipc";
    std::uint32_t header[2] = {static_cast<std::uint32_t>(command.size()), 0};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += command;
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size())) {
        char buffer[4096];
        ssize_t n;
        // The header (14 bytes) and a short JSON answer come in one read or a few.
        while (reply.find(']') == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0)
            reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply.find("\"success\": true") != std::string::npos;
}

// Milliseconds cut to the 32 bits the key request carries: 12 s and 345678901 ns give 12345. The
// value wraps after about 49.7 days.
std::uint32_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

class VirtualKeys : public KeyInjector {
public:
    VirtualKeys(wl_display* display, zwp_virtual_keyboard_v1* keyboard, const char* client, const char* floor)
        : display_(display), keyboard_(keyboard), criteria_{client, floor} {}
    // Destroying the keyboard sends a request, so it must come before the disconnect.
    ~VirtualKeys() override {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        wl_display_disconnect(display_);
    }
    void focus(int which) override { swayCommand("[" + criteria_[which] + "] focus"); }
    void left(bool down) override {
        zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), KEY_LEFT,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // A press is only flushed, so the caller gets control back without waiting for the
        // compositor. A release waits for the round trip, so both requests have been processed
        // when it returns.
        if (down) wl_display_flush(display_);
        else wl_display_roundtrip(display_);
    }
    const char* floorName() const override { return "wl_keyboard floor"; }
    // Tries ten times per second of the limit, so 30 means 300 attempts 100 ms apart, plus the
    // time the commands take. Success leaves the window focused.
    bool waitFor(int which, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (swayCommand("[" + criteria_[which] + "] focus")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    wl_display* display_;
    zwp_virtual_keyboard_v1* keyboard_;
    // Indexed by the `which` of focus and waitFor: 0 is the client, 1 the floor.
    std::string criteria_[2];
};

// The keymap in a memfd, as the protocol passes it.
bool sendKeymap(zwp_virtual_keyboard_v1* keyboard) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", nullptr, nullptr};
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool ok = false;
    if (text) {
        // The size counts the terminating NUL, which belongs to the text keymap format.
        std::size_t size = std::strlen(text) + 1;
        int fd = memfd_create("quendra-bench-keymap", MFD_CLOEXEC);
        ok = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
        if (ok) {
            zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                           static_cast<std::uint32_t>(size));
            // Starts with no modifier held or locked and the first layout group.
            zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
        }
        // libwayland duplicates the descriptor when it queues the request, so ours can be closed
        // before the flush.
        if (fd >= 0) close(fd);
        std::free(text);
    }
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
    return ok;
}

}  // namespace

std::unique_ptr<KeyInjector> openInjector(const char* client, const char* floor) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "quendra-bench-keys-wl: no Wayland display\n");
        return nullptr;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    // The globals arrive as events, so both fields stay null until this round trip has dispatched
    // them.
    wl_display_roundtrip(display);
    if (!g.seat || !g.keyboards) {
        std::fprintf(stderr, "quendra-bench-keys-wl: the compositor offers no virtual keyboard\n");
        wl_display_disconnect(display);
        return nullptr;
    }
    zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
    if (!sendKeymap(keyboard)) {
        std::fprintf(stderr, "quendra-bench-keys-wl: no keymap\n");
        wl_display_disconnect(display);
        return nullptr;
    }
    wl_display_roundtrip(display);
    auto keys = std::make_unique<VirtualKeys>(display, keyboard, client, floor);
    // The VirtualKeys now owns keyboard and display, so a failure here needs no explicit
    // disconnect. The floor is tried last and ends up focused.
    if (!keys->waitFor(0, 30) || !keys->waitFor(1, 30)) {
        std::fprintf(stderr, "quendra-bench-keys-wl: windows not found\n");
        return nullptr;
    }
    return keys;
}
