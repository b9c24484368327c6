// X keys to characters without a display: the X11 driver's key tables decide
// the key and what the input method's text counts for, the common layer's
// table the WM_CHAR. Each row is one press as Xlib reports it (the keycode's
// level-0 keysym, the keysym the modifiers picked, what the lookup typed).
#include "tests/window/window_test_support.h"

#include "platform/window/x11/keyboard.h"

#include <X11/keysym.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using scripted::Alt;
using scripted::AltGr;
using scripted::Control;
using scripted::NoModifier;
using scripted::Shift;

// One key press with the result Windows would give. reportOf turns the first fields into the
// KeyInput a driver would send, the test plays it through the scripted driver to a recording
// window, and the characters that arrive are compared with the last field. The lookup is only an
// input and often differs from the expected character: ctrl+backspace looks up 0x08 but has to
// type 0x7F.
struct XPress {
    const char* name;
    unsigned long levelZero;   // the keycode's keysym without modifiers
    // For example XK_a has keycode 38, and 38 - 8 = 30 = 0x1E, its scan code. Keys outside the
    // main block, such as Home at 110, do not follow this sum.
    int keycode;               // evdev: a main-block key is its scan code + 8
    unsigned long eventSym;    // the keysym with the event's modifiers
    unsigned modifiers;
    // Passed on beside eventSym, since the keypad keys change their identity with it.
    bool numLock;
    std::string lookup;        // what Xlib's lookup typed (may hold a 0x00)
    // An empty list means the press must type nothing, which is checked just as strictly as a
    // character.
    std::vector<std::pair<unsigned, int>> characters;   // (message, code) expected
};

// What the driver reports for the press: its key, and the text it passes on.
KeyInput reportOf(const XPress& p) {
    // Two steps, as in the driver: the level-0 keysym fixes the physical key, then the event's
    // keysym and num lock may change it. Keypad 7 starts as Home and becomes the numpad digit when
    // the event carries XK_KP_7 under num lock. The layout is fixed to US, so rows must use US key
    // positions.
    x11::KeyIdentity key = x11::keyAtEventTime(x11::keyFromLevelZero(p.levelZero, p.keycode, x11::Layout::Us),
                                               p.eventSym, p.numLock);
    bool shift = p.modifiers & Shift, control = p.modifiers & Control, alt = p.modifiers & Alt;
    bool altGr = p.modifiers & AltGr;
    // Built from the virtual key after the event-time change, so ctrl+pause is already break here.
    KeyInput input = scripted::keyInput(key.virtualKey, true, p.modifiers);
    // Set after keyInput, so the table's scan code and extended flag replace whatever it filled
    // in. The extended flag is what tells keypad Enter from the main Return, which share a virtual
    // key.
    input.scanCode = key.scanCode;
    input.extended = key.extended;
    input.numLockOn = p.numLock;
    // The rule needs both the keysym and the final key, because the same modifiers give different
    // results by key: ctrl+shift+2 must type 0x00 while ctrl+2 must type nothing.
    x11::CharacterRule rule = x11::tableCharacter(p.eventSym, key.scanCode, key.virtualKey, shift, control, alt, altGr);
    // When the table claims the press its text wins even if it is empty, which is how a wrong
    // lookup gets suppressed. Only a press the table leaves alone passes on what Xlib typed.
    const std::string& text = rule.fromTable ? rule.text : p.lookup;
    // The length is carried separately because the text may be a single 0x00, which a
    // terminator-based length would count as empty.
    input.textLength = static_cast<int>(text.size());
    // Copies at most the size of the buffer and adds no terminator, so readers have to go by
    // textLength.
    text.copy(input.text, sizeof input.text);
    return input;
}

// Has to be defined above presses: the rows copy it while the file's globals are initialised, and
// that happens in order of definition.
const std::vector<std::pair<unsigned, int>> noCharacter;
// Builds a list of exactly one pair; no row expects more than one character from a press.
std::vector<std::pair<unsigned, int>> typed(unsigned message, int code) { return {{message, code}}; }

