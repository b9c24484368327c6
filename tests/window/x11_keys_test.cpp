// The X11 driver's key tables without a display: keycodes and keysyms to
// Windows keys, then whole presses through the common layer to the WM_CHAR
// Windows types (the driver decides the key and whether the input method's
// text counts, the common layer's table the rest).
#include "tests/window/window_test_support.h"

#include "platform/window/layer/keys/keymap.h"

#include <X11/XF86keysym.h>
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

// One row drives the whole path: reportOf turns it into the KeyInput a driver would report, and
// EachPressTypesWhatWindowsTypes queues that and compares the character messages that come out.
// The inputs are what Xlib says, right or wrong, and only the last field is what Windows would
// type, so a row may pair a lookup of "\x7f" with no character at all.
struct XPress {
    const char* name;
    // Shift+Tab keeps XK_Tab here while eventSym is XK_ISO_Left_Tab, so both forms of the press
    // start from the same key.
    unsigned long levelZero;   // the keycode's keysym without modifiers
    // For example, A has scan code 0x1E, which is 30, so its keycode is 38. Extended keys don't
    // follow the sum: keypad Enter is 104 yet shares scan code 0x1C with Return at 36.
    int keycode;               // evdev: a main-block key is its scan code + 8
    unsigned long eventSym;    // the keysym with the event's modifiers
    // Bits of the scripted modifier constants, joined with | when a press holds more than one.
    unsigned modifiers;
    // Kept apart from the modifiers because it goes to two places: keyAtEventTime, which may turn
    // a navigation key into a digit key, and the report's own numLockOn.
    bool numLock;
    // A std::string and not a char pointer, so that a zero byte still counts: std::string(1, '\0')
    // has size 1, while "" has size 0 and means the lookup typed nothing.
    std::string lookup;        // what Xlib's lookup typed (may hold a 0x00)
    // The full list in order of arrival. Empty means the press must give no character message,
    // which differs from a WM_CHAR with code 0, as ctrl+shift+2 expects.
    std::vector<std::pair<unsigned, int>> characters;   // (message, code) expected
};

// What the driver reports for the press: its key, and the text it passes on.
KeyInput reportOf(const XPress& p) {
    // Two steps: the unmodified keysym and the keycode fix the key, then the event's keysym and
    // num lock may change it. Keypad 7 under num lock starts as VK_HOME with scan code 0x47 and
    // becomes VK_NUMPAD0 + 7 with the same scan code. The layout is US for every row, so new rows
    // need keycodes of US positions.
    x11::KeyIdentity key = x11::keyAtEventTime(x11::keyFromLevelZero(p.levelZero, p.keycode, x11::Layout::Us),
                                               p.eventSym, p.numLock);
    // Conversion to bool tests for a nonzero result, so Control | Alt sets both flags.
    bool control = p.modifiers & Control, alt = p.modifiers & Alt;
    bool altGr = p.modifiers & AltGr;
    // The virtual key alone can't tell Return from keypad Enter, both VK_RETURN, so the scan code
    // and extended flag from the X11 tables are written over the helper's values below.
    KeyInput input = scripted::keyInput(key.virtualKey, true, p.modifiers);
    input.scanCode = key.scanCode;
    input.extended = key.extended;
    input.numLockOn = p.numLock;
    // The lookup is dropped for keys whose character the common layer decides. Ctrl+Return looks
    // up as "\r", but XK_Return doesn't count as text, so the expected 0x0A can't come from the
    // lookup.
    std::string text = x11::typesInputMethodText(p.eventSym, control, alt, altGr) ? p.lookup : std::string();
    // Taken from size(), not from a search for a terminator, so a lookup holding a zero byte would
    // be reported with length 1.
    input.textLength = static_cast<int>(text.size());
    // Copies no more than the array holds and adds no terminator, so a reader has to go by
    // textLength. The rows here look up one byte at most.
    text.copy(input.text, sizeof input.text);
    return input;
}

// Must stay above presses: the rows copy it during start-up, and objects in one source file are
// initialised in the order they are defined.
const std::vector<std::pair<unsigned, int>> noCharacter;
// Builds a list of exactly one message. The code is an int so that it compares directly with the
// recorded wParam: e acute is 0xE9, or 233, and never a negative char value.
std::vector<std::pair<unsigned, int>> typed(unsigned message, int code) { return {{message, code}}; }

