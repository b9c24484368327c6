// The seat: wl_keyboard through xkbcommon to the key reports the X11 build
// makes (its keysym tables: xkb keysyms are X keysyms, xkb keycodes X
// keycodes), key repeat from the compositor's rate, dead keys and the Compose
// key through xkb_compose; wl_pointer to pointer reports, its press holding
// the control it began in as X's implicit grab does; the class cursors from
// the cursor theme.

#include "platform/window/layer/wayland/wayland.h"
#include "platform/window/layer/codepage/codepage.h"
#include "platform/secure/secure.h"

#include <X11/keysym.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace wl {
namespace {

// True when the event must wait (heldInput): replay runs it again, as it came.
template <class Replay>
bool held(Connection& t, Replay&& replay) {
    // Events wait while a key just posted is still unhandled, and also while earlier events wait,
    // so that a later one cannot overtake them. During replay the answer is false, or the replayed
    // handler would put itself back in the queue.
    if (t.replaying || (!t.keyPosted && t.heldInput.empty())) return false;
    t.heldInput.emplace_back(std::forward<Replay>(replay));
    return true;
}

// ---- Keyboard ---------------------------------------------------------------------

using x11::KeyRole;
using x11::RoleAlt, x11::RoleAltGr, x11::RoleCapsLock, x11::RoleControl, x11::RoleNone, x11::RoleNumLock,
    x11::RoleShift;

bool isHeld(const Keyboard& k, unsigned code) { return x11::isHeld(k.held, code); }
void setHeld(Keyboard& k, unsigned code, bool down) { x11::setHeld(k.held, code, down); }
bool roleHeld(const Keyboard& k, KeyRole role) { return x11::roleHeld(k.codes, k.held, role); }

// The key's first keysym at the given level, in the layout in force for that key. Without a state,
// or where xkb finds no layout for the key, layout 0 is asked, and a key with nothing there gives
// NoSymbol.
xkb_keysym_t levelSym(const Keyboard& k, xkb_keycode_t code, xkb_level_index_t level) {
    const xkb_keysym_t* syms = nullptr;
    xkb_layout_index_t layout = k.state ? xkb_state_key_get_layout(k.state, code) : 0;
    if (layout == XKB_LAYOUT_INVALID) layout = 0;
    int n = xkb_keymap_key_get_syms_by_level(k.keymap, code, layout, level, &syms);
    return n > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

// The modifiers a key sets by itself (pressed alone, from no state).
xkb_mod_mask_t modsOfKey(xkb_keymap* keymap, xkb_keycode_t code) {
    // The key is pressed in a scratch state, so the live modifiers stay untouched.
    xkb_state* s = xkb_state_new(keymap);
    if (!s) return 0;
    xkb_state_update_key(s, code, XKB_KEY_DOWN);
    xkb_mod_mask_t mods = xkb_state_serialize_mods(s, XKB_STATE_MODS_DEPRESSED);
    xkb_state_unref(s);
    return mods;
}

// Rebuilds the 256-entry key table from the current keymap. The layout comes first, from the
// level-zero keysyms of keycodes 24 (0x10 + 8) and 29 (0x15 + 8), because keyFromLevelZero needs
// it for each entry.
void loadCodes(Keyboard& k) {
    k.layout = x11::layoutFromKeys(levelSym(k, 0x10 + 8, 0), levelSym(k, 0x15 + 8, 0));
    k.levelThreeMask = 0;
    for (unsigned code = 0; code < 256; ++code) {
        KeyCodeInfo& info = k.codes[code];
        // Cleared first, so a key the new keymap lacks does not keep its identity from the old
        // one.
        info = KeyCodeInfo{};
        // xkb keycodes here are evdev codes plus 8, so those below 8 name no key.
        xkb_keysym_t sym = code >= 8 ? levelSym(k, code, 0) : XKB_KEY_NoSymbol;
        if (sym == XKB_KEY_NoSymbol) continue;
        x11::KeyIdentity key = x11::keyFromLevelZero(sym, static_cast<int>(code), k.layout);
        info.virtualKey = key.virtualKey;
        info.scanCode = key.scanCode;
        info.extended = key.extended;
        info.role = x11::roleOf(sym);
        // The first AltGr key that sets a modifier decides the mask. It stays 0 where the layout
        // has none, and reportKey then finds no third-level character.
        if (info.role == RoleAltGr && !k.levelThreeMask) k.levelThreeMask = modsOfKey(k.keymap, code);
    }
}

// The keysym of the key with the modifiers now, Ctrl and Alt taken away and
// MORE added: Ctrl+Alt looked up as AltGr, as X11 does (Shift, the locks and
// the layout count).
xkb_keysym_t symInsteadOfCtrlAlt(const Keyboard& k, xkb_keycode_t code, xkb_mod_mask_t more) {
    xkb_mod_mask_t mods = xkb_state_serialize_mods(k.state, XKB_STATE_MODS_EFFECTIVE);
    for (const char* name : {XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT}) {
        xkb_mod_index_t i = xkb_keymap_mod_get_index(k.keymap, name);
        // An unknown modifier gives XKB_MOD_INVALID, which is far too large to shift by.
        if (i != XKB_MOD_INVALID) mods &= ~(xkb_mod_mask_t{1} << i);
    }
    xkb_state* s = xkb_state_new(k.keymap);
    if (!s) return XKB_KEY_NoSymbol;
    // The whole mask goes in as pressed modifiers and the effective layout as the locked one,
    // which in a fresh state adds up to the same layout. With Ctrl+Alt+Shift held, only Shift and
    // MORE remain in the mask.
    xkb_state_update_mask(s, mods | more, 0, 0, 0, 0, xkb_state_serialize_layout(k.state, XKB_STATE_LAYOUT_EFFECTIVE));
    xkb_keysym_t sym = xkb_state_key_get_one_sym(s, code);
    xkb_state_unref(s);
    return sym;
}

// Runs to the end once: the table depends on the locale and not on the keymap, so later keymaps
// keep it. An empty variable counts as unset, and "C" is the last resort. If no table can be made,
// composedText falls back to the keysym's own text.
void openCompose(Keyboard& k) {
    if (k.composeTable) return;
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale) locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale) locale = std::getenv("LANG");
    if (!locale || !*locale) locale = "C";
    k.composeTable = xkb_compose_table_new_from_locale(k.context, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (k.composeTable) k.compose = xkb_compose_state_new(k.composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
}

void keymapEvent(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    Keyboard& k = connection().keyboard;
    // The descriptor belongs to this handler, so it is closed even when the format is of no use.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        ::close(fd);
        return;
    }
    // The mapping stays valid after the descriptor is closed.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return;
    if (!k.context) k.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The text ends in a null inside the mapping; strnlen leaves it out and never reads past size.
    xkb_keymap* keymap = k.context ? xkb_keymap_new_from_buffer(k.context, static_cast<const char*>(map),
                                                                 strnlen(static_cast<const char*>(map), size),
                                                                 XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                   : nullptr;
    munmap(map, size);
    // A keymap that does not compile leaves the previous one in use.
    if (!keymap) return;
    if (k.state) xkb_state_unref(k.state);
    if (k.keymap) xkb_keymap_unref(k.keymap);
    k.keymap = keymap;
    // The new state starts with no modifiers; modifiersEvent fills them in.
    k.state = xkb_state_new(keymap);
    // Needs the new keymap and state in place, since levelSym reads both.
    loadCodes(k);
    openCompose(k);
}

bool modActive(const Keyboard& k, const char* name, xkb_state_component kind) {
    // xkb answers -1 for a modifier the keymap does not know, hence the test for more than 0.
    return k.state && xkb_state_mod_name_is_active(k.state, name, kind) > 0;
}

// Tells the common layer which modifiers are down after a focus change. AltGr counts as Control
// and Alt together. The locks come from the xkb state, because a lock stays on with its key up.
void reportKeysHeld(Connection& t) {
    const Keyboard& k = t.keyboard;
    bool altGr = roleHeld(k, RoleAltGr);
    commonKeysHeld(roleHeld(k, RoleShift), roleHeld(k, RoleControl) || altGr, roleHeld(k, RoleAlt) || altGr,
                   modActive(k, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED),
                   modActive(k, XKB_MOD_NAME_NUM, XKB_STATE_MODS_LOCKED));
    t.reported = true;
}

// A zero itimerspec disarms the timer. The key is forgotten even when no timer exists yet, and
// repeatDue does nothing without one.
void stopRepeat(Keyboard& k) {
    k.repeatKey = 0;
    if (k.repeatTimer < 0) return;
    itimerspec off{};
    timerfd_settime(k.repeatTimer, 0, &off, nullptr);
}

void enterEvent(void*, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array* keys) {
    // The array is libwayland's and lasts only for this call, so an event that must wait carries
    // its own copy of the keys.
    std::vector<std::uint32_t> down(static_cast<const std::uint32_t*>(keys->data),
                                    static_cast<const std::uint32_t*>(keys->data) + keys->size / sizeof(std::uint32_t));
    if (held(connection(), [=]() mutable {
            // Rebuilds a wl_array over the copied keys: three keys give a size of 12 bytes. The
            // lambda is mutable because the array's data pointer is not const.
            wl_array copy{down.size() * sizeof(std::uint32_t), down.size() * sizeof(std::uint32_t), down.data()};
            enterEvent(nullptr, nullptr, serial, surface, &copy);
        }))
        return;
    Connection& t = connection();
    Keyboard& k = t.keyboard;
    t.lastSerial = serial;
    Top* top = topOf(surface);
    k.focus = top;
    // The compositor's list replaces the old set, since keys may have gone up or down while the
    // focus was elsewhere. Keys in the list are marked as held without being reported as presses.
    std::memset(k.held, 0, sizeof k.held);
    const std::uint32_t* key = static_cast<const std::uint32_t*>(keys->data);
    for (std::size_t i = 0; i < keys->size / sizeof *key; ++i) setHeld(k, xkbKeycode(key[i]), true);
    if (!top) return;
    k.keysHeldDue = true;  // the lock states come with the modifiers that follow
    commonFocus(top->window, true);
    t.reported = true;
}

// The held set is left as it is, because the next enterEvent replaces it. Repeat stops here, or
// the timer would go on waking the pump for a key whose release goes elsewhere.
void leaveEvent(void*, wl_keyboard*, std::uint32_t, wl_surface* surface) {
    if (held(connection(), [=] { leaveEvent(nullptr, nullptr, 0, surface); })) return;
    Connection& t = connection();
    Keyboard& k = t.keyboard;
    stopRepeat(k);
    Top* top = topOf(surface);
    // Only this window's focus is cleared; a focus that has already moved to another window stays.
    if (k.focus == top) k.focus = nullptr;
    if (top) {
        commonFocus(top->window, false);
        t.reported = true;
    }
}

// The bytes are overwritten before clear(), which only sets the length to zero and would leave the
// characters in memory.
void wipe(std::string& text) {
    secureWipe(text.data(), text.size());
    text.clear();
}

// The characters a press types without an input method: the compose state
// first (dead keys, the Compose key), then the keysym's own.
std::string composedText(Keyboard& k, xkb_keysym_t sym, bool* dead, bool* swallowed) {
    *dead = *swallowed = false;
    // xkb ignores modifier keysyms here, so Shift between an accent and its letter does not by
    // itself end the sequence.
    if (!k.compose || xkb_compose_state_feed(k.compose, sym) == XKB_COMPOSE_FEED_IGNORED) return x11::keysymText(sym);
    switch (xkb_compose_state_get_status(k.compose)) {
    case XKB_COMPOSE_COMPOSING:
        *swallowed = true;
        *dead = sym >= XK_dead_grave && sym <= XK_dead_greek;
        // A dead key gives its accent, which reportKey keeps in pendingDead; other steps of an
        // unfinished sequence give no text.
        return *dead ? x11::keysymText(sym) : std::string();
    case XKB_COMPOSE_COMPOSED: {
        char buffer[64];
        int n = xkb_compose_state_get_utf8(k.compose, buffer, sizeof buffer);
        // xkb returns the length the text needs, not what it wrote, so a result of 70 is cut to
        // the 63 bytes that fit before the null, and a negative one to 0.
        std::string text(buffer, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof buffer) - 1)));
        secureWipe(buffer, sizeof buffer);
        xkb_compose_state_reset(k.compose);
        return text;
    }
    case XKB_COMPOSE_CANCELLED:
        // A letter the accent does not combine with: Windows types both.
        xkb_compose_state_reset(k.compose);
        // With an acute accent pending and x pressed, the text is the accent followed by x.
        return k.pendingDead + x11::keysymText(sym);
    default:
        return x11::keysymText(sym);
    }
}

