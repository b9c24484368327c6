// Keyboard: X key events to Windows key reports. The virtual key never moves
// with Shift or Num Lock (it comes from the level-0 keysym), text comes from
// the input method and is converted to the code page here, once.

#include "platform/window/x11/keyboard.h"

#include "platform/window/x11/codepage.h"
#include "platform/window/x11/x11.h"

#include <X11/keysym.h>
#include <cstring>

namespace x11 {
namespace {

// Lies above the 8-bit scan code, so one int in the table carries both: 0x1C | ext is 0x11C, which
// keyFromLevelZero splits into scan 0x1C and extended.
constexpr int ext = 0x100;  // scan | ext: the E0 prefix

// One key recognised by its keysym alone, whatever its keycode or the layout. scan may carry the
// ext bit.
struct SpecialKey {
    unsigned long keysym;
    int virtualKey;
    int scan;
};

// Navigation keys and their keypad twins share virtual key and scan code and differ only in ext:
// Home is 0x47 with it, keypad Home 0x47 without. Enter and keypad Enter are told apart the other
// way round, with ext on the keypad one.
const SpecialKey specialKeys[] = {
    {XK_BackSpace, 0x08, 0x0E}, {XK_Tab, 0x09, 0x0F}, {XK_ISO_Left_Tab, 0x09, 0x0F}, {XK_Return, 0x0D, 0x1C},
    {XK_Escape, 0x1B, 0x01}, {XK_Pause, 0x13, 0x45}, {XK_Break, 0x03, 0x46 | ext}, {XK_Scroll_Lock, 0x91, 0x46},
    {XK_Num_Lock, 0x90, 0x45 | ext}, {XK_Caps_Lock, 0x14, 0x3A}, {XK_Print, 0x2C, 0x37 | ext},
    {XK_Sys_Req, 0x2C, 0x54}, {XK_space, 0x20, 0x39},
    {XK_Home, 0x24, 0x47 | ext}, {XK_Left, 0x25, 0x4B | ext}, {XK_Up, 0x26, 0x48 | ext},
    {XK_Right, 0x27, 0x4D | ext}, {XK_Down, 0x28, 0x50 | ext}, {XK_Prior, 0x21, 0x49 | ext},
    {XK_Next, 0x22, 0x51 | ext}, {XK_End, 0x23, 0x4F | ext}, {XK_Insert, 0x2D, 0x52 | ext},
    {XK_Delete, 0x2E, 0x53 | ext},
    {XK_KP_Home, 0x24, 0x47}, {XK_KP_Left, 0x25, 0x4B}, {XK_KP_Up, 0x26, 0x48}, {XK_KP_Right, 0x27, 0x4D},
    {XK_KP_Down, 0x28, 0x50}, {XK_KP_Prior, 0x21, 0x49}, {XK_KP_Next, 0x22, 0x51}, {XK_KP_End, 0x23, 0x4F},
    {XK_KP_Begin, 0x0C, 0x4C}, {XK_KP_Insert, 0x2D, 0x52}, {XK_KP_Delete, 0x2E, 0x53},
    {XK_KP_Enter, 0x0D, 0x1C | ext}, {XK_KP_Divide, 0x6F, 0x35 | ext}, {XK_KP_Multiply, 0x6A, 0x37},
    {XK_KP_Add, 0x6B, 0x4E}, {XK_KP_Subtract, 0x6D, 0x4A}, {XK_KP_Decimal, 0x6E, 0x53},
    {XK_KP_Separator, 0x6E, 0x53},
    {XK_KP_0, 0x60, 0x52}, {XK_KP_1, 0x61, 0x4F}, {XK_KP_2, 0x62, 0x50}, {XK_KP_3, 0x63, 0x51},
    {XK_KP_4, 0x64, 0x4B}, {XK_KP_5, 0x65, 0x4C}, {XK_KP_6, 0x66, 0x4D}, {XK_KP_7, 0x67, 0x47},
    {XK_KP_8, 0x68, 0x48}, {XK_KP_9, 0x69, 0x49},
    {XK_F1, 0x70, 0x3B}, {XK_F2, 0x71, 0x3C}, {XK_F3, 0x72, 0x3D}, {XK_F4, 0x73, 0x3E}, {XK_F5, 0x74, 0x3F},
    {XK_F6, 0x75, 0x40}, {XK_F7, 0x76, 0x41}, {XK_F8, 0x77, 0x42}, {XK_F9, 0x78, 0x43}, {XK_F10, 0x79, 0x44},
    {XK_F11, 0x7A, 0x57}, {XK_F12, 0x7B, 0x58}, {XK_F13, 0x7C, 0x64}, {XK_F14, 0x7D, 0x65},
    {XK_F15, 0x7E, 0x66}, {XK_F16, 0x7F, 0x67}, {XK_F17, 0x80, 0x68}, {XK_F18, 0x81, 0x69},
    {XK_F19, 0x82, 0x6A}, {XK_F20, 0x83, 0x6B}, {XK_F21, 0x84, 0x6C}, {XK_F22, 0x85, 0x6D},
    {XK_F23, 0x86, 0x6E}, {XK_F24, 0x87, 0x76},
    // Right Shift has a scan code of its own and no E0 prefix.
    {XK_Shift_L, 0x10, 0x2A}, {XK_Shift_R, 0x10, 0x36}, {XK_Control_L, 0x11, 0x1D},
    {XK_Control_R, 0x11, 0x1D | ext}, {XK_Alt_L, 0x12, 0x38}, {XK_Alt_R, 0x12, 0x38 | ext},
    {XK_Meta_L, 0x12, 0x38}, {XK_Meta_R, 0x12, 0x38 | ext}, {XK_ISO_Level3_Shift, 0x12, 0x38 | ext},
    {XK_Super_L, 0x5B, 0x5B | ext}, {XK_Super_R, 0x5C, 0x5C | ext}, {XK_Menu, 0x5D, 0x5D | ext},
};

// One punctuation position with its virtual key on each of the three layouts. A 0 makes
// keyFromLevelZero pass over the entry and go on to usLetters.
struct OemKey {
    int scan;
    int us, de, fr;  // 0: a letter on that layout (its keysym decides)
};

// Punctuation keys by position: Windows gives German and French layouts
// codes of their own, not the US ones.
const OemKey oemKeys[] = {
    {0x29, VK_OEM_3, VK_OEM_5, VK_OEM_7},
    {0x0C, VK_OEM_MINUS, VK_OEM_4, VK_OEM_4},
    {0x0D, VK_OEM_PLUS, VK_OEM_6, VK_OEM_PLUS},
    {0x1A, VK_OEM_4, VK_OEM_1, VK_OEM_6},
    {0x1B, VK_OEM_6, VK_OEM_PLUS, VK_OEM_1},
    {0x2B, VK_OEM_5, VK_OEM_2, VK_OEM_5},
    {0x27, VK_OEM_1, VK_OEM_3, 0},
    {0x28, VK_OEM_7, VK_OEM_7, VK_OEM_3},
    {0x32, 0, 0, VK_OEM_COMMA},
    {0x33, VK_OEM_COMMA, VK_OEM_COMMA, VK_OEM_PERIOD},
    {0x34, VK_OEM_PERIOD, VK_OEM_PERIOD, VK_OEM_2},
    {0x35, VK_OEM_2, VK_OEM_MINUS, VK_OEM_8},
    {0x56, VK_OEM_102, VK_OEM_102, VK_OEM_102},
};

// US letters by scan code, for layouts whose letters are not Latin (Cyrillic, Greek, ...).
const char usLetters[0x33] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0, 0, 0, 0,
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 0, 0, 0, 0, 0,
    'Z', 'X', 'C', 'V', 'B', 'N', 'M',
};

// Answers a pointer into the static table, or null when the keysym has no entry.
const SpecialKey* findSpecial(unsigned long keysym) {
    for (const SpecialKey& key : specialKeys)
        if (key.keysym == keysym) return &key;
    return nullptr;
}

}  // namespace

