// The X11 driver's side of screen-reader support, over accessibility/readers:
// what its windows and keys are in X's terms, and the bus the root window
// names where there is no session bus.
#include "platform/window/layer/x11/accessibility.h"

#include "platform/window/layer/accessibility/readers.h"

#include <string>
#include <vector>

namespace x11::accessibility {

namespace readers = accessible::readers;

void threadOpened(XThread& t) {
    readers::threadOpened([&t]() -> std::string {
        Atom property = XInternAtom(t.display, "AT_SPI_BUS", True);
        if (property == 0) return {};
        const WindowProperty bus(t, t.root, property, 4096, XA_STRING);
        if (!bus.data || bus.format != 8 || bus.count == 0) return {};
        return std::string(bus.items<char>(), bus.count);
    });
}

void threadClosing(XThread&) { readers::threadClosing(); }

void windowShown() { readers::windowShown(); }

void sync(XThread& t) {
    std::vector<readers::Shown> shown;
    if (readers::serving())
        for (auto& entry : t.surfaces) {
            const driver::Surface* s = entry.second;
            if (!s->parent && s->wantMapped) shown.push_back({s->id, s->window, s->hasFocus, s});
        }
    readers::sync(shown);
}

bool keyDispatched() { return readers::keyDispatched(); }

void syncAfterKey(XThread& t) {
    if (readers::keyUntold()) sync(t);
}

void surfaceGone(driver::Surface* surface) { readers::surfaceGone(surface); }

void textDrawn(const driver::Surface* surface, const char* ansi, int length) {
    if (!surface->parent) readers::textDrawn(surface, ansi, length);
}

namespace {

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
    if (e.keycode == 0 || toldBefore(t, e)) return false;
    driver::Surface* s = surfaceOf(e.window);
    if (!s) return false;
    return readers::offerKey(e.type == KeyPress, e.keycode, std::uint32_t(e.time), s->top->plainKeys,
                             [&](accessible::Key& key) {
                                 KeySym sym = NoSymbol;
                                 unsigned consumed = 0;
                                 XkbLookupKeySym(t.display, static_cast<KeyCode>(e.keycode), e.state, &consumed, &sym);
                                 key.keysym = unsigned(sym);
                                 key.keycode = e.keycode;
                                 key.state = e.state;
                                 key.text = keysymText(sym);
                             });
}

int wakeDescriptor() { return readers::wakeDescriptor(); }

bool runRequests(XThread&) {
    bool posted = false;
    for (std::uintptr_t key : readers::clicksAsked()) {
        // By X id, not by pointer: a window gone meanwhile is simply not found.
        if (driver::Surface* s = surfaceOf(static_cast<XWindow>(key))) posted |= commonAccessibleClick(s->window);
    }
    return posted;
}

}  // namespace x11::accessibility
