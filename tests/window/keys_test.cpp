// Keys in, messages out: key-data bits, WM_CHAR rules, accelerators, key state.
#include "tests/window/window_test_support.h"

namespace {

using scripted::Alt;
using scripted::AltGr;
using scripted::Control;
using scripted::NoModifier;
using scripted::Shift;

// One key event and the message it must become. In `lParam`, bits 0-15 are the repeat count, 16-23
// the scan code, 24 the extended flag, 29 the Alt flag, 30 "was down before" and 31 "released".
// 0xC01E0001 is thus a release (31 and 30) of scan code 0x1E with count 1.
struct KeyCase {
    const char* name;
    int vk;
    bool down, repeat;
    unsigned modifiers;
    unsigned message;
    int wParam;
    std::uint32_t lParam;   // whole key data
};

// The tests share one pattern: make and show a recorder window, queue input, run the loop, then
// read the messages in `recorded`, directly or through recordedKeys() and recordedOf(). Queuing
// before the loop runs is fine, but state to be read during handling has to be fetched in a
// scripted::whenIdle callback.
class KeyMessages : public WindowTest {};

TEST_F(KeyMessages, KeyDataBitsAndMessageKind) {
    // The message kind and bit 29 don't always go together. Ctrl+Alt+X sets bit 29 but stays
    // WM_KEYDOWN, F10 is a system key with bit 29 clear, and the release of Alt alone is
    // WM_SYSKEYUP without the bit, Alt being up by then. Right-hand Ctrl and Shift arrive as
    // VK_CONTROL and VK_SHIFT; the scan code and extended bit tell the side.
    const KeyCase cases[] = {
        {"letter down", 'A', true, false, NoModifier, WM_KEYDOWN, 'A', 0x001E0001},
        {"letter up", 'A', false, false, NoModifier, WM_KEYUP, 'A', 0xC01E0001},
        {"letter auto-repeat", 'A', true, true, NoModifier, WM_KEYDOWN, 'A', 0x401E0001},
        {"left arrow is extended", VK_LEFT, true, false, NoModifier, WM_KEYDOWN, VK_LEFT, 0x014B0001},
        {"delete is extended", VK_DELETE, true, false, NoModifier, WM_KEYDOWN, VK_DELETE, 0x01530001},
        {"right ctrl: VK_CONTROL, extended", VK_RCONTROL, true, false, Control, WM_KEYDOWN, VK_CONTROL, 0x011D0001},
        {"right shift is not extended", VK_RSHIFT, true, false, Shift, WM_KEYDOWN, VK_SHIFT, 0x00360001},
        {"keypad divide is extended", VK_DIVIDE, true, false, NoModifier, WM_KEYDOWN, VK_DIVIDE, 0x01350001},
        {"keypad multiply is not", VK_MULTIPLY, true, false, NoModifier, WM_KEYDOWN, VK_MULTIPLY, 0x00370001},
        {"num lock is extended, pause is not", VK_PAUSE, true, false, NoModifier, WM_KEYDOWN, VK_PAUSE, 0x00450001},
        {"alt+letter: system key, bit 29", 'X', true, false, Alt, WM_SYSKEYDOWN, 'X', 0x202D0001},
        {"alt+letter up", 'X', false, false, Alt, WM_SYSKEYUP, 'X', 0xE02D0001},
        {"alt pressed alone", VK_MENU, true, false, NoModifier, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
        {"alt released alone", VK_MENU, false, false, NoModifier, WM_SYSKEYUP, VK_MENU, 0xC0380001},
        {"ctrl+alt+letter is no system key", 'X', true, false, Control | Alt, WM_KEYDOWN, 'X', 0x202D0001},
        {"F10 is a system key without alt", VK_F10, true, false, NoModifier, WM_SYSKEYDOWN, VK_F10, 0x00440001},
        {"F10 up", VK_F10, false, false, NoModifier, WM_SYSKEYUP, VK_F10, 0xC0440001},
        {"windows key is extended", VK_LWIN, true, false, NoModifier, WM_KEYDOWN, VK_LWIN, 0x015B0001},
    };
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    for (const KeyCase& c : cases) {
        // keyInput has no parameter for auto-repeat, so the flag is set afterwards. It is what
        // turns on bit 30 of a key-down: 0x001E0001 becomes 0x401E0001.
        KeyInput input = scripted::keyInput(c.vk, c.down, c.modifiers);
        input.repeat = c.repeat;
        scripted::queueKey(input);
    }
    runLoop();
    std::vector<Recorded> keys;
    // Characters are dropped so that message i belongs to row i. The size check below guards that
    // pairing before anything is indexed.
    for (const Recorded& r : recordedKeys())
        if (r.message != WM_CHAR && r.message != WM_SYSCHAR) keys.push_back(r);
    ASSERT_EQ(keys.size(), std::size(cases));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(keys[i].message, cases[i].message);
        EXPECT_EQ(keys[i].wParam, WParam(cases[i].wParam));
        // Compared as 32 bits, because a release sets bit 31, which a wider signed LParam could
        // carry into its upper half.
        EXPECT_EQ(std::uint32_t(keys[i].lParam), cases[i].lParam);
    }
}

// One key press with its lookup result and the character message it must give. `deadKey` is passed
// on in the input; `code` is compared with wParam and has no meaning when `message` is 0.
struct CharCase {
    const char* name;
    int vk;
    unsigned modifiers;
    const char* text;      // what the display's lookup gave
    bool deadKey;
    unsigned message;      // 0: no character message at all
    int code;
};

TEST_F(KeyMessages, CharacterTable) {
    // The lookup text is not taken over as it stands when Ctrl is down. For letters and the signs
    // from '@' to '_' the code is the character & 0x1F: 'z' is 0x7A and gives 0x1A, '^' is 0x5E
    // and gives 0x1E. Enter, Backspace, Space and Break have fixed codes of their own, and Ctrl+3
    // gives nothing although the lookup offers 0x1b. Ctrl+Alt and AltGr pass a third-level
    // character through as a plain WM_CHAR, not as WM_SYSCHAR.
    const CharCase cases[] = {
        {"enter", VK_RETURN, NoModifier, "\r", false, WM_CHAR, 0x0D},
        {"shift+enter", VK_RETURN, Shift, "\r", false, WM_CHAR, 0x0D},
        {"ctrl+enter", VK_RETURN, Control, "\r", false, WM_CHAR, 0x0A},
        {"backspace", VK_BACK, NoModifier, "\b", false, WM_CHAR, 0x08},
        {"ctrl+backspace", VK_BACK, Control, "\b", false, WM_CHAR, 0x7F},
        {"tab", VK_TAB, NoModifier, "\t", false, WM_CHAR, 0x09},
        {"shift+tab", VK_TAB, Shift, "\t", false, WM_CHAR, 0x09},
        {"ctrl+tab: none", VK_TAB, Control, "\t", false, 0, 0},
        {"esc", VK_ESCAPE, NoModifier, "\x1b", false, WM_CHAR, 0x1B},
        {"shift+esc", VK_ESCAPE, Shift, "\x1b", false, WM_CHAR, 0x1B},
        {"space", VK_SPACE, NoModifier, " ", false, WM_CHAR, 0x20},
        {"ctrl+space (lookup says 0x00)", VK_SPACE, Control, "", false, WM_CHAR, 0x20},
        {"ctrl+break", VK_CANCEL, Control, "", false, WM_CHAR, 0x03},
        {"ctrl+a", 'A', Control, "a", false, WM_CHAR, 0x01},
        {"ctrl+z", 'Z', Control, "z", false, WM_CHAR, 0x1A},
        {"ctrl+shift+c", 'C', Control | Shift, "C", false, WM_CHAR, 0x03},
        {"ctrl+[", VK_OEM_4, Control, "[", false, WM_CHAR, 0x1B},
        {"ctrl+\\", VK_OEM_5, Control, "\\", false, WM_CHAR, 0x1C},
        {"ctrl+]", VK_OEM_6, Control, "]", false, WM_CHAR, 0x1D},
        {"ctrl+shift+2", '2', Control | Shift, "@", false, WM_CHAR, 0x00},
        {"ctrl+shift+6", '6', Control | Shift, "^", false, WM_CHAR, 0x1E},
        {"ctrl+shift+-", VK_OEM_MINUS, Control | Shift, "_", false, WM_CHAR, 0x1F},
        {"ctrl+3 (lookup says 0x1b): none", '3', Control, "\x1b", false, 0, 0},
        {"delete (lookup says 0x7f): none", VK_DELETE, NoModifier, "\x7f", false, 0, 0},
        {"left arrow: none", VK_LEFT, NoModifier, "", false, 0, 0},
        {"F5: none", VK_F1 + 4, NoModifier, "", false, 0, 0},
        {"letter", 'X', NoModifier, "x", false, WM_CHAR, 'x'},
        {"shifted letter", 'X', Shift, "X", false, WM_CHAR, 'X'},
        {"alt+letter", 'X', Alt, "x", false, WM_SYSCHAR, 'x'},
        {"alt+shift+/", VK_OEM_2, Alt | Shift, "?", false, WM_SYSCHAR, '?'},
        {"alt+enter", VK_RETURN, Alt, "\r", false, WM_SYSCHAR, 0x0D},
        {"ctrl+alt+letter, no third-level character (US)", 'A', Control | Alt, "", false, 0, 0},
        {"ctrl+alt+q on a German layout", 'Q', Control | Alt, "@", false, WM_CHAR, '@'},
        {"AltGr+q on a German layout", 'Q', AltGr, "@", false, WM_CHAR, '@'},
        {"AltGr+e: euro in 1252", 'E', AltGr, "\x80", false, WM_CHAR, 0x80},
        {"e acute is zero-extended", 0xE7, NoModifier, "\xe9", false, WM_CHAR, 0xE9},
        {"dead circumflex", VK_OEM_5, NoModifier, "^", true, WM_DEADCHAR, '^'},
    };
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    for (const CharCase& c : cases) {
        // One window serves the whole table, so the messages of the row before have to go;
        // otherwise the count of characters and front() below would be wrong.
        recorded.clear();
        KeyInput down = scripted::keyInput(c.vk, true, c.modifiers, c.text);
        down.deadKey = c.deadKey;
        scripted::queueKey(down);
        // The release keeps a key from staying down into the next row, where its press could pass
        // for a repeat.
        scripted::queueKey(scripted::keyInput(c.vk, false, c.modifiers));
        runLoop();
        SCOPED_TRACE(c.name);
        std::vector<Recorded> chars;
        // The three kinds are collected together, so a character that arrives as the wrong kind is
        // reported as such and not as missing.
        for (const Recorded& r : recorded)
            if (r.message == WM_CHAR || r.message == WM_SYSCHAR || r.message == WM_DEADCHAR) chars.push_back(r);
        // Here an empty lookup and a lookup that gave a control character are treated alike: no
        // message of any of the three kinds may come.
        if (c.message == 0) {
            EXPECT_TRUE(chars.empty());
            continue;
        }
        ASSERT_EQ(chars.size(), 1u);
        EXPECT_EQ(chars[0].message, c.message);
        EXPECT_EQ(chars[0].wParam, WParam(c.code));
        // a character repeats the key data of its key-down
        EXPECT_EQ(chars[0].lParam, recordedKeys().front().lParam);
    }
}

TEST_F(KeyMessages, InputMethodTextWithoutAKeyGivesCharactersOnly) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    // Everything not set below stays zero, so the input carries text but no key code. The text
    // goes by `textLength` rather than by a terminator.
    KeyInput committed{};
    committed.down = true;
    committed.textLength = 2;
    committed.text[0] = 'a';
    committed.text[1] = '\xe9';
    scripted::queueKey(committed);
    runLoop();
    std::vector<Recorded> keys = recordedKeys();
    // Two bytes give two messages. The exact count also shows that no key-down or key-up was made
    // up for the missing key.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].message, WM_CHAR);
    EXPECT_EQ(keys[0].wParam, WParam('a'));
    // The byte must come out as 0xE9. Taken as a signed char it would be extended to a value with
    // its upper bits set.
    EXPECT_EQ(keys[1].wParam, 0xE9u);
}