// Turns one key event into a KeyInput for the focused window. keyEvent calls it for presses and
// releases, repeatDue with repeat set. Keycodes from 256 up lie outside the table and are dropped,
// as are keys without a virtual key.
void reportKey(Connection& t, xkb_keycode_t code, bool down, bool repeat) {
    Keyboard& k = t.keyboard;
    if (!k.state || !k.focus || code >= 256) return;
    const KeyCodeInfo& info = k.codes[code];
    bool caps = modActive(k, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED);
    bool num = modActive(k, XKB_MOD_NAME_NUM, XKB_STATE_MODS_LOCKED);
    // Modifiers come in an event of their own, so at the lock key's press the xkb state may still
    // show the old lock; lockAfter works out the one to report.
    if (info.role == RoleCapsLock) caps = x11::lockAfter(caps, down, repeat, k.capsLockedBeforePress);
    if (info.role == RoleNumLock) num = x11::lockAfter(num, down, repeat, k.numLockedBeforePress);
    if (info.virtualKey == 0) return;
    xkb_keysym_t sym = xkb_state_key_get_one_sym(k.state, code);
    // The table holds the key's identity at level zero. This one also takes in the present keysym
    // and Num Lock, so the report below uses key for it and not info.
    x11::KeyIdentity key = x11::keyAtEventTime(x11::KeyIdentity{info.virtualKey, info.scanCode, info.extended}, sym,
                                               modActive(k, XKB_MOD_NAME_NUM, XKB_STATE_MODS_EFFECTIVE));
    KeyInput input{};
    input.down = down;
    input.repeat = repeat;
    // These come from the keys physically held, which keyEvent has already updated: the press of
    // Shift itself reports Shift down, its release Shift up.
    input.shiftDown = roleHeld(k, RoleShift);
    input.controlDown = roleHeld(k, RoleControl);
    input.altDown = roleHeld(k, RoleAlt);
    input.altGrDown = roleHeld(k, RoleAltGr);
    input.capsLockOn = caps;
    input.numLockOn = num;
    input.virtualKey = key.virtualKey;
    input.scanCode = key.scanCode;
    input.extended = key.extended;
    // Only presses carry text; a release goes out with textLength 0.
    if (down) {
        std::string utf8;
        bool control = input.controlDown, alt = input.altDown;
        if (!x11::typesInputMethodText(sym, control, alt, input.altGrDown)) {
            // The common layer's table gives this key's character; a dead key then Space
            // types the accent alone, as on Windows.
            if (key.virtualKey == VK_SPACE && !k.pendingDead.empty() && !control && !alt) {
                utf8 = k.pendingDead;
                input.committed = true;  // stands for the key's own character
            }
            // This key goes round the compose state, so a sequence already begun is dropped;
            // otherwise the next letter would be joined to it.
            if (k.compose) xkb_compose_state_reset(k.compose);
        } else if (control && alt && !input.altGrDown) {
            // Ctrl+Alt is AltGr on Windows: the layout's third-level character, if it has one.
            xkb_keysym_t third = symInsteadOfCtrlAlt(k, code, k.levelThreeMask),
                         plain = symInsteadOfCtrlAlt(k, code, 0);
            // The same key is looked up with and without the third level. On a German layout
            // Ctrl+Alt+Q gives @ against q, so @ is typed. Where both agree, or the mask is 0, the
            // press stays a plain Ctrl+Alt shortcut without text.
            if (third != XKB_KEY_NoSymbol && third != plain) utf8 = x11::keysymText(third);
        } else if (repeat) {
            // A repeat is not fed to the compose state, so holding a key cannot advance or
            // complete a sequence.
            utf8 = x11::keysymText(sym);
        } else {
            bool dead = false, swallowed = false;
            utf8 = composedText(k, sym, &dead, &swallowed);
            if (dead) {
                input.deadKey = true;
                // Kept for the next press: Space types it alone, and a letter it does not combine
                // with types it in front.
                k.pendingDead = utf8;
            }
        }
        // The accent is used up or void after any key that is neither dead nor a modifier or lock.
        // It survives Shift, so an accent and then Shift+A still works. This must follow the
        // branches above, which read pendingDead.
        if (!input.deadKey && info.role == RoleNone) wipe(k.pendingDead);
        std::string ansi = x11::utf8ToAnsi(utf8.data(), static_cast<int>(utf8.size()));
        // The report's text field has a fixed size, so longer text is cut to it.
        int n = static_cast<int>(std::min(ansi.size(), sizeof input.text));
        std::memcpy(input.text, ansi.data(), static_cast<std::size_t>(n));
        input.textLength = n;
        wipe(ansi);
        wipe(utf8);
    }
    // A key's text may be a password's: every copy on the way is wiped.
    commonKeyInput(k.focus->window, input);
    secureWipe(&input, sizeof input);
    t.reported = true;
    // From here held() queues the input that follows, until replayHeldInput clears the flag at the
    // next pump. Releases do not set it.
    if (down && accessibility::keyDispatched()) t.keyPosted = true;
}