// Tells layouts apart by two letter positions: scan 0x15 is Y on US but Z on German, and scan 0x10
// is Q on US but A on French. Anything else counts as US.
Layout layoutFromKeys(unsigned long keysymAtScan10, unsigned long keysymAtScan15) {
    if (keysymAtScan15 == XK_z) return Layout::German;
    if (keysymAtScan10 == XK_a) return Layout::French;
    return Layout::Us;
}

// Finds the key's fixed identity from its unshifted keysym, trying the special keys first, then
// Latin letters, the digit row, punctuation by position and last the US letter at that position.
// The order matters: a letter keysym wins over position, so the key at 0x10 is A on a French
// layout. A virtualKey of 0 means there is no key to report.
KeyIdentity keyFromLevelZero(unsigned long keysym, int keycode, Layout layout) {
    if (const SpecialKey* key = findSpecial(keysym))
        return KeyIdentity{key->virtualKey, key->scan & 0xFF, (key->scan & ext) != 0};
    // Vendor keys (volume, media): Windows apps see no key message for them.
    if ((keysym & 0xFFFF0000UL) == 0x10080000UL) return KeyIdentity{0, 0, true};
    // X keycodes here are the PC scan codes plus 8, which holds for the main block up to scan
    // 0x58: keycode 24 is scan 0x10. Keys beyond it must be in the special table to be known.
    int scan = keycode >= 9 && keycode <= 8 + 0x58 ? keycode - 8 : 0;
    if (!scan) return KeyIdentity{0, 0, false};
    if (keysym >= XK_a && keysym <= XK_z) return KeyIdentity{static_cast<int>('A' + (keysym - XK_a)), scan, false};
    if (keysym >= XK_A && keysym <= XK_Z) return KeyIdentity{static_cast<int>('A' + (keysym - XK_A)), scan, false};
    // The digit row gives '1'..'9', '0' on every layout, French included.
    if (scan >= 0x02 && scan <= 0x0B) return KeyIdentity{scan == 0x0B ? '0' : '0' + scan - 1, scan, false};
    // Runs before the US letters, so a Cyrillic letter on the key at 0x1A still gets a punctuation
    // code.
    for (const OemKey& key : oemKeys) {
        if (key.scan != scan) continue;
        int vk = layout == Layout::German ? key.de : layout == Layout::French ? key.fr : key.us;
        if (vk) return KeyIdentity{vk, scan, false};
    }
    // The bound comes first because scan reaches 0x58 while the table ends at 0x32.
    if (scan < static_cast<int>(sizeof usLetters) && usLetters[scan]) return KeyIdentity{usLetters[scan], scan, false};
    return KeyIdentity{0, scan, false};
}