TEST_F(KeyMessages, AltGrIsCtrlPlusAltWithAFakeControlKey) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    // AltGr arrives as a press of the right Alt key alone; the Ctrl messages expected below have
    // no input of their own.
    scripted::queueKey(scripted::keyInput(VK_RMENU, true, AltGr));
    scripted::pressKey('Q', AltGr, "@");
    scripted::queueKey(scripted::keyInput(VK_RMENU, false, NoModifier));
    runLoop();
    // Just the upper half of lParam is compared, as flags plus scan code. 0x2138 is the Alt flag
    // 0x2000, the extended flag 0x0100 and scan code 0x38.
    struct Expected {
        unsigned message;
        int wParam;
        std::uint32_t lParamHigh;  // bits 16-31
    };
    // Three keystrokes give seven messages. Ctrl goes down before Alt, so Alt and Q arrive as
    // WM_KEYDOWN and not as system keys, and '@' as WM_CHAR. On release Ctrl goes up first, which
    // leaves Alt alone and makes its release a WM_SYSKEYUP.
    const Expected expected[] = {
        {WM_KEYDOWN, VK_CONTROL, 0x001D},  {WM_KEYDOWN, VK_MENU, 0x2138}, {WM_KEYDOWN, 'Q', 0x2010},
        {WM_CHAR, '@', 0x2010},            {WM_KEYUP, 'Q', 0xE010},       {WM_KEYUP, VK_CONTROL, 0xC01D},
        {WM_SYSKEYUP, VK_MENU, 0xC138},
    };
    std::vector<Recorded> keys = recordedKeys();
    ASSERT_EQ(keys.size(), std::size(expected));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].message, expected[i].message);
        EXPECT_EQ(keys[i].wParam, WParam(expected[i].wParam));
        EXPECT_EQ(std::uint32_t(keys[i].lParam) >> 16, expected[i].lParamHigh);
    }
    // While AltGr is held, Ctrl and Alt read down.
    EXPECT_LT(keys[2].controlState, 0);
    // The states are the signed shorts that getKeyState gives, where a negative value means down.
    // keys[2] is the press of Q; the last message is Alt's release, by which time both must read
    // up.
    EXPECT_LT(keys[2].menuState, 0);
    EXPECT_GE(keys.back().controlState, 0);
    EXPECT_GE(keys.back().menuState, 0);
}

