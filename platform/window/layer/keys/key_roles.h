// Key roles, held keys and the lock rule, once for both display drivers:
// nothing here needs a display (roleOf lives with the key tables, keymap.cpp).
#pragma once

namespace x11 {

// What a keycode does besides its key message, from its level-0 keysym.
enum KeyRole : unsigned char { RoleNone, RoleShift, RoleControl, RoleAlt, RoleAltGr, RoleCapsLock, RoleNumLock };
KeyRole roleOf(unsigned long keysym);

// Keycodes held, one bit each (as X's keymap vector).
inline bool isHeld(const unsigned char (&held)[32], unsigned code) {
    return code < 256 && ((held[code >> 3] >> (code & 7)) & 1);
}
inline void setHeld(unsigned char (&held)[32], unsigned code, bool down) {
    if (code >= 256) return;
    if (down) held[code >> 3] |= static_cast<unsigned char>(1u << (code & 7));
    else held[code >> 3] &= static_cast<unsigned char>(~(1u << (code & 7)));
}
// Whether a key of that role is held; codes: 256 entries with a `role`.
template <class Code>
bool roleHeld(const Code (&codes)[256], const unsigned char (&held)[32], KeyRole role) {
    for (unsigned code = 8; code < 256; ++code)
        if (codes[code].role == role && isHeld(held, code)) return true;
    return false;
}

// A lock's state after the event, as Windows reports it, from its state
// before: a locking key locks on its press and unlocks on the release of the
// press that found it locked; a repeat changes nothing.
inline bool lockAfter(bool lockedBefore, bool down, bool repeat, bool& lockedBeforePress) {
    if (repeat) return lockedBefore;
    if (!down) return !lockedBeforePress;
    lockedBeforePress = lockedBefore;
    return true;
}

}  // namespace x11