// Adjusts the fixed identity for the few keys whose Windows code depends on the modifiers at the
// event. Keypad 7 is Home (0x24) at level zero, but with Num Lock and the keysym XK_KP_7 it
// becomes 0x60 + 7 = 0x67, with the same scan code. If Shift turns the keysym back to XK_KP_Home,
// the fixed identity stands.
KeyIdentity keyAtEventTime(KeyIdentity fixed, unsigned long eventKeysym, bool numLock) {
    if (numLock && eventKeysym >= XK_KP_0 && eventKeysym <= XK_KP_9)
        return KeyIdentity{static_cast<int>(0x60 + (eventKeysym - XK_KP_0)), fixed.scanCode, false};
    if (numLock && (eventKeysym == XK_KP_Decimal || eventKeysym == XK_KP_Separator))
        return KeyIdentity{0x6E, fixed.scanCode, false};
    // Pause and Print change identity when the layout gives these keysyms at a modified level:
    // Pause then reports as Cancel (0x03), with the scan code and prefix of Break.
    if (eventKeysym == XK_Break) return KeyIdentity{0x03, 0x46, true};
    if (eventKeysym == XK_Sys_Req) return KeyIdentity{0x2C, 0x54, false};
    return fixed;
}

// Decides the characters that Windows fixes itself, without the input method. fromTable true is
// final, even with empty text, which means the key types nothing; false sends keyEvent on to look
// the text up.
CharacterRule tableCharacter(unsigned long sym, int scan, int vk, bool shift, bool control, bool alt, bool altGr) {
    auto one = [](int c) { return CharacterRule{true, std::string(1, static_cast<char>(c))}; };
    // Handled, but with no character: Delete, for one, sends only its key message.
    const CharacterRule none{true, {}};
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter: return one(control ? 0x0A : 0x0D);
    case XK_BackSpace: return one(control ? 0x7F : 0x08);
    case XK_Tab:
    case XK_ISO_Left_Tab: return control ? none : one(0x09);
    case XK_Escape: return one(0x1B);
    case XK_space: return one(0x20);
    case XK_Delete:
    case XK_KP_Delete: return none;
    case XK_Break: return one(0x03);
    default: break;
    }
    // Below here only plain Ctrl combinations remain. Ctrl+Alt and AltGr may type a third-level
    // character, so they are left to the caller.
    if (!control || altGr || alt) return CharacterRule{false, {}};
    // Ctrl+A gives 1 and Ctrl+Z gives 26. It uses the virtual key, so it follows the letters of
    // the layout.
    if (vk >= 'A' && vk <= 'Z') return one(vk - 'A' + 1);
    // By position, as the Windows layouts define them: [ ] \ on US, ü + # on German.
    if (scan == 0x1A) return one(0x1B);
    if (scan == 0x1B) return one(0x1D);
    if (scan == 0x2B) return one(0x1C);
    // Ctrl+Shift+2 types a NUL. The string is built with a length of 1 because a literal "\0"
    // would convert to an empty string.
    if (shift && scan == 0x03) return CharacterRule{true, std::string(1, '\0')};
    if (shift && scan == 0x07) return one(0x1E);
    if (shift && scan == 0x0C) return one(0x1F);
    return none;
}

