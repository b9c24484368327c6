// The main window on the scripted window driver and socket: messages in,
// datagrams out, the size rule and the end of the message loop.
#include "core/client_state.h"
#include "platform/clock/virtual/virtual_clock.h"
#include "platform/window/layer/scripted/scripted_window.h"
#include "resources/version.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tests/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t PhoneAddress = 0x0A4E0002;  // 10.78.0.2
// The port that events must go to; the test compares it with the destination of what was sent.
constexpr std::uint16_t SharingPort = 5102;

struct MainWindowTest : testing::Test {
    WindowHandle window = nullptr;

    void SetUp() override {
        scripted::reset();
        scriptedNetReset();
        virtualClockReset();
        resetClientStateForTest();
        resetMainWindowForTest();
        LinkState& link = clientState().link;
        link.phoneAddress = PhoneAddress;
        link.sharingPort = SharingPort;
        loadTitle();
        registerMainWindowClass("QuendraTestMainWindow");  // false when an earlier test of this process made it
        window = createMainWindow("QuendraTestMainWindow", clientState().title);
        ASSERT_NE(window, nullptr);
    }

    // Focus matters for the keyboard cases: queueKey names no window, whereas queuePointer does.
    void show() {
        showWindow(window, SW_SHOWNORMAL);
        updateWindow(window);
        setFocus(window);
    }