// Each press as Xlib reports it: the keycode's level-0 keysym, the keysym the
// modifiers picked, what the lookup typed. Every key the driver's or the
// common layer's character rules name, with Xlib's own (often wrong) lookup beside it.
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
    {"mute", XF86XK_AudioMute, 121, XF86XK_AudioMute, NoModifier, false, "", noCharacter},
    {"browser back", XF86XK_Back, 166, XF86XK_Back, Shift, false, "", noCharacter},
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

// Adds nothing to WindowTest but a suite name of its own. The tables' tests use plain TEST under
// XKeyIdentity because they need no window, and GoogleTest doesn't allow TEST and TEST_F to share
// a suite name.
class XKeyCharacters : public WindowTest {};

// Checks the first step alone, keyFromLevelZero. Letters follow the keysym while the scan code
// follows the position: German z at keycode 29 is 'Z' with scan code 29 - 8 = 21, or 0x15. A
// keysym that names no Windows key falls back to the US key at that position, so Cyrillic ya at 52
// gives scan code 44, or 0x2C, and 'Z'.
TEST(XKeyIdentity, KeycodesGetTheirWindowsKeyFromTheLevelZeroKeysym) {
    using x11::Layout;
    const struct {
        const char* name;
        // Not always the character on the Windows key: the French digit row has XK_ampersand at
        // keycode 10, which must still give '1'.
        unsigned long keysym;
        // Needed beside the keysym, since one keysym can sit on different keys: the dead
        // circumflex is VK_OEM_6 at 34 on French but VK_OEM_5 at 49 on German.
        int keycode;
        // Decides the punctuation keys. Keycode 34 has scan code 0x1A in all three layouts, but is
        // VK_OEM_4 on US, VK_OEM_1 on German and VK_OEM_6 on French.
        Layout layout;
        // A virtual key of 0 means the press has no Windows key. Brightness up expects that with
        // the extended flag still set, while keycode 250 expects it clear.
        x11::KeyIdentity key;
    } cases[] = {
        {"escape", XK_Escape, 9, Layout::Us, {VK_ESCAPE, 0x01, false}},
        {"dedicated home: extended", XK_Home, 110, Layout::Us, {VK_HOME, 0x47, true}},
        {"keypad home: not extended", XK_KP_Home, 79, Layout::Us, {VK_HOME, 0x47, false}},
        {"keypad enter: extended", XK_KP_Enter, 104, Layout::Us, {VK_RETURN, 0x1C, true}},
        {"keypad 5", XK_KP_Begin, 84, Layout::Us, {VK_CLEAR, 0x4C, false}},
        {"right shift: own scan, not extended", XK_Shift_R, 62, Layout::Us, {VK_SHIFT, 0x36, false}},
        {"right ctrl: extended", XK_Control_R, 105, Layout::Us, {VK_CONTROL, 0x1D, true}},
        {"altgr: right alt", XK_ISO_Level3_Shift, 108, Layout::German, {VK_MENU, 0x38, true}},
        {"num lock: extended", XK_Num_Lock, 77, Layout::Us, {VK_NUMLOCK, 0x45, true}},
        {"pause: not extended", XK_Pause, 127, Layout::Us, {VK_PAUSE, 0x45, false}},
        {"F24", XK_F24, 202, Layout::Us, {0x87, 0x76, false}},
        {"space", XK_space, 65, Layout::Us, {VK_SPACE, 0x39, false}},
        // Media and browser keys: the VK and E0 scan of the PC key, extended; other vendor keys nothing.
        {"volume up", XF86XK_AudioRaiseVolume, 123, Layout::Us, {VK_VOLUME_UP, 0x30, true}},
        {"volume down", XF86XK_AudioLowerVolume, 122, Layout::Us, {VK_VOLUME_DOWN, 0x2E, true}},
        {"mute", XF86XK_AudioMute, 121, Layout::Us, {VK_VOLUME_MUTE, 0x20, true}},
        {"next track", XF86XK_AudioNext, 171, Layout::Us, {VK_MEDIA_NEXT_TRACK, 0x19, true}},
        {"previous track", XF86XK_AudioPrev, 173, Layout::Us, {VK_MEDIA_PREV_TRACK, 0x10, true}},
        {"stop", XF86XK_AudioStop, 174, Layout::Us, {VK_MEDIA_STOP, 0x24, true}},
        {"play", XF86XK_AudioPlay, 172, Layout::Us, {VK_MEDIA_PLAY_PAUSE, 0x22, true}},
        {"mail", XF86XK_Mail, 163, Layout::Us, {VK_LAUNCH_MAIL, 0x6C, true}},
        {"media", XF86XK_AudioMedia, 234, Layout::Us, {VK_LAUNCH_MEDIA_SELECT, 0x6D, true}},
        {"browser back", XF86XK_Back, 166, Layout::Us, {VK_BROWSER_BACK, 0x6A, true}},
        {"browser forward", XF86XK_Forward, 167, Layout::Us, {VK_BROWSER_FORWARD, 0x69, true}},
        {"refresh, older name", XF86XK_Refresh, 181, Layout::Us, {VK_BROWSER_REFRESH, 0x67, true}},
        {"refresh key of a real keyboard", XF86XK_Reload, 181, Layout::Us, {VK_BROWSER_REFRESH, 0x67, true}},
        {"browser stop", XF86XK_Stop, 136, Layout::Us, {VK_BROWSER_STOP, 0x68, true}},
        {"search", XF86XK_Search, 225, Layout::Us, {VK_BROWSER_SEARCH, 0x65, true}},
        {"favorites", XF86XK_Favorites, 164, Layout::Us, {VK_BROWSER_FAVORITES, 0x66, true}},
        {"browser home", XF86XK_HomePage, 180, Layout::Us, {VK_BROWSER_HOME, 0x32, true}},
        {"calculator", XF86XK_Calculator, 148, Layout::Us, {VK_LAUNCH_APP2, 0x21, true}},
        {"brightness: no key message", XF86XK_MonBrightnessUp, 233, Layout::Us, {0, 0, true}},
        {"letter", XK_q, 24, Layout::Us, {'Q', 0x10, false}},
        {"German z sits at scan 15", XK_z, 29, Layout::German, {'Z', 0x15, false}},
        {"French a sits at scan 10", XK_a, 24, Layout::French, {'A', 0x10, false}},
        {"French digit row still gives digits", XK_ampersand, 10, Layout::French, {'1', 0x02, false}},
        {"French 0", XK_agrave, 19, Layout::French, {'0', 0x0B, false}},
        {"US [", XK_bracketleft, 34, Layout::Us, {VK_OEM_4, 0x1A, false}},
        {"German u-umlaut at the same place", XK_udiaeresis, 34, Layout::German, {VK_OEM_1, 0x1A, false}},
        {"French dead circumflex there", XK_dead_circumflex, 34, Layout::French, {VK_OEM_6, 0x1A, false}},
        {"US grave", XK_grave, 49, Layout::Us, {VK_OEM_3, 0x29, false}},
        {"German dead circumflex at grave", XK_dead_circumflex, 49, Layout::German, {VK_OEM_5, 0x29, false}},
        {"French m at US ;", XK_m, 47, Layout::French, {'M', 0x27, false}},
        {"French comma at US m", XK_comma, 58, Layout::French, {VK_OEM_COMMA, 0x32, false}},
        {"French ! at US /", XK_exclam, 61, Layout::French, {VK_OEM_8, 0x35, false}},
        {"German minus at US /", XK_minus, 61, Layout::German, {VK_OEM_MINUS, 0x35, false}},
        {"less-than key", XK_less, 94, Layout::German, {VK_OEM_102, 0x56, false}},
        {"Cyrillic letter: US letter by position", XK_Cyrillic_ya, 52, Layout::Us, {'Z', 0x2C, false}},
        {"keycode outside the main block", XK_Cyrillic_ya, 250, Layout::Us, {0, 0, false}},
    };
    for (const auto& c : cases) {
        // Names the row in any failure below. The checks are EXPECT, so one wrong row doesn't hide
        // the rest.
        SCOPED_TRACE(c.name);
        x11::KeyIdentity key = x11::keyFromLevelZero(c.keysym, c.keycode, c.layout);
        EXPECT_EQ(key.virtualKey, c.key.virtualKey);
        EXPECT_EQ(key.scanCode, c.key.scanCode);
        // For some pairs this flag is all that differs: dedicated and keypad Home share VK_HOME
        // and scan code 0x47.
        EXPECT_EQ(key.extended, c.key.extended);
    }
}