namespace {

// Encodes one code point in one to four bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// The UTF-8 text of a keysym without any input method, or an empty string for one that types
// nothing. Latin-1 keysyms equal their code points, and other characters carry theirs above
// 0x01000000: 0x01000416 is U+0416.
std::string keysymText(unsigned long sym) {
    std::string out;
    unsigned long c = 0;
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) c = sym;
    else if (sym >= 0x01000100UL && sym <= 0x0110FFFFUL) c = sym - 0x01000000UL;
    else if (sym == XK_EuroSign) c = 0x20AC;
    else if (sym >= XK_KP_0 && sym <= XK_KP_9) c = '0' + (sym - XK_KP_0);
    else {
        switch (sym) {
        case XK_KP_Decimal: c = '.'; break;
        case XK_KP_Separator: c = ','; break;
        case XK_KP_Add: c = '+'; break;
        case XK_KP_Subtract: c = '-'; break;
        case XK_KP_Multiply: c = '*'; break;
        case XK_KP_Divide: c = '/'; break;
        case XK_KP_Space: c = ' '; break;
        case XK_KP_Equal: c = '='; break;
        // The spacing form of a dead key is what WM_DEADCHAR carries.
        case XK_dead_grave: c = '`'; break;
        case XK_dead_acute: c = 0xB4; break;
        case XK_dead_circumflex: c = '^'; break;
        case XK_dead_tilde: c = '~'; break;
        case XK_dead_diaeresis: c = 0xA8; break;
        case XK_dead_cedilla: c = 0xB8; break;
        case XK_dead_abovering: c = 0xB0; break;
        case XK_dead_macron: c = 0xAF; break;
        case XK_dead_caron: c = 0x2C7; break;
        default: break;
        }
    }
    if (c) appendUtf8(out, c);
    return out;
}

namespace {

// One bit per keycode, eight to a byte with the lowest first: keycode 50 is bit 2 of byte 6.
// XQueryKeymap uses the same layout, which lets keysHeldFromServer copy its answer straight in.
bool isHeld(const Keyboard& k, unsigned code) { return (k.held[code >> 3] >> (code & 7)) & 1; }

void setHeld(Keyboard& k, unsigned code, bool down) {
    if (down) k.held[code >> 3] |= static_cast<unsigned char>(1u << (code & 7));
    else k.held[code >> 3] &= static_cast<unsigned char>(~(1u << (code & 7)));
}

// Looks through all keycodes, so while both Shift keys are down, releasing one leaves the role
// held.
bool roleHeld(const Keyboard& k, KeyRole role) {
    for (unsigned code = 8; code < 256; ++code)
        if (k.codes[code].role == role && isHeld(k, code)) return true;
    return false;
}

// Works from the keysym, not the virtual key, because the table gives AltGr and Alt the same
// virtual key 0x12.
KeyRole roleOf(KeySym sym) {
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R: return RoleShift;
    case XK_Control_L:
    case XK_Control_R: return RoleControl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return RoleAlt;
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch: return RoleAltGr;
    case XK_Caps_Lock: return RoleCapsLock;
    case XK_Num_Lock: return RoleNumLock;
    default: return RoleNone;
    }
}