void keyEvent(void*, wl_keyboard*, std::uint32_t serial, std::uint32_t time, std::uint32_t evdev,
              std::uint32_t state) {
    if (held(connection(), [=] { keyEvent(nullptr, nullptr, serial, time, evdev, state); })) return;
    Connection& t = connection();
    Keyboard& k = t.keyboard;
    t.lastSerial = serial;
    xkb_keycode_t code = xkbKeycode(evdev);
    bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // A screen reader hears of each key first; one it takes for itself goes no
    // further: no key down, no repeat, no release.
    if (accessibility::keyForReaders(t, code, down, time)) return;
    // Must come before reportKey, which reads the modifier roles from this set.
    setHeld(k, code, down);
    reportKey(t, code, down, false);
    if (!down) {
        // Only the repeating key's own release ends the repeat: with A held, then B pressed and A
        // let go, B goes on repeating.
        if (k.repeatKey == code) stopRepeat(k);
        return;
    }
    // A press that does not repeat also ends the repeat of the key before it. A rate of 0 means
    // the compositor wants no repeat.
    if (!k.keymap || !xkb_keymap_key_repeats(k.keymap, code) || k.repeatRate <= 0) {
        stopRepeat(k);
        return;
    }
    // Made at the first repeating press and kept until closeInput. It does not block, so the read
    // in repeatDue cannot stall the pump.
    if (k.repeatTimer < 0) k.repeatTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (k.repeatTimer < 0) return;
    // One timer serves all keys, so the latest press takes the repeat over.
    k.repeatKey = code;
    // Split into seconds and nanoseconds because tv_nsec must stay below a second. A rate of 25
    // gives 40,000,000 ns between repeats, a rate of 1 gives 1 s and 0 ns; a delay of 600 ms gives
    // 0 s and 600,000,000 ns.
    long interval = 1000000000L / k.repeatRate;
    itimerspec when{{interval / 1000000000L, interval % 1000000000L},
                    {k.repeatDelay / 1000, (k.repeatDelay % 1000) * 1000000L}};
    timerfd_settime(k.repeatTimer, 0, &when, nullptr);
}

