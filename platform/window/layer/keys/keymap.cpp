// Key mapping without a display: the keysym and keycode tables behind
// keymap.h. keyFromLevelZero gives a keycode its fixed identity,
// keyAtEventTime the few changes a modifier makes, then the characters.

#include "platform/window/layer/keys/keymap.h"
#include "platform/window/layer/keys/key_roles.h"

#include "platform/window/window.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace x11 {
namespace {

// The flag lies above the eight bits of a scan code, so one int holds both. keyFromLevelZero
// splits them again: 0x147 becomes scan 0x47 with extended true.
constexpr int ext = 0x100;  // scan | ext: the E0 prefix

// A key known by its keysym alone, wherever its keycode lies. The scan field may carry ext, so it
// must be masked before use.
struct SpecialKey {
    unsigned long keysym;
    int virtualKey;
    int scan;
};

// The keypad's Home and the separate Home share virtual key 0x24 and scan 0x47; only ext tells
// them apart. The keypad's 7 has that scan too, but virtual key 0x67, because it is the same
// physical key under Num Lock.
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
    // Media and browser keys, with the E0 scan codes of their PC keys. A real keyboard's
    // Refresh key gives XF86Reload; XF86Refresh is the older name.
    {XF86XK_AudioMute, VK_VOLUME_MUTE, 0x20 | ext}, {XF86XK_AudioLowerVolume, VK_VOLUME_DOWN, 0x2E | ext},
    {XF86XK_AudioRaiseVolume, VK_VOLUME_UP, 0x30 | ext}, {XF86XK_AudioNext, VK_MEDIA_NEXT_TRACK, 0x19 | ext},
    {XF86XK_AudioPrev, VK_MEDIA_PREV_TRACK, 0x10 | ext}, {XF86XK_AudioStop, VK_MEDIA_STOP, 0x24 | ext},
    {XF86XK_AudioPlay, VK_MEDIA_PLAY_PAUSE, 0x22 | ext}, {XF86XK_Mail, VK_LAUNCH_MAIL, 0x6C | ext},
    {XF86XK_AudioMedia, VK_LAUNCH_MEDIA_SELECT, 0x6D | ext}, {XF86XK_Back, VK_BROWSER_BACK, 0x6A | ext},
    {XF86XK_Forward, VK_BROWSER_FORWARD, 0x69 | ext}, {XF86XK_Refresh, VK_BROWSER_REFRESH, 0x67 | ext},
    {XF86XK_Reload, VK_BROWSER_REFRESH, 0x67 | ext}, {XF86XK_Stop, VK_BROWSER_STOP, 0x68 | ext},
    {XF86XK_Search, VK_BROWSER_SEARCH, 0x65 | ext}, {XF86XK_Favorites, VK_BROWSER_FAVORITES, 0x66 | ext},
    {XF86XK_HomePage, VK_BROWSER_HOME, 0x32 | ext}, {XF86XK_Calculator, VK_LAUNCH_APP2, 0x21 | ext},
};

// One punctuation position with its virtual key for each layout. A zero makes keyFromLevelZero go
// on to the US letters: scan 0x32 is M on a US keyboard but a comma key on a French one.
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

// Null is an ordinary result: it sends keyFromLevelZero on to its rules by letter and position.
const SpecialKey* findSpecial(unsigned long keysym) {
    for (const SpecialKey& key : specialKeys)
        if (key.keysym == keysym) return &key;
    return nullptr;
}

}  // namespace

// Both arguments must be unshifted keysyms, since only the lower-case letters are compared. The z
// test comes first, so it wins if both would match.
Layout layoutFromKeys(unsigned long keysymAtScan10, unsigned long keysymAtScan15) {
    if (keysymAtScan15 == XK_z) return Layout::German;
    if (keysymAtScan10 == XK_a) return Layout::French;
    return Layout::Us;
}