TEST_F(KeyMessages, KeyStateToggleFlipsOnEveryPressNotOnRepeat) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    // Three presses and releases, with an auto-repeat added to the second. That makes four
    // key-downs but three key-ups.
    for (int i = 0; i < 3; ++i) {
        scripted::queueKey(scripted::keyInput(VK_LSHIFT, true));
        if (i == 1) {
            KeyInput repeat = scripted::keyInput(VK_LSHIFT, true);
            repeat.repeat = true;
            scripted::queueKey(repeat);
        }
        scripted::queueKey(scripted::keyInput(VK_LSHIFT, false));
    }
    runLoop();
    std::vector<Recorded> downs = recordedOf(WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 4u);
    // Bit 15 means down, bit 0 is the toggle. The first press sets the toggle (0x8001), the second
    // clears it (0x8000), the repeat leaves it alone (0x8000) and the third sets it again
    // (0x8001).
    const short expectedDown[] = {short(0x8001), short(0x8000), short(0x8000), short(0x8001)};
    for (std::size_t i = 0; i < downs.size(); ++i) EXPECT_EQ(downs[i].shiftState, expectedDown[i]) << i;
    std::vector<Recorded> ups = recordedOf(WM_KEYUP);
    ASSERT_EQ(ups.size(), 3u);
    // After a release the down bit is gone and the toggle stays as the press left it: 1, 0, 1.
    EXPECT_EQ(ups[0].shiftState, 1);
    EXPECT_EQ(ups[1].shiftState, 0);
    EXPECT_EQ(ups[2].shiftState, 1);
}