    // Runs the program's message loop over what the test queued.
    int runLoop() {
        // The quit goes in behind the events already queued, so they are handled before the loop
        // ends. Anything a test wants processed must be queued before runLoop is called.
        scripted::queueQuit();
        return runMessageLoop(window);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; for an unknown
    // window the caller gets an empty record.
    scripted::SurfaceRecord surface() {
        scripted::SurfaceRecord record{};
        EXPECT_TRUE(scripted::surfaceOf(window, &record));
        return record;
    }

    // The window made anew on a desktop at `scale`, then sized as after the
    // login for a display of width x height.
    void remakeAt(int scale, std::uint16_t width, std::uint16_t height) {
        destroyWindow(window);
        scripted::setDesktopScale(scale);
        clientState().link.displayWidth = width;
        clientState().link.displayHeight = height;
        window = createMainWindow("QuendraTestMainWindow", clientState().title);
        ASSERT_NE(window, nullptr);
        sizeMainWindowForDisplay(window);
    }
};

// One key transition without repeat or lock state; cases that need those set the fields on the
// result.
KeyInput key(int virtualKey, bool down, unsigned modifiers = scripted::NoModifier, const char* text = "") {
    return scripted::keyInput(virtualKey, down, modifiers, text);
}

// The two shared values are written to the link state before the input runs. The expected list is
// complete and in order, so an extra datagram fails a case just as a missing one does.
struct InputCase {
    const char* name;
    int keyboardShared, mouseShared;
    std::function<void(WindowHandle)> input;
    std::vector<SentEvent> expected;
};

// gtest finds this by its name and prints the case name in place of the raw bytes of the struct.
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

// Moves to x = 10, 20, 30 and so on at a fixed y. In the expected values y is the upper half and x
// the lower, so the first move, (10, 7), is 0x0007000A.
void moves(WindowHandle w, int count, int y = 7) {
    for (int i = 1; i <= count; ++i) scripted::queuePointer(w, PointerKind::Move, 0, 10 * i, y, 0);
}

// An expected event is type, word, value. Extended keys go as 256 even with keyboardShared at 0;
// characters go as 258 and need it at 1. The value of a 258 is a set of flags: 0x03 Shift, 0x04
// Ctrl, 0x08 Alt, 0x10 Scroll Lock, 0x20 Num Lock, 0x40 Caps Lock, 0x80 Insert. Pointer types 512
// to 514 need mouseShared at 1.
const InputCase inputCases[] = {
    {"extended key goes even when characters are refused", 0, 0,
     [](WindowHandle) { scripted::pressKey(VK_LEFT); }, {{256, 0x25, 0}}},
    {"a character is dropped while the phone refuses them", 0, 0,
     [](WindowHandle) { scripted::pressKey('X', scripted::NoModifier, "x"); }, {}},
    {"a character goes as 258 when allowed, its key not at all", 1, 0,
     [](WindowHandle) { scripted::pressKey('X', scripted::NoModifier, "x"); }, {{258, 0x78, 0}}},
    {"Delete and Insert go as keys", 0, 0,
     [](WindowHandle) {
         scripted::pressKey(VK_DELETE);
         scripted::pressKey(VK_INSERT);
     },
     {{256, 0x2E, 0}, {256, 0x2D, 0}}},
    {"keypad Enter goes as key and as character", 1, 0,
     [](WindowHandle) {
         // The extended mark is all that tells keypad Enter from main Enter, which has the same
         // key code. It adds the 256 event ahead of the character.
         KeyInput down = key(VK_RETURN, true, scripted::NoModifier, "\r");
         down.extended = true;
         KeyInput up = key(VK_RETURN, false);
         up.extended = true;
         scripted::queueKey(down);
         scripted::queueKey(up);
     },
     {{256, 0x0D, 0}, {258, 0x0D, 0}}},
    {"main Enter is no extended key: only its character", 1, 0,
     [](WindowHandle) { scripted::pressKey(VK_RETURN, scripted::NoModifier, "\r"); }, {{258, 0x0D, 0}}},
    {"every auto-repeat of an arrow is a press", 0, 0,
     [](WindowHandle) {
         // One press and two repeats make three 256 events, and the release adds none.
         scripted::queueKey(key(VK_RIGHT, true));
         for (int i = 0; i < 2; ++i) {
             KeyInput repeat = key(VK_RIGHT, true);
             repeat.repeat = true;
             scripted::queueKey(repeat);
         }
         scripted::queueKey(key(VK_RIGHT, false));
     },
     {{256, 0x27, 0}, {256, 0x27, 0}, {256, 0x27, 0}}},
    {"Caps Lock on: 'A' carries 0x40", 1, 0,
     [](WindowHandle) {
         // Lock state travels with the single key input, so both the press and the release have to
         // carry it.
         KeyInput down = key('A', true, scripted::NoModifier, "A");
         down.capsLockOn = true;
         KeyInput up = key('A', false);
         up.capsLockOn = true;
         scripted::queueKey(down);
         scripted::queueKey(up);
     },
     {{258, 0x41, 0x40}}},
    {"Shift pressed and released once: no Shift bits afterwards", 1, 0,
     [](WindowHandle) {
         // The release carries no modifier, and from then on both Shift bits must be gone, or the
         // plain a would not have flags 0.
         scripted::queueKey(key(VK_SHIFT, true, scripted::Shift));
         scripted::queueKey(key(VK_SHIFT, false));
         scripted::pressKey('A', scripted::NoModifier, "a");
     },
     {{258, 0x61, 0}}},
    {"Ctrl and Alt pressed and released three times: no bits either", 1, 0,
     [](WindowHandle) {
         // Three is odd on purpose for the check: a bit that merely flipped with each press would
         // end up set and show in the flags of the a.
         for (int i = 0; i < 3; ++i) {
             scripted::queueKey(key(VK_CONTROL, true, scripted::Control));
             scripted::queueKey(key(VK_CONTROL, false));
             scripted::queueKey(key(VK_MENU, true, scripted::Alt));
             scripted::queueKey(key(VK_MENU, false));
         }
         scripted::pressKey('A', scripted::NoModifier, "a");
     },
     {{258, 0x61, 0}}},
    {"Shift held: 0x03", 1, 0,
     [](WindowHandle) {
         scripted::queueKey(key(VK_SHIFT, true, scripted::Shift));
         scripted::pressKey('A', scripted::Shift, "A");
         scripted::queueKey(key(VK_SHIFT, false));
     },
     {{258, 0x41, 0x03}}},
    {"Ctrl held: control character with 0x04", 1, 0,
     [](WindowHandle) {
         // With Ctrl held the A key yields the character 0x01, and that is what is sent, not the
         // letter.
         scripted::queueKey(key(VK_CONTROL, true, scripted::Control));
         scripted::pressKey('A', scripted::Control, "\x01");
         scripted::queueKey(key(VK_CONTROL, false));
     },
     {{258, 0x01, 0x04}}},
    {"Insert toggled on stays in the flags after its release", 1, 0,
     [](WindowHandle) {
         // Insert is an extended key, so it sends its own 256 event as well as switching the 0x80
         // flag on for the character after it.
         scripted::pressKey(VK_INSERT);
         scripted::pressKey('A', scripted::NoModifier, "a");
     },
     {{256, 0x2D, 0}, {258, 0x61, 0x80}}},
    {"Num Lock on: a keypad digit carries 0x20", 1, 0,
     [](WindowHandle) {
         // The digit arrives as the character 7, 0x37. A keypad digit is not an extended key, so
         // no 256 event goes with it.
         KeyInput down = key(VK_NUMPAD0 + 7, true, scripted::NoModifier, "7");
         down.numLockOn = true;
         KeyInput up = key(VK_NUMPAD0 + 7, false);
         up.numLockOn = true;
         scripted::queueKey(down);
         scripted::queueKey(up);
     },
     {{258, 0x37, 0x20}}},
    {"Scroll Lock toggled on: 0x10", 1, 0,
     [](WindowHandle) {
         // Scroll Lock sends nothing itself, since it is not an extended key, but its toggled
         // state shows in the next character.
         scripted::pressKey(VK_SCROLL);
         scripted::pressKey('A', scripted::NoModifier, "a");
     },
     {{258, 0x61, 0x10}}},
    {"Alt+x is a system character: nothing", 1, 0,
     [](WindowHandle) {
         // Windows reports a character typed with Alt alone as WM_SYSCHAR, which is not forwarded.
         // Left Alt is not extended, so the key itself sends nothing either.
         scripted::queueKey(key(VK_MENU, true, scripted::Alt));
         scripted::pressKey('X', scripted::Alt, "x");
         scripted::queueKey(key(VK_MENU, false));
     },
     {}},
    {"Alt+'?' with AltGr is swallowed by the accelerator; AltGr+'@' is typed", 1, 0,
     [](WindowHandle) {
         KeyInput altGr = key(VK_MENU, true, scripted::AltGr);
         altGr.extended = true;
         scripted::queueKey(altGr);
         scripted::pressKey(VK_OEM_2, scripted::AltGr, "?");
         scripted::pressKey('Q', scripted::AltGr, "@");
         // The release reuses the press and so stays extended; only the two held-down fields are
         // cleared. Releases are not sent, so the expected list has a single 0x12.
         altGr.down = false;
         altGr.altGrDown = false;
         scripted::queueKey(altGr);
     },
     // AltGr is right Alt, an extended key; with its Ctrl the characters are WM_CHAR.
     {{256, 0x12, 0}, {258, 0x40, 0x0C}}},
    {"key releases, right and middle buttons and the wheel are not sent", 1, 1,
     [](WindowHandle w) {
         // The input here is a lone release, buttons 3 and 2, and the wheel. Both shared values
         // are 1, so it is the kind of input that keeps it from the phone, not a refusal.
         scripted::queueKey(key(VK_LEFT, false));
         scripted::queuePointer(w, PointerKind::Down, 3, 5, 5, MK_RBUTTON);
         scripted::queuePointer(w, PointerKind::Up, 3, 5, 5, 0);
         scripted::queuePointer(w, PointerKind::Down, 2, 5, 5, MK_MBUTTON);
         scripted::queuePointer(w, PointerKind::Up, 2, 5, 5, 0);
         scripted::queuePointer(w, PointerKind::Wheel, 1, 5, 5, 0);
     },
     {}},
    {"pointer moves are dropped while the phone refuses them", 1, 0,
     [](WindowHandle w) { moves(w, 3); }, {}},
    {"six moves give the first, third and fifth", 0, 1,
     [](WindowHandle w) { moves(w, 6); },
     {{512, 0, 0x0007000A}, {512, 0, 0x0007001E}, {512, 0, 0x00070032}}},
    {"a press between moves restarts the thinning", 0, 1,
     [](WindowHandle w) {
         // The move to x = 10 is sent and the one to x = 20 is thinned out. The press at (20, 7)
         // gives 0x00070014, and the move after it, to (10, 9), gives 0x0009000A.
         moves(w, 2);
         scripted::queuePointer(w, PointerKind::Down, 1, 20, 7, MK_LBUTTON);
         moves(w, 1, 9);
     },
     {{512, 0, 0x0007000A}, {513, MK_LBUTTON, 0x00070014}, {512, 0x0000, 0x0009000A}}},
    {"a double click reaches the phone as two presses and two releases", 0, 1,
     [](WindowHandle w) {
         // Even as a double click the second press must go out as 513, not as 515. The word holds
         // the buttons and keys: 0x05 is the left button with Shift, and 0x04 is Shift alone after
         // the release.
         scripted::setClockStep(1);
         for (int i = 0; i < 2; ++i) {
             scripted::queuePointer(w, PointerKind::Down, 1, 5, 7, MK_LBUTTON | MK_SHIFT);
             scripted::queuePointer(w, PointerKind::Up, 1, 5, 7, MK_SHIFT);
         }
     },
     {{513, 0x05, 0x00070005}, {514, 0x04, 0x00070005}, {513, 0x05, 0x00070005}, {514, 0x04, 0x00070005}}},
    {"a key between moves also restarts the thinning", 1, 1,
     [](WindowHandle w) {
         // Without the key the second move would be the one thinned out. Home restarts the count,
         // so that move is a first move again and is sent, even to the same point.
         moves(w, 1);
         scripted::pressKey(VK_HOME);
         moves(w, 1);
     },
     {{512, 0, 0x0007000A}, {256, 0x24, 0}, {512, 0, 0x0007000A}}},
};

// Joins the window fixture to the table, so each row runs as a test with its own reset and its own
// window.
class MainWindowInput : public MainWindowTest, public testing::WithParamInterface<InputCase> {};

// The input only queues events; nothing is sent until runLoop works through them, so the datagrams
// are compared after it.
TEST_P(MainWindowInput, SendsWhatThePhoneTakes) {
    const InputCase& c = GetParam();
    clientState().link.keyboardShared = c.keyboardShared;
    clientState().link.mouseShared = c.mouseShared;
    show();
    c.input(window);
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sentEvents(), c.expected);
    // Checks the destination too: events belong on the sharing port at the phone's address.
    for (const SentDatagram& d : scriptedNetSent()) {
        EXPECT_EQ(d.address, PhoneAddress);
        EXPECT_EQ(d.port, SharingPort);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MainWindowInput, testing::ValuesIn(inputCases),
                         [](const testing::TestParamInfo<InputCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so other characters are dropped: "Shift held: 0x03" becomes
                             // Shiftheld0x03. Two case names must still differ after that, because
                             // duplicates are not allowed.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9'))
                                     name += *p;
                             return name;
                         });

TEST_F(MainWindowTest, SnapsBackToTheStoredSizeAfterResizeAndMinimise) {
    LinkState& link = clientState().link;
    link.displayWidth = 240;
    link.displayHeight = 64;
    sizeMainWindowForDisplay(window);
    show();
    scripted::queueConfigured(window, 400, 300, false);
    scripted::whenIdle([this] {
        EXPECT_EQ(surface().width, 240);
        EXPECT_EQ(surface().height, 64);
    });
    scripted::queueConfigured(window, 0, 0, true);
    scripted::queueConfigured(window, 120, 30, false);
    scripted::whenIdle([this] {
        EXPECT_EQ(surface().width, 240);
        EXPECT_EQ(surface().height, 64);
    });
    EXPECT_EQ(runLoop(), 0);
    EXPECT_TRUE(scriptedNetSent().empty());
}

// Whatever the phone reports, the client area is 1..4096 in each side; the
// link keeps what the phone sent.
TEST_F(MainWindowTest, ClientAreaIsBoundedWhateverThePhoneReports) {
    const struct {
        std::uint16_t width, height;
        int clientWidth, clientHeight;
    } cases[] = {{240, 64, 240, 64}, {65535, 65535, 4096, 4096}, {4096, 4097, 4096, 4096},
                 {0, 0, 1, 1},       {1, 4096, 1, 4096},          {5000, 30, 4096, 30}};
    LinkState& link = clientState().link;
    for (const auto& c : cases) {
        link.displayWidth = c.width;
        link.displayHeight = c.height;
        sizeMainWindowForDisplay(window);
        Rect client{};
        getClientRect(window, &client);
        EXPECT_EQ(client.right, c.clientWidth) << c.width << "x" << c.height;
        EXPECT_EQ(client.bottom, c.clientHeight) << c.width << "x" << c.height;
        EXPECT_EQ(link.displayWidth, c.width);
        EXPECT_EQ(link.displayHeight, c.height);
    }
}

TEST_F(MainWindowTest, BeforeTheLoginTheWindowKeeps100By100WhateverThePhoneReported) {
    // A ConnectAccepted read during the connection sequence, the window still hidden.
    LinkState& link = clientState().link;
    link.displayWidth = 240;
    link.displayHeight = 64;
    destroyWindow(window);
    window = createMainWindow("QuendraTestMainWindow", clientState().title);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(surface().width, 100);
    EXPECT_EQ(surface().height, 100);
    scripted::queueConfigured(window, 400, 300, false);
    scripted::whenIdle([this] {
        EXPECT_EQ(surface().width, 100);
        EXPECT_EQ(surface().height, 100);
    });
    EXPECT_EQ(runLoop(), 0);
    sizeMainWindowForDisplay(window);
    EXPECT_EQ(surface().width, 240);
    EXPECT_EQ(surface().height, 64);
}

// Covers the path from the close request through the destroyed window to the end of the loop.
// runLoop is not used, because the quit it queues would end the loop anyway.
TEST_F(MainWindowTest, ClosingTheWindowEndsTheLoopWithZero) {
    show();
    scripted::queueClose(window);
    // No queueQuit: only the destroy may end the loop.
    EXPECT_EQ(runMessageLoop(window), 0);
    scripted::SurfaceRecord record{};
    EXPECT_FALSE(scripted::surfaceOf(window, &record));
    // A destroyed window can no longer be looked up by its handle, but the driver keeps its
    // record, which proves that it was destroyed rather than just hidden.
    const std::vector<scripted::SurfaceRecord> all = scripted::surfaces();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].destroyed);
}