// Every key either table names, with Xlib's own (often wrong) lookup beside it.
const XPress presses[] = {
    {"return", XK_Return, 36, XK_Return, NoModifier, false, "\r", typed(WM_CHAR, 0x0D)},
    {"shift+return", XK_Return, 36, XK_Return, Shift, false, "\r", typed(WM_CHAR, 0x0D)},
    {"ctrl+return", XK_Return, 36, XK_Return, Control, false, "\r", typed(WM_CHAR, 0x0A)},
    {"alt+return", XK_Return, 36, XK_Return, Alt, false, "\r", typed(WM_SYSCHAR, 0x0D)},
    {"keypad enter", XK_KP_Enter, 104, XK_KP_Enter, NoModifier, false, "\r", typed(WM_CHAR, 0x0D)},
    {"ctrl+keypad enter", XK_KP_Enter, 104, XK_KP_Enter, Control, false, "\r", typed(WM_CHAR, 0x0A)},
    {"backspace", XK_BackSpace, 22, XK_BackSpace, NoModifier, false, "\b", typed(WM_CHAR, 0x08)},
    {"shift+backspace", XK_BackSpace, 22, XK_BackSpace, Shift, false, "\b", typed(WM_CHAR, 0x08)},
    {"ctrl+backspace", XK_BackSpace, 22, XK_BackSpace, Control, false, "\b", typed(WM_CHAR, 0x7F)},
    {"tab", XK_Tab, 23, XK_Tab, NoModifier, false, "\t", typed(WM_CHAR, 0x09)},
    {"shift+tab", XK_Tab, 23, XK_ISO_Left_Tab, Shift, false, "", typed(WM_CHAR, 0x09)},
    {"ctrl+tab", XK_Tab, 23, XK_Tab, Control, false, "\t", noCharacter},
    {"ctrl+shift+tab", XK_Tab, 23, XK_ISO_Left_Tab, Control | Shift, false, "", noCharacter},
    {"escape", XK_Escape, 9, XK_Escape, NoModifier, false, "\x1b", typed(WM_CHAR, 0x1B)},
    {"ctrl+escape", XK_Escape, 9, XK_Escape, Control, false, "\x1b", typed(WM_CHAR, 0x1B)},
    {"space", XK_space, 65, XK_space, NoModifier, false, " ", typed(WM_CHAR, 0x20)},
    {"ctrl+space (lookup 0x00)", XK_space, 65, XK_space, Control, false, std::string(1, '\0'),
     typed(WM_CHAR, 0x20)},
    {"alt+space", XK_space, 65, XK_space, Alt, false, " ", typed(WM_SYSCHAR, 0x20)},
    {"delete (lookup 0x7f)", XK_Delete, 119, XK_Delete, NoModifier, false, "\x7f", noCharacter},
    {"ctrl+delete", XK_Delete, 119, XK_Delete, Control, false, "\x7f", noCharacter},
    {"keypad delete", XK_KP_Delete, 91, XK_KP_Delete, NoModifier, false, "\x7f", noCharacter},
    {"keypad decimal under num lock", XK_KP_Delete, 91, XK_KP_Decimal, NoModifier, true, ".",
     typed(WM_CHAR, '.')},
    {"ctrl+pause is break", XK_Pause, 127, XK_Break, Control, false, "", typed(WM_CHAR, 0x03)},
    {"pause", XK_Pause, 127, XK_Pause, NoModifier, false, "", noCharacter},
    {"insert", XK_Insert, 118, XK_Insert, NoModifier, false, "", noCharacter},
    {"home", XK_Home, 110, XK_Home, NoModifier, false, "", noCharacter},
    {"end", XK_End, 115, XK_End, NoModifier, false, "", noCharacter},
    {"page up", XK_Prior, 112, XK_Prior, NoModifier, false, "", noCharacter},
    {"page down", XK_Next, 117, XK_Next, NoModifier, false, "", noCharacter},
    {"left", XK_Left, 113, XK_Left, NoModifier, false, "", noCharacter},
    {"up", XK_Up, 111, XK_Up, NoModifier, false, "", noCharacter},
    {"right", XK_Right, 114, XK_Right, NoModifier, false, "", noCharacter},
    {"down", XK_Down, 116, XK_Down, NoModifier, false, "", noCharacter},
    {"keypad 5 without num lock", XK_KP_Begin, 84, XK_KP_Begin, NoModifier, false, "", noCharacter},
    {"keypad 7 under num lock", XK_KP_Home, 79, XK_KP_7, NoModifier, true, "7", typed(WM_CHAR, '7')},
    {"keypad 7 without num lock", XK_KP_Home, 79, XK_KP_Home, NoModifier, false, "", noCharacter},
    {"keypad divide", XK_KP_Divide, 106, XK_KP_Divide, NoModifier, false, "/", typed(WM_CHAR, '/')},
    {"left shift", XK_Shift_L, 50, XK_Shift_L, Shift, false, "", noCharacter},
    {"right ctrl", XK_Control_R, 105, XK_Control_R, Control, false, "", noCharacter},
    {"left alt", XK_Alt_L, 64, XK_Alt_L, Alt, false, "", noCharacter},
    {"caps lock", XK_Caps_Lock, 66, XK_Caps_Lock, NoModifier, false, "", noCharacter},
    {"num lock", XK_Num_Lock, 77, XK_Num_Lock, NoModifier, false, "", noCharacter},
    {"scroll lock", XK_Scroll_Lock, 78, XK_Scroll_Lock, NoModifier, false, "", noCharacter},
    {"print screen", XK_Print, 107, XK_Print, NoModifier, false, "", noCharacter},
    {"left windows key", XK_Super_L, 133, XK_Super_L, NoModifier, false, "", noCharacter},
    {"right windows key", XK_Super_R, 134, XK_Super_R, NoModifier, false, "", noCharacter},
    {"menu key", XK_Menu, 135, XK_Menu, NoModifier, false, "", noCharacter},
    {"F1", XK_F1, 67, XK_F1, NoModifier, false, "", noCharacter},
    {"ctrl+F12", XK_F12, 96, XK_F12, Control, false, "", noCharacter},
    {"F24", XK_F24, 202, XK_F24, NoModifier, false, "", noCharacter},
    {"letter", XK_a, 38, XK_a, NoModifier, false, "a", typed(WM_CHAR, 'a')},
    {"shift+letter", XK_a, 38, XK_A, Shift, false, "A", typed(WM_CHAR, 'A')},
    {"alt+letter", XK_x, 53, XK_x, Alt, false, "x", typed(WM_SYSCHAR, 'x')},
    {"ctrl+a", XK_a, 38, XK_a, Control, false, "\x01", typed(WM_CHAR, 0x01)},
    {"ctrl+z", XK_z, 52, XK_z, Control, false, "\x1a", typed(WM_CHAR, 0x1A)},
    {"ctrl+shift+c", XK_c, 54, XK_C, Control | Shift, false, "\x03", typed(WM_CHAR, 0x03)},
    {"ctrl+[", XK_bracketleft, 34, XK_bracketleft, Control, false, "\x1b", typed(WM_CHAR, 0x1B)},
    {"ctrl+]", XK_bracketright, 35, XK_bracketright, Control, false, "\x1d", typed(WM_CHAR, 0x1D)},
    {"ctrl+backslash", XK_backslash, 51, XK_backslash, Control, false, "\x1c", typed(WM_CHAR, 0x1C)},
    {"ctrl+shift+2", XK_2, 11, XK_at, Control | Shift, false, std::string(1, '\0'), typed(WM_CHAR, 0x00)},
    {"ctrl+shift+6", XK_6, 15, XK_asciicircum, Control | Shift, false, "\x1e", typed(WM_CHAR, 0x1E)},
    {"ctrl+shift+minus", XK_minus, 20, XK_underscore, Control | Shift, false, "\x1f", typed(WM_CHAR, 0x1F)},
    {"ctrl+2", XK_2, 11, XK_2, Control, false, "2", noCharacter},
    {"ctrl+3 (lookup 0x1b)", XK_3, 12, XK_3, Control, false, "\x1b", noCharacter},
    {"ctrl+minus", XK_minus, 20, XK_minus, Control, false, "\x1f", noCharacter},
    {"ctrl+slash", XK_slash, 61, XK_slash, Control, false, "/", noCharacter},
    {"ctrl+alt+a on US: no third level", XK_a, 38, XK_a, Control | Alt, false, "", noCharacter},
    {"ctrl+alt+q with a third level", XK_q, 24, XK_q, Control | Alt, false, "@", typed(WM_CHAR, '@')},
    {"altgr+q", XK_q, 24, XK_at, AltGr, false, "@", typed(WM_CHAR, '@')},
    {"altgr+ctrl+q", XK_q, 24, XK_at, AltGr | Control, false, "@", typed(WM_CHAR, '@')},
    {"e acute, zero-extended", XK_eacute, 26, XK_eacute, NoModifier, false, "\xe9", typed(WM_CHAR, 0xE9)},
};