TEST_F(KeyMessages, KeyStateIsAsOfTheMessageBeingHandled) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    // Three events reach the queue before any is handled.
    scripted::whenIdle([w] {
        // Calling commonKeyInput three times in one callback gives the loop no chance to dispatch
        // in between. If the state were kept as of the last input, Shift would already read up
        // when 'A' is handled.
        commonKeyInput(w, scripted::keyInput(VK_LSHIFT, true));
        commonKeyInput(w, scripted::keyInput('A', true, Shift, "A"));
        commonKeyInput(w, scripted::keyInput(VK_LSHIFT, false));
    });
    runLoop();
    std::vector<Recorded> downs = recordedOf(WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_LT(downs[1].shiftState, 0) << "Shift still down when 'A' is handled";
    // The character comes from translating the key-down, yet it must see the same state: Shift
    // down. The last key-up is Shift's own release and reads up.
    ASSERT_EQ(recordedOf(WM_CHAR).size(), 1u);
    EXPECT_LT(recordedOf(WM_CHAR)[0].shiftState, 0);
    EXPECT_GE(recordedOf(WM_KEYUP).back().shiftState, 0);
}

// An input method that answers a press after the wait: the key is reported at
// once, its characters with the answer, after the keys typed since. They are
// read with the modifiers of their own press, as the phone gets them.
TEST_F(KeyMessages, LateCharactersHaveTheirPresssModifiers) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    // The press as first reported: it gives the key-down but says that its characters will follow,
    // so no WM_CHAR may come from it.
    auto given = [](int vk, unsigned modifiers) {
        KeyInput press = scripted::keyInput(vk, true, modifiers);
        press.characters = KeyCharacters::Later;
        return press;
    };
    // The answer to an earlier press: it brings the characters, and no key-down of its own. Key
    // and modifiers are those of the press it answers, not those held when it arrives.
    auto late = [](int vk, unsigned modifiers, const char* text) {
        KeyInput answer = scripted::keyInput(vk, true, modifiers, text);
        answer.characters = KeyCharacters::Only;
        return answer;
    };
    scripted::whenIdle([&] {
        // Shift+a, Shift released before the answer.
        commonKeyInput(w, scripted::keyInput(VK_LSHIFT, true));
        // By the time the answer for this press is queued, both A and Shift have been released, so
        // the current key state would be wrong for the character.
        commonKeyInput(w, given('A', Shift));
        commonKeyInput(w, scripted::keyInput('A', false, Shift));
        commonKeyInput(w, scripted::keyInput(VK_LSHIFT, false));
        commonKeyInput(w, late('A', Shift, "A"));
        // b, Shift pressed before the answer.
        commonKeyInput(w, given('B', NoModifier));
        commonKeyInput(w, scripted::keyInput('B', false));
        commonKeyInput(w, scripted::keyInput(VK_LSHIFT, true));
        commonKeyInput(w, late('B', NoModifier, "b"));
        commonKeyInput(w, scripted::keyInput(VK_LSHIFT, false));
    });
    runLoop();
    std::vector<Recorded> chars = recordedOf(WM_CHAR);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wParam, WParam('A'));
    EXPECT_LT(chars[0].shiftState, 0) << "'A' was typed with Shift";
    EXPECT_EQ(chars[1].wParam, WParam('b'));
    EXPECT_GE(chars[1].shiftState, 0) << "'b' was typed without Shift";
    // The messages after them have their own state again; the characters their key-downs' lParam.
    std::vector<Recorded> downs = recordedOf(WM_KEYDOWN);
    // Shift, A, B and Shift again make four. The two answers add none, so downs[1] is A and
    // downs[2] is B in the checks that follow.
    ASSERT_EQ(downs.size(), 4u);
    // The state lent to the 'A' character must not stick: the next message has to read Shift as up
    // again.
    EXPECT_GE(downs[2].shiftState, 0) << "b's key-down, handed out after 'A'";
    EXPECT_GE(recordedOf(WM_KEYUP).back().shiftState, 0) << "Shift's release, after 'b'";
    EXPECT_EQ(chars[0].lParam, downs[1].lParam);
    EXPECT_EQ(chars[1].lParam, downs[2].lParam);
}