TEST_F(MainWindowTest, PaintsTheDisplayLineCentred) {
    const char line[] = "Desk 1 42";
    clientState().link.displayLine.write(line, sizeof line - 1);
    clientState().link.displayWidth = 240;
    clientState().link.displayHeight = 64;
    sizeMainWindowForDisplay(window);  // as after the login
    show();
    scripted::whenIdle([this] {
        const std::vector<scripted::DrawnText> texts = scripted::drawnTexts(window);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "Desk 1 42");
        const int width = driver::textWidth(driver::FontKind::System, 100, "Desk 1 42", 9);
        const int height = driver::fontMetrics(driver::FontKind::System, 0, nullptr, 100).height;
        EXPECT_EQ(texts[0].x, (240 - width) / 2);
        EXPECT_EQ(texts[0].y, 64 / 2 - height / 2);
    });
    EXPECT_EQ(runLoop(), 0);
}

// Every other test takes the title from the build; this one holds it to the
// text users know, so a wrong name or version text in the build is caught.
TEST_F(MainWindowTest, TitleIsTheNameAndVersionUsersKnow) {
    EXPECT_STREQ(clientState().title, "Quendra K&M Client - Version 1.03");
    EXPECT_EQ(surface().title, "Quendra K&M Client - Version 1.03");
}