// Finds which modifier bits the wanted keys are bound to, since X leaves Mod1 to Mod5 to the
// keymap. The map is eight rows of max_keypermod keycodes, with 0 for an unused place; a key in
// row 3 adds 1 << 3, which is Mod1Mask. Answers 0 if none is bound.
unsigned modifierMaskOf(Connection& t, const XModifierKeymap* map, const KeySym* wanted, int wantedCount) {
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i) {
            KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (!code) continue;
            KeySym sym = XkbKeycodeToKeysym(t.display, code, 0, 0);
            for (int w = 0; w < wantedCount; ++w)
                if (sym == wanted[w]) mask |= 1u << modifier;
        }
    return mask;
}

void report(driver::Surface* s, KeyInput input) { commonKeyInput(s->window, input); }

// Cuts the text to the size of input.text and adds no terminator: textLength alone marks the end,
// so a NUL from Ctrl+Shift+2 survives.
void setText(KeyInput& input, const std::string& ansi) {
    int n = static_cast<int>(std::min(ansi.size(), sizeof input.text));
    std::memcpy(input.text, ansi.data(), static_cast<size_t>(n));
    input.textLength = n;
}

// Input-method text for a press; for an event it swallowed, the text it
// commits right away arrives as a KeyPress with keycode 0 just queued.
std::string lookupText(Connection& t, driver::Surface* s, XKeyEvent& event, bool filtered) {
    char buffer[64];
    KeySym sym = NoSymbol;
    Status status = 0;
    XKeyEvent* source = &event;
    XEvent commit;
    if (filtered) {
        // Looks only at events already read, so XPeekEvent can't block waiting for a commit that
        // may never come.
        if (!XEventsQueued(t.display, QueuedAlready)) return {};
        XPeekEvent(t.display, &commit);
        // Anything but a commit for the same window stays in the queue for its normal turn.
        if (commit.type != KeyPress || commit.xkey.keycode != 0 || commit.xkey.window != event.window) return {};
        XNextEvent(t.display, &commit);
        source = &commit.xkey;
    }
    // Without an input context, or with plainKeys set, the text comes from the keysym of the press
    // itself.
    if (s->plainKeys || !s->inputContext) {
        KeySym plain = NoSymbol;
        unsigned mods = 0;
        XkbLookupKeySym(t.display, static_cast<KeyCode>(event.keycode), event.state, &mods, &plain);
        return keysymText(plain);
    }
    int n = Xutf8LookupString(s->inputContext, source, buffer, sizeof buffer - 1, &sym, &status);
    // With other statuses the buffer holds no text, only a keysym or nothing.
    if (status != XLookupChars && status != XLookupBoth) return {};
    return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

}  // namespace

// Loads the keymap on first use; loadKeyboard sets the flag that makes later calls return at once.
void ensureKeyboard(Connection& t) {
    if (t.keyboard.loaded) return;
    // Repeats then come as presses alone, not as release + press pairs.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(t.display, True, &supported);
    loadKeyboard(t);
}