TEST_F(KeyMessages, LockKeysAndOneSidedModifiers) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    // Results are collected inside the callbacks, where the key state is current, and judged after
    // the loop has ended.
    std::vector<std::pair<const char*, bool>> checks;
    auto expect = [&](const char* what, bool value) { checks.emplace_back(what, value); };
    scripted::pressKey(VK_CAPITAL);
    scripted::pressKey(VK_SCROLL);
    scripted::pressKey(VK_INSERT);
    // The press is queued without its release, so the right Ctrl key is still held when the first
    // callback reads the state. VK_CONTROL must follow either side, while VK_LCONTROL stays up.
    scripted::queueKey(scripted::keyInput(VK_RCONTROL, true, Control));
    scripted::whenIdle([&] {
        expect("caps toggled from the driver's lock state", getKeyState(VK_CAPITAL) & 1);
        expect("scroll lock toggled by our own count", getKeyState(VK_SCROLL) & 1);
        expect("insert toggled", getKeyState(VK_INSERT) & 1);
        expect("VK_CONTROL down", getKeyState(VK_CONTROL) < 0);
        expect("VK_RCONTROL down", getKeyState(VK_RCONTROL) < 0);
        expect("VK_LCONTROL up", getKeyState(VK_LCONTROL) >= 0);
    });
    scripted::queueKey(scripted::keyInput(VK_RCONTROL, false));
    // A second press toggles Caps Lock back. Ctrl was released just before, so both its general
    // and its right-hand code must read up.
    scripted::pressKey(VK_CAPITAL);
    scripted::whenIdle([&] {
        expect("caps off again", !(getKeyState(VK_CAPITAL) & 1));
        expect("ctrl released", getKeyState(VK_CONTROL) >= 0 && getKeyState(VK_RCONTROL) >= 0);
    });
    runLoop();
    // Six results from the first callback and two from the second; a callback that didn't run
    // would show here and not pass unseen.
    ASSERT_EQ(checks.size(), 8u);
    for (auto& [what, ok] : checks) EXPECT_TRUE(ok) << what;
}