TEST_F(MainWindowTest, ClassAndWindowAreAFixedCaptionedWindowWithIcons) {
    const scripted::SurfaceRecord record = surface();
    EXPECT_EQ(record.title, MainWindowTitle);
    EXPECT_EQ(record.className, "QuendraTestMainWindow");
    EXPECT_FALSE(record.mapped);  // created hidden
    EXPECT_TRUE(record.closeBox);
    EXPECT_TRUE(record.minimizeBox);
    EXPECT_FALSE(record.maximizeBox);
    EXPECT_TRUE(record.fixedSize);
    EXPECT_EQ(record.width, 100);
    EXPECT_EQ(record.height, 100);
    EXPECT_TRUE(record.dpiUnaware) << "the window layer scales it, not the shell";
}

TEST_F(MainWindowTest, OnAScaledDesktopTheShellStillAsksForThePhonesOwnPixels) {
    remakeAt(150, 240, 64);
    const scripted::SurfaceRecord record = surface();
    EXPECT_EQ(record.scale, 150);
    EXPECT_TRUE(record.dpiUnaware);
    EXPECT_EQ(record.width, 240);
    EXPECT_EQ(record.height, 64);
    Rect client{};
    getClientRect(window, &client);
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 64);
}

// At 1000 % the largest display shows as 409 x 409 phone pixels (4090 on the
// screen); the size handler's re-applying of 4096 ends there.
TEST_F(MainWindowTest, OnAHugelyScaledDesktopTheLargestDisplayShrinksToTheScreensBound) {
    remakeAt(1000, 65535, 65535);
    Rect client{};
    getClientRect(window, &client);
    EXPECT_EQ(client.right, 409);
    EXPECT_EQ(client.bottom, 409);
    EXPECT_EQ(surface().width, 409);
    EXPECT_EQ(clientState().link.displayWidth, 65535);
}

}  // namespace