void modifiersEvent(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                    std::uint32_t locked, std::uint32_t group) {
    if (held(connection(), [=] { modifiersEvent(nullptr, nullptr, 0, depressed, latched, locked, group); })) return;
    Connection& t = connection();
    Keyboard& k = t.keyboard;
    if (!k.state) return;
    // The compositor's masks are taken whole, and this is where the live state gets its modifiers
    // and layout; key events do not update it.
    xkb_state_update_mask(k.state, depressed, latched, locked, 0, 0, group);
    // Only the first modifiers after an enter are reported this way, now that the locks are known.
    if (k.keysHeldDue && k.focus) reportKeysHeld(t);
    k.keysHeldDue = false;
}

void repeatInfoEvent(void*, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    Keyboard& k = connection().keyboard;
    // Negative values become 0, and keyEvent reads a rate of 0 as no repeat. A timer already
    // running keeps its interval until the next press.
    k.repeatRate = std::max(0, rate);
    k.repeatDelay = std::max(0, delay);
}

const wl_keyboard_listener keyboardListener = {keymapEvent, enterEvent, leaveEvent, keyEvent, modifiersEvent,
                                               repeatInfoEvent};

// ---- Pointer ----------------------------------------------------------------------

void showCursor(Connection& t, driver::Cursor shape) {
    Pointer& p = t.pointer;
    // Every shape but the I-beam is shown as the arrow.
    int index = shape == driver::Cursor::IBeam ? 1 : 0;
    if (!p.pointer || p.shownCursor == index) return;
    int scale = p.over ? p.over->scale : 1;
    // Cursor images are loaded in buffer pixels, so a window of another scale needs the theme
    // again: size 24 at scale 2 loads 48-pixel images.
    if (!p.theme || p.themeScale != scale) {
        if (p.theme) wl_cursor_theme_destroy(p.theme);
        const char* size = std::getenv("XCURSOR_SIZE");
        // An unset, zero, negative or non-numeric size falls back to 24.
        int pixels = size && std::atoi(size) > 0 ? std::atoi(size) : 24;
        p.theme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), pixels * scale, t.shm);
        p.themeScale = scale;
    }
    // Each cursor is tried under its newer name first, then under the traditional X one, since
    // themes may carry only one of them.
    static const char* const names[2][2] = {{"default", "left_ptr"}, {"text", "xterm"}};
    wl_cursor* cursor = nullptr;
    for (const char* name : names[index])
        if (!cursor && p.theme) cursor = wl_cursor_theme_get_cursor(p.theme, name);
    // Leaving here or below keeps shownCursor unchanged, so the next report tries again.
    if (!cursor || cursor->image_count == 0) return;
    wl_cursor_image* image = cursor->images[0];
    // The buffer belongs to the theme and must not be destroyed here.
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    if (!p.cursorSurface) p.cursorSurface = wl_compositor_create_surface(t.compositor);
    wl_surface_set_buffer_scale(p.cursorSurface, scale);
    wl_surface_attach(p.cursorSurface, buffer, 0, 0);
    wl_surface_damage(p.cursorSurface, 0, 0, static_cast<int>(image->width), static_cast<int>(image->height));
    wl_surface_commit(p.cursorSurface);
    // The compositor accepts a cursor only with the serial of the latest enter. The hotspot is in
    // surface units: 8 pixels at scale 2 become 4.
    wl_pointer_set_cursor(p.pointer, p.enterSerial, p.cursorSurface, static_cast<int>(image->hotspot_x) / scale,
                          static_cast<int>(image->hotspot_y) / scale);
    p.shownCursor = index;
}