// The order of the tests matters. Named keys come first, as their keycodes need not follow the
// scan + 8 rule; letters go by keysym before any position is looked at; digits, punctuation and
// the US letters then go by position. A Cyrillic keysym on keycode 24 gives scan 0x10, matches no
// earlier rule and ends as 'Q', so shortcuts still work on that layout.
KeyIdentity keyFromLevelZero(unsigned long keysym, int keycode, Layout layout) {
    if (const SpecialKey* key = findSpecial(keysym))
        return KeyIdentity{key->virtualKey, key->scan & 0xFF, (key->scan & ext) != 0};
    // Other vendor keys (brightness, sleep...): Windows apps see no key message for them.
    if ((keysym & 0xFFFF0000UL) == 0x10080000UL) return KeyIdentity{0, 0, true};
    // Only keycodes 9 to 96 are turned into scans 0x01 to 0x58. Outside that range the subtraction
    // is not used, and a key without a row in specialKeys gets no identity.
    int scan = keycode >= 9 && keycode <= 8 + 0x58 ? keycode - 8 : 0;
    if (!scan) return KeyIdentity{0, 0, false};
    // The letter follows the layout while the scan follows the position: the German z at scan 0x15
    // gives 'Z', where a US keyboard has Y. This must precede the punctuation table, because the
    // French m sits at scan 0x27, a punctuation key elsewhere.
    if (keysym >= XK_a && keysym <= XK_z) return KeyIdentity{static_cast<int>('A' + (keysym - XK_a)), scan, false};
    if (keysym >= XK_A && keysym <= XK_Z) return KeyIdentity{static_cast<int>('A' + (keysym - XK_A)), scan, false};
    // The digit row gives '1'..'9', '0' on every layout, French included.
    if (scan >= 0x02 && scan <= 0x0B) return KeyIdentity{scan == 0x0B ? '0' : '0' + scan - 1, scan, false};
    for (const OemKey& key : oemKeys) {
        if (key.scan != scan) continue;
        int vk = layout == Layout::German ? key.de : layout == Layout::French ? key.fr : key.us;
        // A zero is no answer yet. With a non-Latin layout, which uses the US column, scan 0x32
        // falls through here and becomes 'M' from usLetters.
        if (vk) return KeyIdentity{vk, scan, false};
    }
    // The table ends at scan 0x32 while scans run up to 0x58, so the size test must come before
    // the lookup.
    if (scan < static_cast<int>(sizeof usLetters) && usLetters[scan]) return KeyIdentity{usLetters[scan], scan, false};
    // The scan is kept although no virtual key was found.
    return KeyIdentity{0, scan, false};
}

// The fixed identity comes from the level-0 keysym, which for a keypad key is usually its
// navigation meaning. With Num Lock on, XK_KP_7 turns Home into 0x60 + 7 = 0x67 and keeps scan
// 0x47.
KeyIdentity keyAtEventTime(KeyIdentity fixed, unsigned long eventKeysym, bool numLock) {
    if (numLock && eventKeysym >= XK_KP_0 && eventKeysym <= XK_KP_9)
        return KeyIdentity{static_cast<int>(0x60 + (eventKeysym - XK_KP_0)), fixed.scanCode, false};
    if (numLock && (eventKeysym == XK_KP_Decimal || eventKeysym == XK_KP_Separator))
        return KeyIdentity{0x6E, fixed.scanCode, false};
    // Here the scan changes as well: Pause, fixed as 0x13 with scan 0x45, becomes 0x03 with scan
    // 0x46 and the extended bit. Num Lock plays no part.
    if (eventKeysym == XK_Break) return KeyIdentity{0x03, 0x46, true};
    if (eventKeysym == XK_Sys_Req) return KeyIdentity{0x2C, 0x54, false};
    // Other modifiers leave the key alone: Shift+1 may produce an exclamation mark, but its
    // virtual key stays '1'.
    return fixed;
}

// The listed keys are refused before the modifiers are looked at. For the rest only Ctrl by itself
// blocks text: Ctrl+C gives false, Ctrl+Alt+Q and a plain Q give true.
bool typesInputMethodText(unsigned long sym, bool control, bool alt, bool altGr) {
    switch (sym) {
    case XK_Return: case XK_KP_Enter: case XK_BackSpace: case XK_Tab: case XK_ISO_Left_Tab: case XK_Escape:
    case XK_space: case XK_Delete: case XK_KP_Delete: case XK_Break:
        return false;
    default:
        return !control || alt || altGr;
    }
}

namespace {

// Expects a code point of at most 0x10FFFF, which the ranges in keysymText ensure. Each following
// byte carries six bits: the euro sign 0x20AC becomes E2 82 AC.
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

// Alt_R and ISO_Level3_Shift have the same virtual key and scan in specialKeys, so this role is
// what separates a right Alt from AltGr. Keys without a role still have their key identity.
KeyRole roleOf(unsigned long sym) {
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

// Works from the keysym alone, so modifiers must already be applied to it.
std::string keysymText(unsigned long sym) {
    std::string out;
    unsigned long c = 0;
    // Latin-1 keysyms equal their code points; the control ranges between and below are left out.
    // Unicode keysyms carry theirs above 0x01000000, so 0x01000416 gives 0x416.
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) c = sym;
    else if (sym >= 0x01000100UL && sym <= 0x0110FFFFUL) c = sym - 0x01000000UL;
    else if (sym == XK_EuroSign) c = 0x20AC;
    else if (sym >= XK_KP_0 && sym <= XK_KP_9) c = '0' + (sym - XK_KP_0);
    else {
        // The keypad's decimal and separator keys differ in their characters here, though
        // keyAtEventTime gives both virtual key 0x6E.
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
        // The caron lies outside Latin-1, unlike the other accents here, and comes out as the two
        // bytes CB 87.
        case XK_dead_caron: c = 0x2C7; break;
        default: break;
        }
    }
    // Zero means no rule matched, and the string stays empty. That is the normal result for keys
    // such as F1 or Shift.
    if (c) appendUtf8(out, c);
    return out;
}

}  // namespace x11