TEST_F(KeyMessages, KeysHeldOnFocusInClearsAStuckAlt) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    scripted::queueKey(scripted::keyInput(VK_MENU, true));   // its release goes to another window
    // Both start with the value that fails the test, so a callback that never runs can't look like
    // success.
    bool altAfterPress = false, altAfterResync = true;
    scripted::whenIdle([&] { altAfterPress = getKeyState(VK_MENU) < 0; });
    // Reports that none of the keys it covers is held. With no release of Alt in the queue, this
    // is the one thing that can clear its state.
    scripted::queueKeysHeld(false, false, false, false, false);
    scripted::whenIdle([&] { altAfterResync = getKeyState(VK_MENU) < 0; });
    runLoop();
    EXPECT_TRUE(altAfterPress);
    EXPECT_FALSE(altAfterResync);
}

TEST_F(KeyMessages, CharacterAcceleratorsCompareAltOnly) {
    // Without FVIRTKEY the entries are matched against characters, not key codes. Shift isn't part
    // of the match: it has already had its effect by turning '/' into '?', so an entry for each
    // character leads to the same command 104.
    const Accelerator table[] = {{FALT, '?', 104}, {FALT, '/', 104}};
    struct AccelCase {
        const char* name;
        int vk;
        unsigned modifiers;
        const char* text;
        bool consumed;
    };
    // The two plain rows give the same characters as the table but without Alt, and the last has
    // Alt but another character. So character and Alt must both agree.
    const AccelCase cases[] = {
        {"alt+shift+/ gives '?'", VK_OEM_2, Alt | Shift, "?", true},
        {"alt+/", VK_OEM_2, Alt, "/", true},
        {"plain '?' is typed", VK_OEM_2, Shift, "?", false},
        {"plain '/' is typed", VK_OEM_2, NoModifier, "/", false},
        {"alt+x is no accelerator", 'X', Alt, "x", false},
    };
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    for (const AccelCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        scripted::pressKey(c.vk, c.modifiers, c.text);
        // The table goes to the loop, which checks it before translating and dispatching. The loop
        // is run anew for each row.
        runLoop(w, table, 2);
        std::vector<Recorded> commands = recordedOf(WM_COMMAND);
        std::vector<Recorded> chars = recordedOf(WM_CHAR), sysChars = recordedOf(WM_SYSCHAR);
        if (c.consumed) {
            ASSERT_EQ(commands.size(), 1u);
            // The high word 1 marks a command that came from an accelerator, and lParam is 0
            // because no control sent it.
            EXPECT_EQ(commands[0].wParam, makeWParam(104, 1));
            EXPECT_EQ(commands[0].lParam, 0);
            EXPECT_TRUE(chars.empty() && sysChars.empty()) << "consumed: neither translated nor dispatched";
        } else {
            EXPECT_TRUE(commands.empty());
            // A key that isn't taken still gives its one character: WM_CHAR for the plain rows,
            // WM_SYSCHAR for Alt+X.
            EXPECT_EQ(chars.size() + sysChars.size(), 1u);
        }
    }
}