unsigned flagsNow(const Connection& t) {
    unsigned flags = t.pointer.buttons;
    if (shift(t)) flags |= MK_SHIFT;
    if (control(t)) flags |= MK_CONTROL;
    return flags;
}

// The surface a pointer event is for and the position in it: the grab's
// while a button is held (outside it too), else the one under the pointer.
Surface* pointerTarget(Connection& t, int* x, int* y) {
    Pointer& p = t.pointer;
    if (!p.over) return nullptr;
    int px = logicalPosition(p.x), py = logicalPosition(p.y);
    if (p.grab) {
        // The position may lie outside the surface: with the grab's origin at 100, 50 and the
        // pointer at 90, 60 the result is -10, 10.
        int ox = 0, oy = 0;
        originInTop(p.grab, &ox, &oy);
        *x = px - ox, *y = py - oy;
        return p.grab;
    }
    return surfaceAt(p.over, px, py, x, y);
}

// The common path of move, button and wheel events: finds the target, sets its cursor and reports
// in its coordinates. Nothing is sent when the pointer is over none of our surfaces.
void reportPointer(Connection& t, PointerKind kind, int button, unsigned flags) {
    int x = 0, y = 0;
    Surface* s = pointerTarget(t, &x, &y);
    if (!s) return;
    // While a button is held the cursor stays as it was at the press.
    if (!t.pointer.grab) showCursor(t, s->cursor);
    commonPointerInput(s->window, PointerInput{kind, button, x, y, flags});
    t.reported = true;
}

