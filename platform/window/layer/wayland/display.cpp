// The connection: one wl_display per thread, its globals, and the pump that
// reads the compositor's events (and the key-repeat timer) and reports them.

#include "platform/window/layer/wayland/wayland.h"
#include "platform/window/layer/codepage/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace wl {
namespace {

thread_local Connection current;

void processSetup() {
    const char* language = std::getenv("LC_ALL");
    if (!language || !*language) language = std::getenv("LC_CTYPE");
    if (!language || !*language) language = std::getenv("LANG");
    x11::selectCodePage(x11::codePageForLocale(language));
}

void wmPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener = {wmPing};

Output* outputOf(Connection& t, wl_output* output) {
    for (Output& o : t.outputs)
        if (o.output == output) return &o;
    return nullptr;
}

void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) {}
void outputMode(void*, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    Output* o = outputOf(connection(), output);
    if (o && (flags & WL_OUTPUT_MODE_CURRENT)) o->width = width, o->height = height;
}
void outputDone(void*, wl_output*) {
    Connection& t = connection();
    for (Top* top : t.tops) rescale(t, top);
}
void outputScale(void*, wl_output* output, std::int32_t factor) {
    if (Output* o = outputOf(connection(), output)) o->scale = std::max(1, factor);
}
void outputText(void*, wl_output*, const char*) {}
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale, outputText, outputText};

void seatCapabilitiesChanged(void*, wl_seat*, std::uint32_t capabilities) {
    seatCapabilities(connection(), capabilities);
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCapabilitiesChanged, seatName};

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    Connection& t = connection();
    auto bind = [&](const wl_interface* wanted, std::uint32_t most) {
        return wl_registry_bind(registry, name, wanted, std::min(version, most));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        t.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        t.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        t.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(t.wmBase, &wmBaseListener, nullptr);
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
        t.decorations = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
    } else if (std::strcmp(interface, "org_kde_kwin_server_decoration_palette_manager") == 0) {
        // Only KWin colours its frames through this; they always carry a close button.
        t.framesHaveClose = true;
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
        t.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        t.fractionalScales =
            static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        t.activation = static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !t.seat) {
        t.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(t.seat, &seatListener, nullptr);
    } else if (std::strcmp(interface, zwp_text_input_manager_v3_interface.name) == 0) {
        t.textInput.manager = static_cast<zwp_text_input_manager_v3*>(bind(&zwp_text_input_manager_v3_interface, 1));
    } else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
        t.dataDeviceManager = static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
        t.outputs.push_back(Output{output, name});
        wl_output_add_listener(output, &outputListener, nullptr);
    }
}

void globalRemoved(void*, wl_registry*, std::uint32_t name) {
    Connection& t = connection();
    for (auto o = t.outputs.begin(); o != t.outputs.end(); ++o) {
        if (o->name != name) continue;
        for (Top* top : t.tops) top->outputs.erase(std::remove(top->outputs.begin(), top->outputs.end(), o->output),
                                                   top->outputs.end());
        wl_output_destroy(o->output);
        t.outputs.erase(o);
        for (Top* top : t.tops) rescale(t, top);
        return;
    }
}

const wl_registry_listener registryListener = {global, globalRemoved};

// Waits for the compositor (or the repeat timer) and dispatches what came;
// timeout in ms, -1 for none. False when the connection failed.
bool readEvents(Connection& t, int timeout) {
    while (wl_display_prepare_read(t.display) != 0) wl_display_dispatch_pending(t.display);
    if (wl_display_flush(t.display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(t.display);
        return false;
    }
    pollfd fds[4] = {{wl_display_get_fd(t.display), POLLIN, 0}, {t.keyboard.repeatTimer, POLLIN, 0},
                     {appearanceDescriptor(), POLLIN, 0}, {accessibility::wakeDescriptor(), POLLIN, 0}};
    int ready = poll(fds, 4, timeout);  // a negative descriptor is not waited for
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        if (wl_display_read_events(t.display) < 0) return false;
    } else {
        wl_display_cancel_read(t.display);
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP))) return false;
    }
    if (ready > 0 && t.keyboard.repeatTimer >= 0 && (fds[1].revents & POLLIN)) repeatDue(t);
    if (appearancePoll(t)) t.reported = true;
    if (ready > 0 && (fds[3].revents & POLLIN) && accessibility::runRequests(t)) t.reported = true;
    return wl_display_dispatch_pending(t.display) >= 0;
}

}  // namespace