// Rebuilds the whole keycode table and the modifier masks, so it can run again on a changed
// keymap. The held bits and a pending dead key are left as they are.
void loadKeyboard(Connection& t) {
    Keyboard& k = t.keyboard;
    k.loaded = true;
    int minCode = 8, maxCode = 255;
    XDisplayKeycodes(t.display, &minCode, &maxCode);
    KeySym at10 = XkbKeycodeToKeysym(t.display, 0x10 + 8, 0, 0);
    KeySym at15 = XkbKeycodeToKeysym(t.display, 0x15 + 8, 0, 0);
    // The layout must be known before the loop, as keyFromLevelZero picks punctuation codes by it.
    k.layout = layoutFromKeys(at10, at15);
    for (int code = 0; code < 256; ++code) {
        KeyCodeInfo& info = k.codes[code];
        // Clears first, so a keycode that has lost its keysym doesn't keep its old identity.
        info = KeyCodeInfo{};
        if (code < minCode || code > maxCode) continue;
        info.keysym = XkbKeycodeToKeysym(t.display, static_cast<KeyCode>(code), 0, 0);
        if (info.keysym == NoSymbol) continue;
        KeyIdentity key = keyFromLevelZero(info.keysym, code, k.layout);
        info.virtualKey = key.virtualKey;
        info.scanCode = key.scanCode;
        info.extended = key.extended;
        info.role = roleOf(info.keysym);
    }
    const KeySym numLock[] = {XK_Num_Lock};
    const KeySym alt[] = {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R};
    const KeySym levelThree[] = {XK_ISO_Level3_Shift, XK_Mode_switch};
    // The masks stay 0 if the server gives no map; tests against them are then false.
    k.numLockMask = k.altMask = k.levelThreeMask = 0;
    if (XModifierKeymap* map = XGetModifierMapping(t.display)) {
        k.numLockMask = modifierMaskOf(t, map, numLock, 1);
        k.altMask = modifierMaskOf(t, map, alt, 4);
        k.levelThreeMask = modifierMaskOf(t, map, levelThree, 2);
        XFreeModifiermap(map);
    }
}

// Replaces the tracked key state with the server's, for keys that went down or up without an event
// reaching us, and passes modifiers and locks on to the common layer.
void keysHeldFromServer(Connection& t) {
    ensureKeyboard(t);
    char keys[32];
    XQueryKeymap(t.display, keys);
    std::memcpy(t.keyboard.held, keys, sizeof keys);
    XkbStateRec state{};
    XkbGetState(t.display, XkbUseCoreKbd, &state);
    const Keyboard& k = t.keyboard;
    bool altGr = roleHeld(k, RoleAltGr);
    // AltGr counts as both Ctrl and Alt here, unlike in keyEvent, where it has a flag of its own.
    commonKeysHeld(roleHeld(k, RoleShift), roleHeld(k, RoleControl) || altGr, roleHeld(k, RoleAlt) || altGr,
                   (state.locked_mods & LockMask) != 0, (state.locked_mods & k.numLockMask) != 0);
}