void pointerEnter(void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    if (held(connection(), [=] { pointerEnter(nullptr, nullptr, serial, surface, x, y); })) return;
    Connection& t = connection();
    Pointer& p = t.pointer;
    p.over = topOf(surface);
    p.enterSerial = serial;
    // After an enter the cursor image is undefined until it is set, so the remembered shape is
    // forgotten and showCursor must send it again.
    p.shownCursor = -1;
    p.x = wl_fixed_to_double(x);
    p.y = wl_fixed_to_double(y);
    if (p.over) reportPointer(t, PointerKind::Move, 0, flagsNow(t));
}

void pointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
    if (held(connection(), [] { pointerLeave(nullptr, nullptr, 0, nullptr); })) return;
    Pointer& p = connection().pointer;
    p.over = nullptr;
    // No release will be reported once the pointer is gone, so a grab or button left here would
    // stay stuck.
    p.grab = nullptr;
    p.buttons = 0;
}

void pointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    if (held(connection(), [=] { pointerMotion(nullptr, nullptr, 0, x, y); })) return;
    Connection& t = connection();
    t.pointer.x = wl_fixed_to_double(x);
    t.pointer.y = wl_fixed_to_double(y);
    reportPointer(t, PointerKind::Move, 0, flagsNow(t));
}

void pointerButton(void*, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t code, std::uint32_t state) {
    if (held(connection(), [=] { pointerButton(nullptr, nullptr, serial, 0, code, state); })) return;
    Connection& t = connection();
    Pointer& p = t.pointer;
    t.lastSerial = serial;
    // Other buttons map to 0 and are not reported, though their serial is still kept as the
    // latest.
    int button = code == BTN_LEFT ? 1 : code == BTN_MIDDLE ? 2 : code == BTN_RIGHT ? 3 : 0;
    if (!button || !p.over) return;
    unsigned flag = button == 1 ? MK_LBUTTON : button == 2 ? MK_MBUTTON : MK_RBUTTON;
    bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // Only the first button down starts a grab; a second one pressed meanwhile goes to the same
    // surface, wherever the pointer is.
    if (press && !p.buttons) {
        int x = 0, y = 0;
        p.grab = surfaceAt(p.over, logicalPosition(p.x), logicalPosition(p.y), &x, &y);
    }
    // Changed before the report, so a Down carries its own button's flag and an Up no longer does.
    if (press) p.buttons |= flag;
    else p.buttons &= ~flag;
    reportPointer(t, press ? PointerKind::Down : PointerKind::Up, button, flagsNow(t));
    // Ends after the report, so that the last Up still reaches the surface that had the press.
    // With left and right both down, the grab lasts until the second is let go.
    if (!p.buttons) p.grab = nullptr;
}