TEST_F(KeyMessages, AcceleratorMatchesKeyDownWithAltBitAndNoExtendedBit) {
    const Accelerator table[] = {{FALT, '/', 104}};
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    // '/' is 0x2F = VK_HELP as a key code
    scripted::pressKey(VK_HELP, Alt);
    // The same key with the extended bit set; the wParam and Alt flag still fit, so that bit alone
    // must keep it from matching.
    KeyInput extended = scripted::keyInput(VK_HELP, true, Alt);
    extended.extended = true;
    scripted::queueKey(extended);
    // The third try lacks Alt. Of the three presses just the first may give a command, hence the
    // count of 1.
    scripted::pressKey(VK_HELP);
    runLoop(w, table, 1);
    EXPECT_EQ(recordedOf(WM_COMMAND).size(), 1u);
}

TEST_F(KeyMessages, AltF4ClosesAndNoOtherSystemKeyDoesAnything) {
    WindowHandle w = makeRecorder();
    showWindow(w, SW_SHOW);
    // F10, Alt alone and Alt+X arrive as system keys too. They come before Alt+F4, while the
    // window still exists to react to them.
    scripted::pressKey(VK_F10);
    scripted::pressKey(VK_MENU);
    scripted::pressKey('X', Alt, "x");
    scripted::pressKey(VK_F4, Alt);
    // Makes getMessage return false once the keys have been handled, which ends the loop below.
    scripted::queueQuit();
    Message m;
    while (getMessage(&m)) {
        translateMessage(&m);
        dispatchMessage(&m);
    }
    // One WM_CLOSE for the four keys shows that the first three didn't close anything. The
    // WM_DESTROY follows from leaving WM_CLOSE to its default handling.
    ASSERT_EQ(recordedOf(WM_CLOSE).size(), 1u);
    EXPECT_EQ(recordedOf(WM_DESTROY).size(), 1u);
    // An unused system key such as Alt+X must pass without a sound.
    EXPECT_EQ(scripted::beeps(), 0);
    EXPECT_FALSE(isWindowEnabled(w)) << "destroyed";
}

}  // namespace