// Turns one X key event into one report: it updates the held keys and lock state, settles the
// key's identity, then for a press finds its text. filtered says that the input method took the
// event; the key is still reported, because Windows programs see the key message as well as the
// text.
void keyEvent(Connection& t, driver::Surface* s, XKeyEvent& event, bool filtered) {
    ensureKeyboard(t);
    Keyboard& k = t.keyboard;
    if (event.keycode == 0) {
        // Text an input method committed without a key of its own.
        std::string text = lookupText(t, s, event, false);
        if (text.empty()) return;
        KeyInput input{};
        // Reported as a press with no virtual key, carrying only text; no release follows.
        input.down = true;
        setText(input, utf8ToAnsi(text.data(), static_cast<int>(text.size())));
        report(s, input);
        return;
    }
    unsigned code = event.keycode & 0xFF;
    const KeyCodeInfo& info = k.codes[code];
    bool down = event.type == KeyPress;
    // Must be read before setHeld marks the key: with detectable auto-repeat, a press of a key
    // already down is a repeat.
    bool repeat = down && isHeld(k, code);
    setHeld(k, code, down);

    // Lock state after the event: X gives it before. A locking key locks on
    // its press and unlocks on the release of the press that found it locked.
    bool caps = (event.state & LockMask) != 0, num = (event.state & k.numLockMask) != 0;
    // With Caps Lock off, the press gives on and the release keeps it on. With it on, the press
    // still gives on and the release turns it off. Repeats are left out, or they would overwrite
    // capsLockedBeforePress with the state after the first press.
    if (info.role == RoleCapsLock && !repeat) {
        if (down) {
            k.capsLockedBeforePress = caps;
            caps = true;
        } else {
            caps = !k.capsLockedBeforePress;
        }
    }
    if (info.role == RoleNumLock && !repeat) {
        if (down) {
            k.numLockedBeforePress = num;
            num = true;
        } else {
            num = !k.numLockedBeforePress;
        }
    }
    // Comes after the held bits and locks are updated, since a key without a report can still
    // matter: Mode_switch has the AltGr role but no entry in specialKeys.
    if (info.virtualKey == 0) return;

    KeySym eventSym = NoSymbol;
    unsigned consumed = 0;
    XkbLookupKeySym(t.display, static_cast<KeyCode>(event.keycode), event.state, &consumed, &eventSym);
    KeyIdentity key = keyAtEventTime(KeyIdentity{info.virtualKey, info.scanCode, info.extended}, eventSym,
                                  (event.state & k.numLockMask) != 0);

    // Read after setHeld, so they include this event: pressing Shift reports shiftDown as true,
    // releasing the only one held as false.
    bool shift = roleHeld(k, RoleShift), control = roleHeld(k, RoleControl), alt = roleHeld(k, RoleAlt);
    bool altGr = roleHeld(k, RoleAltGr);
    KeyInput input{};
    input.down = down;
    input.repeat = repeat;
    input.shiftDown = shift;
    // The keys as they are; the common layer reads AltGr as Ctrl + Alt.
    input.controlDown = control;
    input.altDown = alt;
    input.altGrDown = altGr;
    input.capsLockOn = caps;
    input.numLockOn = num;

    // AltGr is reported as the right Alt key with altGrDown; the common layer adds
    // the left Ctrl that Windows makes up for it, so both drivers share that rule.
    input.virtualKey = key.virtualKey;
    input.scanCode = key.scanCode;
    input.extended = key.extended;
    if (down) {
        CharacterRule rule = tableCharacter(eventSym, key.scanCode, key.virtualKey, shift, control, alt, altGr);
        std::string utf8;
        if (rule.fromTable) {
            // Called only to take a commit for this press off the queue; left there, it would
            // arrive later as text of its own.
            if (filtered) lookupText(t, s, event, true);  // the input method's text is not ours to give
            setText(input, rule.text);
        } else if (control && alt && !altGr) {
            // Ctrl+Alt is AltGr on Windows: the layout's third-level character, if it has one.
            KeySym third = NoSymbol, plain = NoSymbol;
            unsigned mods = 0;
            // Ctrl and Alt are taken out so that both lookups differ only in the third-level
            // modifier. On a German layout Ctrl+Alt+Q then finds @ against q.
            unsigned base = event.state & ~(ControlMask | k.altMask);
            XkbLookupKeySym(t.display, static_cast<KeyCode>(event.keycode), base | k.levelThreeMask, &mods, &third);
            XkbLookupKeySym(t.display, static_cast<KeyCode>(event.keycode), base, &mods, &plain);
            // Equal keysyms mean that the layout has no third level on this key, so the
            // combination types nothing.
            if (third != plain) utf8 = keysymText(third);
        } else if (filtered && eventSym >= XK_dead_grave && eventSym <= XK_dead_greek) {
            input.deadKey = true;
            utf8 = keysymText(eventSym);
            // Kept for the next press, in case that letter doesn't combine with the accent.
            k.pendingDead = utf8;
        } else {
            // If the input method swallowed the press and committed nothing while an accent is
            // pending, both are typed: an acute followed by x gives the accent and then x.
            utf8 = lookupText(t, s, event, filtered);
            // A letter the accent does not combine with: Windows types both, Xlib drops the accent.
            if (filtered && utf8.empty() && !k.pendingDead.empty()) utf8 = k.pendingDead + keysymText(eventSym);
        }
        // Keys with a role, such as Shift, leave the accent pending, so it can still meet a
        // capital letter.
        if (!input.deadKey && info.role == RoleNone) k.pendingDead.clear();
        // Table text is already in its final bytes; only looked-up text is UTF-8 and needs the
        // code page.
        if (!rule.fromTable) setText(input, utf8ToAnsi(utf8.data(), static_cast<int>(utf8.size())));
    }
    report(s, input);
}

}  // namespace x11