void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    if (held(connection(), [=] { pointerAxis(nullptr, nullptr, 0, axis, value); })) return;
    Connection& t = connection();
    // Sideways scrolling is ignored. Below only the sign counts: each event is one step, whatever
    // its distance.
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || value == 0) return;
    // Away from the user (negative) is a wheel step forward.
    reportPointer(t, PointerKind::Wheel, value < 0 ? 1 : -1, flagsNow(t));
}

// These do nothing but must exist: libwayland aborts when an event arrives for which the listener
// has a null entry.
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener pointerListener = {pointerEnter, pointerLeave,      pointerMotion,   pointerButton,
                                             pointerAxis,  pointerFrame,      pointerAxisSource, pointerAxisStop,
                                             pointerAxisDiscrete, pointerAxisValue120};

}  // namespace

// Asks the effective modifiers, so a latched Shift counts too, unlike shiftDown in reportKey,
// which looks at the held keys.
bool shift(const Connection& t) { return modActive(t.keyboard, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE); }

// AltGr is Ctrl+Alt on Windows: a click with it held carries MK_CONTROL.
bool control(const Connection& t) {
    return modActive(t.keyboard, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) || roleHeld(t.keyboard, RoleAltGr);
}

void seatCapabilities(Connection& t, std::uint32_t capabilities) {
    bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD, pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    // The seat may announce its capabilities again; the test for an existing object keeps a second
    // keyboard or pointer from being made.
    if (keyboard && !t.keyboard.keyboard) {
        t.keyboard.keyboard = wl_seat_get_keyboard(t.seat);
        wl_keyboard_add_listener(t.keyboard.keyboard, &keyboardListener, nullptr);
    } else if (!keyboard && t.keyboard.keyboard) {
        stopRepeat(t.keyboard);
        wl_keyboard_release(t.keyboard.keyboard);
        t.keyboard.keyboard = nullptr;
        t.keyboard.focus = nullptr;
    }
    if (pointer && !t.pointer.pointer) {
        t.pointer.pointer = wl_seat_get_pointer(t.seat);
        wl_pointer_add_listener(t.pointer.pointer, &pointerListener, nullptr);
    } else if (!pointer && t.pointer.pointer) {
        wl_pointer_release(t.pointer.pointer);
        t.pointer.pointer = nullptr;
        t.pointer.over = nullptr;
        t.pointer.grab = nullptr;
    }
}