Connection& connection() { return current; }

}  // namespace wl

namespace driver::onWayland {

using namespace wl;

bool open() {
    static std::once_flag once;
    std::call_once(once, processSetup);
    Connection& t = connection();
    if (t.display) return true;
    appearanceOpening();
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
    t.display = display;
    t.registry = wl_display_get_registry(display);
    wl_registry_add_listener(t.registry, &registryListener, nullptr);
    // Globals, then what binding them sent (the outputs' scales, the seat's devices).
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!t.compositor || !t.shm || !t.wmBase) {
        close();
        return false;
    }
    openClipboard(t);
    openTextInput(t);
    appearanceOpened(t);
    accessibility::threadOpened();
    return true;
}

void close() {
    Connection& t = connection();
    if (!t.display) return;
    accessibility::threadClosing();
    while (!t.tops.empty()) destroySurface(seam(t.tops.back()));
    closeClipboard(t);
    closeTextInput(t);
    closeInput(t);
    closeDecor(t);
    for (Output& o : t.outputs) wl_output_destroy(o.output);
    if (t.dataDeviceManager) wl_data_device_manager_destroy(t.dataDeviceManager);
    if (t.seat) wl_seat_destroy(t.seat);
    if (t.decorations) zxdg_decoration_manager_v1_destroy(t.decorations);
    if (t.fractionalScales) wp_fractional_scale_manager_v1_destroy(t.fractionalScales);
    if (t.viewporter) wp_viewporter_destroy(t.viewporter);
    for (xdg_activation_token_v1* token : t.tokens) xdg_activation_token_v1_destroy(token);
    if (t.activation) xdg_activation_v1_destroy(t.activation);
    if (t.wmBase) xdg_wm_base_destroy(t.wmBase);
    if (t.shm) wl_shm_destroy(t.shm);
    if (t.compositor) wl_compositor_destroy(t.compositor);
    if (t.registry) wl_registry_destroy(t.registry);
    wl_display_disconnect(t.display);
    t = Connection{};
}

void pumpEvents(bool block) {
    Connection& t = connection();
    if (!t.display) return;
    t.reported = false;
    // The last key's messages are handled by now: a reader hears its change
    // apart from the next key's.
    accessibility::syncAfterKey(t);
    replayHeldInput(t);
    // Input is still held: the press just posted is handled before any more is read.
    if (!t.heldInput.empty() || t.keyPosted) return;
    for (Top* top : t.tops)
        if (top->pendingPresent) present(t, top);
    wl_display_dispatch_pending(t.display);
    // Without a wait too: whatever has already arrived is read.
    if (!readEvents(t, 0)) _exit(0);
    while (block && !t.reported) {
        // Idle: what a screen reader sees is brought up to date.
        accessibility::sync(t);
        // The compositor went away: end quietly, as a closed window would (as on X11).
        if (!readEvents(t, -1)) _exit(0);
    }
}

void workArea(Rect* area) {
    Connection& t = connection();
    *area = Rect{0, 0, 0, 0};
    for (const Output& o : t.outputs)
        if (o.width > 0 && o.height > 0) {
            *area = Rect{0, 0, o.width / o.scale, o.height / o.scale};
            return;
        }
}

// Sizes here are logical pixels, the 96-dpi ones: the scale is the buffer's.
int desktopScale() { return 100; }

// An unaware window (the main one) is drawn at the buffer scale its first
// frame gets (the largest output's): measured in that font, its centred text
// lands where X11 puts it at the same dpi.
int unawareScale() {
    int most = 1;
    for (const Output& o : connection().outputs) most = std::max(most, o.scale);
    return 100 * most;
}

// No bell request in the protocols offered here.
void beep() {}

std::uint32_t milliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace driver::onWayland