// The arguments are the keysyms at the US Q and US Y positions, in that order. German differs from
// US in the second, where z stands, and French in the first, where a stands. Letters that match
// none of these, such as Cyrillic ones, give US.
TEST(XKeyIdentity, LayoutFromTheLettersAtTwoPositions) {
    EXPECT_EQ(x11::layoutFromKeys(XK_q, XK_y), x11::Layout::Us);
    EXPECT_EQ(x11::layoutFromKeys(XK_q, XK_z), x11::Layout::German);
    EXPECT_EQ(x11::layoutFromKeys(XK_a, XK_y), x11::Layout::French);
    EXPECT_EQ(x11::layoutFromKeys(XK_Cyrillic_shorti, XK_Cyrillic_en), x11::Layout::Us);
}

// Checks the second step alone, keyAtEventTime. The starting keys are written out by hand and not
// taken from keyFromLevelZero, so a failure here points at this step.
TEST(XKeyIdentity, ModifiersChangeOnlyTheKeysWindowsChanges) {
    const x11::KeyIdentity keypad7{VK_HOME, 0x47, false}, keypadDot{VK_DELETE, 0x53, false};
    const x11::KeyIdentity pause{VK_PAUSE, 0x45, false}, print{VK_SNAPSHOT, 0x37, true};
    const struct {
        const char* name;
        x11::KeyIdentity fixed;
        // Num lock by itself isn't enough to choose the digit: shift+keypad 7 under num lock
        // arrives as XK_KP_Home and must stay VK_HOME.
        unsigned long eventSym;
        bool numLock;
        // The scan code and extended flag can change too. Ctrl+Pause moves from 0x45 to an
        // extended 0x46, and Alt+Print keeps VK_SNAPSHOT but goes from an extended 0x37 to a plain
        // 0x54. The keypad rows change the virtual key only.
        x11::KeyIdentity key;
    } cases[] = {
        {"keypad 7 under num lock", keypad7, XK_KP_7, true, {VK_NUMPAD0 + 7, 0x47, false}},
        {"keypad 7, num lock off", keypad7, XK_KP_Home, false, keypad7},
        {"shift+keypad 7 under num lock", keypad7, XK_KP_Home, true, keypad7},
        {"keypad decimal under num lock", keypadDot, XK_KP_Decimal, true, {VK_DECIMAL, 0x53, false}},
        {"keypad separator under num lock", keypadDot, XK_KP_Separator, true, {VK_DECIMAL, 0x53, false}},
        {"ctrl+pause is break", pause, XK_Break, false, {VK_CANCEL, 0x46, true}},
        {"alt+print is sys req", print, XK_Sys_Req, false, {VK_SNAPSHOT, 0x54, false}},
        {"a letter stays", {'A', 0x1E, false}, XK_A, true, {'A', 0x1E, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        x11::KeyIdentity key = x11::keyAtEventTime(c.fixed, c.eventSym, c.numLock);
        EXPECT_EQ(key.virtualKey, c.key.virtualKey);
        EXPECT_EQ(key.scanCode, c.key.scanCode);
        EXPECT_EQ(key.extended, c.key.extended);
    }
}

// Ctrl alone turns the text off, but Ctrl with Alt, or with AltGr, leaves it on, because Windows
// treats Ctrl+Alt as AltGr. A true answer doesn't promise a character: ctrl+alt+a on US counts as
// text, but its lookup is empty and nothing is typed.
TEST(XKeyIdentity, InputMethodTextCountsExceptForTheKeysTheLayerTypes) {
    const struct {
        const char* name;
        unsigned long eventSym;
        // Three inputs and then the expected answer, all bool, so a swapped pair still compiles.
        // Ctrl+alt+letter reads true, true, false, then true.
        bool control, alt, altGr, types;
    } cases[] = {
        {"letter", XK_a, false, false, false, true},
        {"alt+letter", XK_a, false, true, false, true},
        {"ctrl+letter", XK_a, true, false, false, false},
        {"ctrl+alt+letter: AltGr on Windows", XK_q, true, true, false, true},
        {"altgr+letter", XK_at, false, false, true, true},
        {"ctrl with altgr", XK_at, true, false, true, true},
        {"return", XK_Return, false, false, false, false},
        {"keypad enter", XK_KP_Enter, false, false, false, false},
        {"backspace", XK_BackSpace, false, false, false, false},
        {"tab", XK_Tab, false, false, false, false},
        {"shift+tab", XK_ISO_Left_Tab, false, false, false, false},
        {"escape", XK_Escape, false, false, false, false},
        {"alt+space", XK_space, false, true, false, false},
        {"delete", XK_Delete, false, false, false, false},
        {"keypad delete", XK_KP_Delete, false, false, false, false},
        {"break", XK_Break, true, false, false, false},
        {"keypad digit", XK_KP_7, false, false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(x11::typesInputMethodText(c.eventSym, c.control, c.alt, c.altGr), c.types) << c.name;
}

// The result is UTF-8, so e acute, U+00E9, is the two bytes C3 A9, unlike the single byte 0xE9 in
// the presses table.
TEST(XKeyIdentity, KeysymTextWithoutAnInputMethod) {
    EXPECT_EQ(x11::keysymText(XK_a), "a");
    EXPECT_EQ(x11::keysymText(XK_eacute), "\xC3\xA9");
    // Such a keysym is 0x01000000 plus the code point, here U+20AC, and must give the same bytes
    // as the named euro keysym below.
    EXPECT_EQ(x11::keysymText(0x10020ACUL), "\xE2\x82\xAC");   // a Unicode keysym
    EXPECT_EQ(x11::keysymText(XK_EuroSign), "\xE2\x82\xAC");
    EXPECT_EQ(x11::keysymText(XK_KP_4), "4");
    // The text is a comma even though keyAtEventTime reports the key as VK_DECIMAL.
    EXPECT_EQ(x11::keysymText(XK_KP_Separator), ",");
    EXPECT_EQ(x11::keysymText(XK_dead_acute), "\xC2\xB4");      // the spacing accent WM_DEADCHAR carries
    EXPECT_EQ(x11::keysymText(XK_dead_caron), "\xCB\x87");
    EXPECT_EQ(x11::keysymText(XK_F1), "");
    // Empty although Return does type 0x0D: that character is left to the common layer, as with
    // typesInputMethodText.
    EXPECT_EQ(x11::keysymText(XK_Return), "");
}

// Joins both steps and the common layer: each row is reported, queued as press and release, run
// through a message loop, and judged by the messages the recording window got.
TEST_F(XKeyCharacters, EachPressTypesWhatWindowsTypes) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    for (const XPress& p : presses) {
        SCOPED_TRACE(p.name);
        // The list is global and the window is shared by all rows, so without this a row would
        // also see the characters of the rows before it.
        recorded.clear();
        KeyInput down = reportOf(p);
        scripted::queueKey(down);
        // Copied from the press so that the release carries the same virtual key, scan code and
        // modifiers.
        KeyInput up = down;
        up.down = false;
        // A release types nothing. The copied bytes stay in the text array, but a length of 0
        // keeps them from counting.
        up.textLength = 0;
        scripted::queueKey(up);
        // Comes after both events are queued, because it puts its quit behind whatever is already
        // scripted. It gets no accelerators, so none can take a key before it becomes a character.
        runLoop();
        std::vector<std::pair<unsigned, int>> characters;
        // Key-down and key-up messages are left out. Dead characters are kept although no row
        // expects one, so a stray WM_DEADCHAR fails the row.
        for (const Recorded& r : recorded)
            if (r.message == WM_CHAR || r.message == WM_SYSCHAR || r.message == WM_DEADCHAR)
                characters.emplace_back(r.message, int(r.wParam));
        // Compares whole lists, so a missing, repeated or reordered message fails as well as a
        // wrong code.
        EXPECT_EQ(characters, p.characters);
    }
}

}  // namespace