// Adds nothing to WindowTest but a suite name; the reset of the script and the recorder comes from
// there.
class XKeyCharacters : public WindowTest {};

TEST_F(XKeyCharacters, EachPressTypesWhatWindowsTypes) {
    WindowHandle w = makeRecorder();
    // makeRecorder leaves the window hidden. Showing it activates it, so that the queued keys have
    // a window to go to.
    showWindow(w, SW_SHOW);
    for (const XPress& p : presses) {
        SCOPED_TRACE(p.name);
        // The same window serves all rows, so the messages of the previous row, or of showing the
        // window, must go first.
        recorded.clear();
        KeyInput down = reportOf(p);
        scripted::queueKey(down);
        // Copied from the press so that key, scan code and modifiers agree; only the two fields
        // below differ.
        KeyInput up = down;
        up.down = false;
        // Keeps the release from offering the press's text a second time.
        up.textLength = 0;
        scripted::queueKey(up);
        // Each call queues its own quit behind the two key events, so a row is fully handled
        // before the next one starts.
        runLoop();
        // Key-down and key-up messages are left out. Dead characters are kept although no row
        // expects one, so an unwanted one shows up as a mismatch.
        std::vector<std::pair<unsigned, int>> characters;
        for (const Recorded& r : recorded)
            if (r.message == WM_CHAR || r.message == WM_SYSCHAR || r.message == WM_DEADCHAR)
                characters.emplace_back(r.message, int(r.wParam));
        // Compares message, code, count and order. A sign-extended e acute would fail here, as -23
        // instead of 233. Being an EXPECT, it lets the remaining rows run after a failure.
        EXPECT_EQ(characters, p.characters);
    }
}

}  // namespace
