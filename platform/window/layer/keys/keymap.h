// Key mapping that needs no display: X keysyms and keycodes to Windows
// virtual keys, scan codes, extended bits, and the characters Windows types.
#pragma once

#include <string>

namespace x11 {

struct KeyIdentity {
    int virtualKey;  // 0: no key message
    int scanCode;
    bool extended;
};

// Which table the punctuation keys follow: Windows gives German and French
// layouts codes of their own for the same positions.
enum class Layout : unsigned char { Us, German, French };

// From the keysyms at two positions: German (QWERTZ: 'z' at scan 15),
// French (AZERTY: 'a' at scan 10), else US.
Layout layoutFromKeys(unsigned long keysymAtScan10, unsigned long keysymAtScan15);

// A keycode's fixed identity from its level-0 keysym; evdev and the older
// xfree86 keycodes agree that a main-block key is its scan code + 8.
KeyIdentity keyFromLevelZero(unsigned long keysym, int keycode, Layout layout);

// The keysym the event produced (with its modifiers) can change the key:
// keypad digits under Num Lock, Break under Ctrl, Sys_Req under Alt.
KeyIdentity keyAtEventTime(KeyIdentity fixed, unsigned long eventKeysym, bool numLock);

// False for the keys whose WM_CHAR the common layer's table gives whatever
// the input method says (Ctrl combinations, Enter, Backspace, Tab, Esc,
// Space, Delete, Break): the driver passes no text for them. Ctrl+Alt
// without AltGr types text: Windows reads it as AltGr.
bool typesInputMethodText(unsigned long eventKeysym, bool control, bool alt, bool altGr);

// A keysym's character as UTF-8, without an input method (empty: none).
std::string keysymText(unsigned long keysym);

}  // namespace x11