void repeatDue(Connection& t) {
    Keyboard& k = t.keyboard;
    std::uint64_t expirations = 0;
    // The read also clears the timer's readiness, so it comes before the other checks; otherwise
    // poll would return at once, again and again. It fails when the timer was disarmed after the
    // wake, and then nothing is due.
    if (read(k.repeatTimer, &expirations, sizeof expirations) != sizeof expirations) return;
    // One repeat per wake: a late wake must not burst a run of keys. None while
    // input is held: the key may be let go in it.
    if (!t.heldInput.empty()) return;
    // A screen reader is asked about each repeat as about a press, and one it takes is not
    // reported.
    if (k.repeatKey && isHeld(k, k.repeatKey) &&
        !accessibility::keyForReaders(t, k.repeatKey, true, driver::milliseconds()))
        reportKey(t, k.repeatKey, true, true);
}

void replayHeldInput(Connection& t) {
    t.keyPosted = false;
    t.replaying = true;
    // Stops as soon as a replayed press is posted in its turn. From a queue of A up, B down, B up,
    // the first two may run and B up then waits for the next pump.
    while (!t.heldInput.empty() && !t.keyPosted) {
        // Moved out and popped before it runs, so the callable does not depend on the queue while
        // its handler works.
        std::function<void()> event = std::move(t.heldInput.front());
        t.heldInput.pop_front();
        event();
    }
    t.replaying = false;
}

// Clears the pointers to a window that is going away, which later events and the repeat timer
// would otherwise follow.
void topGone(Connection& t, Top* top) {
    textInputTopGone(t, top);
    if (t.keyboard.focus == top) {
        stopRepeat(t.keyboard);
        t.keyboard.focus = nullptr;
    }
    if (t.pointer.over == top) {
        t.pointer.over = nullptr;
        t.pointer.grab = nullptr;
        t.pointer.buttons = 0;
    }
}

// Frees what the seat's devices built up. The fields keep their old values, so the Connection must
// be reset afterwards, as close() does, and this must run while the display is still connected.
void closeInput(Connection& t) {
    Keyboard& k = t.keyboard;
    stopRepeat(k);
    if (k.repeatTimer >= 0) ::close(k.repeatTimer);
    // The waiting accent may be part of a password.
    wipe(k.pendingDead);
    if (k.compose) xkb_compose_state_unref(k.compose);
    if (k.composeTable) xkb_compose_table_unref(k.composeTable);
    if (k.state) xkb_state_unref(k.state);
    if (k.keymap) xkb_keymap_unref(k.keymap);
    if (k.context) xkb_context_unref(k.context);
    if (k.keyboard) wl_keyboard_release(k.keyboard);
    Pointer& p = t.pointer;
    // The cursor surface goes before the theme whose buffer it shows.
    if (p.cursorSurface) wl_surface_destroy(p.cursorSurface);
    if (p.theme) wl_cursor_theme_destroy(p.theme);
    if (p.pointer) wl_pointer_release(p.pointer);
}

}  // namespace wl
