// Screen readers on Wayland, over accessibility/readers as on X11: the same
// tree, events and keys. What Wayland does not tell a client, a window's
// place on the screen, is reported as GTK 4 and Qt report it here: every top
// level at 0, 0, its controls at their logical offsets in it, sizes in
// logical pixels (the compositor scales them), so a reader's "screen" and
// "window" coordinates are the same. Keys reach a reader in X's terms: xkb
// keysyms and keycodes are X's, and the modifier state is the core one.
#include "platform/window/layer/wayland/wayland.h"

#include "platform/window/layer/accessibility/readers.h"

namespace wl::accessibility {
namespace {

namespace readers = accessible::readers;

// The X core state of the xkb state now: the eight real modifiers, and the group.
unsigned coreState(const Keyboard& k) {
    static const char* const realModifiers[8] = {XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS, XKB_MOD_NAME_CTRL, "Mod1",
                                                 "Mod2",             "Mod3",            "Mod4",            "Mod5"};
    unsigned state = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        xkb_mod_index_t index = xkb_keymap_mod_get_index(k.keymap, realModifiers[bit]);
        if (index != XKB_MOD_INVALID && xkb_state_mod_index_is_active(k.state, index, XKB_STATE_MODS_EFFECTIVE) > 0)
            state |= 1u << bit;
    }
    return state | (xkb_state_serialize_layout(k.state, XKB_STATE_LAYOUT_EFFECTIVE) & 3u) << 13;
}

Surface* byId(Surface* s, std::uintptr_t id) {
    if (s->id == id) return s;
    for (Surface* child : s->children)
        if (Surface* found = byId(child, id)) return found;
    return nullptr;
}

}  // namespace

void threadOpened() {
    readers::threadOpened([] { return std::string(); });  // no display of Wayland's names one
}

void threadClosing() { readers::threadClosing(); }

void windowShown() { readers::windowShown(); }

void sync(Connection& t) {
    std::vector<readers::Shown> shown;
    if (readers::serving())
        for (const Top* top : t.tops)
            if (top->shown) shown.push_back({top->id, top->window, top == t.keyboard.focus, top});
    readers::sync(shown);
}

bool keyDispatched() { return readers::keyDispatched(); }

void syncAfterKey(Connection& t) {
    if (readers::keyUntold()) sync(t);
}

void surfaceGone(const Surface* s) { readers::surfaceGone(s); }

void textDrawn(const Surface* s, const char* ansi, int length) {
    if (!s->parent) readers::textDrawn(s, ansi, length);
}

bool keyForReaders(Connection& t, unsigned code, bool press, std::uint32_t time) {
    const Keyboard& k = t.keyboard;
    if (!k.focus || !k.state) return false;
    return readers::offerKey(press, code, time, k.focus->plainKeys, [&](accessible::Key& key) {
        xkb_keysym_t sym = xkb_state_key_get_one_sym(k.state, code);
        key.keysym = sym;
        key.keycode = code;
        key.state = coreState(k);
        key.text = x11::keysymText(sym);
    });
}

int wakeDescriptor() { return readers::wakeDescriptor(); }

bool runRequests(Connection& t) {
    bool posted = false;
    for (std::uintptr_t key : readers::clicksAsked()) {
        // By id, not by pointer: a control gone meanwhile is simply not found.
        for (Top* top : t.tops)
            if (Surface* s = byId(top, key)) {
                posted |= commonAccessibleClick(s->window);
                break;
            }
    }
    return posted;
}

}  // namespace wl::accessibility
