// The message box: what it shows, the keys that close it, its owner, and a
// box on a second thread while the main thread is blocked in its own dialog.
#include "resources/version.h"
#include "tests/window/window_test_support.h"

#include <thread>

namespace {

// Drives the modal box from a script: a test queues key presses and idle callbacks first, then
// calls messageBox, which blocks and works through that queue until something closes the box.
// Callbacks run while the box is open, so they copy what they see into locals, and the assertions
// follow once messageBox has returned. The script must therefore be queued before the call. The
// list of box records outlives the boxes, which lets a test look up a closed one.
class MessageBoxes : public WindowTest {};

TEST_F(MessageBoxes, ShowsCaptionTextIconAndFocusedOk) {
    // The five leading spaces must survive into the first drawn line, and the newline must split
    // the text in two.
    const char* text = "     Communications Error.\nPlease restart the application.";
    WindowHandle owner = makeRecorder();
    scripted::MessageBoxRecord shown{};
    std::vector<scripted::DrawnText> lines;
    int focus = 0;
    bool ownerEnabled = true;
    scripted::SurfaceRecord surface{};
    // Queued ahead of Enter, so the box is still open when this runs. A failed ASSERT in here
    // leaves the lambda, not the test; lines then stays empty and the size check further down
    // stops the test.
    scripted::whenIdle([&] {
        auto boxes = scripted::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        shown = boxes[0];
        lines = scripted::controlTexts(-1);
        focus = scripted::focusedControlId();
        ownerEnabled = isWindowEnabled(owner);
        scripted::surfaceOf(scripted::activeDialog(), &surface);
    });
    scripted::pressEnter();
    EXPECT_EQ(messageBox(owner, text, MainWindowTitle, MB_ICONEXCLAMATION | MB_OK), IDOK);

    EXPECT_EQ(shown.caption, MainWindowTitle);
    EXPECT_EQ(shown.text, text) << "the static's name is the text as given";
    EXPECT_EQ(shown.owner, owner);
    EXPECT_EQ(shown.type, MB_ICONEXCLAMATION | MB_OK);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "     Communications Error.");
    EXPECT_EQ(lines[1].text, "Please restart the application.");
    EXPECT_GT(lines[1].y, lines[0].y);
    EXPECT_EQ(focus, IDOK);
    EXPECT_FALSE(ownerEnabled);
    // The owner is disabled while the box is up and must be usable again by the time messageBox
    // returns.
    EXPECT_TRUE(isWindowEnabled(owner));
    EXPECT_EQ(scripted::beeps(), 1);
    EXPECT_TRUE(surface.dialog);
    // Whole-number halves on a 1024 x 768 work area: a box 201 wide would start at 411.
    EXPECT_EQ(surface.x, (1024 - surface.width) / 2) << "centred on the work area";
    EXPECT_EQ(surface.y, (768 - surface.height) / 2);
    EXPECT_FALSE(scripted::messageBoxes()[0].mapped);
}

TEST_F(MessageBoxes, IconButtonAndMarginsGrowWithTheDesktopScale) {
    struct Seen {
        scripted::SurfaceRecord box, ok;
    };
    // The scale is set after the reset and before the box exists, so each box is laid out at one
    // known scale.
    auto show = [](int scale) {
        scripted::reset();
        scripted::setDesktopScale(scale);
        Seen seen;
        scripted::whenIdle([&] {
            WindowHandle box = scripted::activeDialog();
            scripted::surfaceOf(box, &seen.box);
            scripted::surfaceOf(getDlgItem(box, IDOK), &seen.ok);
        });
        scripted::pressEnter();
        messageBox(nullptr, "Warning text", "Caption", MB_ICONEXCLAMATION | MB_OK);
        return seen;
    };
    Seen normal = show(100), large = show(150);
    EXPECT_EQ(normal.ok.width, 75);
    EXPECT_EQ(normal.ok.height, 23);
    // Halves round up: 75 x 1.5 = 112.5 gives 113, and 23 x 1.5 = 34.5 gives 35.
    EXPECT_EQ(large.ok.width, 113);
    EXPECT_EQ(large.ok.height, 35);
    // the text starts right of the 32-pixel icon and its margins (56 at 100 %)
    EXPECT_EQ(large.box.width, 84 + 12 * 6 * 150 / 100 + 18);   // 1.5 x (12 + 32 + 12), the text, 1.5 x 12
    // The text is 12 characters of 6 pixels, so this is 56 + 72 + 12 = 140, and the larger box is
    // 84 + 108 + 18 = 210.
    EXPECT_EQ(normal.box.width, 56 + 12 * 6 + 12);
    EXPECT_EQ(large.box.yellowPolygons, 1) << "the icon is drawn";
}

TEST_F(MessageBoxes, EveryWayOfClosingAnswersOk) {
    const std::function<void()> ways[] = {
        [] { scripted::pressEnter(); },
        [] { scripted::pressSpace(); },
        [] { scripted::pressEscape(); },
        [] { scripted::closeActiveDialog(); },
        [] { scripted::clickControl(IDOK); },
        [] { scripted::pressKey(VK_F4, scripted::Alt); },
    };
    for (const auto& way : ways) {
        scripted::reset();
        // No box exists yet, so each way queues its input for the wait inside messageBox.
        way();
        EXPECT_EQ(messageBox(nullptr, "x", "y", MB_ICONEXCLAMATION), IDOK);
        ASSERT_EQ(scripted::messageBoxes().size(), 1u);
        EXPECT_FALSE(scripted::messageBoxes()[0].mapped);
    }
}

TEST_F(MessageBoxes, NullCaptionIsErrorAndAmpersandsAreShown) {
    std::vector<scripted::DrawnText> lines;
    scripted::whenIdle([&] { lines = scripted::controlTexts(-1); });
    scripted::pressEnter();
    // Box text takes no prefix handling: both ampersands of the pair are drawn and no letter is
    // underlined.
    messageBox(nullptr, "K&M && more", nullptr, MB_OK);
    ASSERT_EQ(scripted::messageBoxes().size(), 1u);
    EXPECT_EQ(scripted::messageBoxes()[0].caption, "Error");
    EXPECT_EQ(scripted::messageBoxes()[0].owner, nullptr);
    EXPECT_EQ(scripted::messageBoxes()[0].type, MB_OK) << "no icon asked, none drawn";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "K&M && more");
}

TEST_F(MessageBoxes, LongTextIsWordWrapped) {
    std::string text;
    // 40 words and 39 spaces make 199 characters, 1194 pixels at 6 each, which is wider than the
    // 1024-pixel work area.
    for (int i = 0; i < 40; ++i) text += i ? " word" : "word";
    std::vector<scripted::DrawnText> lines;
    scripted::whenIdle([&] { lines = scripted::controlTexts(-1); });
    scripted::pressEnter();
    messageBox(nullptr, text.c_str(), "wrap", MB_ICONEXCLAMATION);
    ASSERT_GT(lines.size(), 1u);
    std::string rejoined;
    for (const auto& line : lines) {
        EXPECT_NE(line.text.front(), ' ') << "a wrapped line drops its leading space";
        // One space per break restores the text, so this also shows that wrapping loses or repeats
        // no word.
        rejoined += (rejoined.empty() ? "" : " ") + line.text;
    }
    EXPECT_EQ(rejoined, text);
}

TEST_F(MessageBoxes, CrAndLfEachBreakALine) {
    std::vector<scripted::DrawnText> lines;
    scripted::whenIdle([&] { lines = scripted::controlTexts(-1); });
    scripted::pressEnter();
    messageBox(nullptr, "one\r\ntwo\rthree\n\nfive", "breaks", MB_OK);
    ASSERT_EQ(lines.size(), 4u) << "the empty line draws nothing";
    const char* texts[] = {"one", "two", "three", "five"};
    // CR LF counts as one break and a lone CR as another; the double LF leaves row 3 empty, so
    // "five" sits 4 x 13 = 52 pixels below "one".
    const int rows[] = {0, 1, 2, 4};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i]);
        EXPECT_EQ(lines[i].y - lines[0].y, 13 * rows[i]);
    }
}

TEST_F(MessageBoxes, BoxOnASecondThreadWhileTheMainThreadIsBlocked) {
    DialogRun run;
    int secondResult = 0;
    bool mainStillOpenDuringBox = false;
    scripted::whenIdle([&] {
        // The main thread blocks here, inside its own modal dialog, until the box is closed.
        std::thread second([&] {
            // Queued from the second thread, because its own messageBox wait has to run it: the
            // main thread is stuck in join and can run nothing.
            scripted::whenIdle([&] {
                auto boxes = scripted::messageBoxes();
                mainStillOpenDuringBox = boxes.size() == 1 && boxes[0].mapped;
            });
            scripted::pressEnter();
            secondResult = messageBox(nullptr, "Unable to Find Required IP Phone", "Title", MB_ICONEXCLAMATION);
        });
        // If the box needed the main thread to handle its input, this would never return. The join
        // also orders the thread's writes before the reads below, so plain variables are enough.
        second.join();
        EXPECT_NE(scripted::activeDialog(), nullptr) << "the main thread's dialog is untouched";
        // Queued after the box has gone, so this Escape reaches the main dialog and makes
        // runDialog return IDCANCEL.
        scripted::pressEscape();
    });
    EXPECT_EQ(runDialog(configLikeTemplate, nullptr, run), IDCANCEL);
    EXPECT_EQ(secondResult, IDOK);
    EXPECT_TRUE(mainStillOpenDuringBox);
    ASSERT_EQ(scripted::messageBoxes().size(), 1u);
    EXPECT_EQ(scripted::messageBoxes()[0].text, "Unable to Find Required IP Phone");
    EXPECT_EQ(scripted::messageBoxes()[0].owner, nullptr);
}

TEST_F(MessageBoxes, AWaitWithNothingScriptedFailsLoudly) {
    // A test that forgets to queue a closing key gets this exception instead of hanging in the
    // wait.
    EXPECT_THROW(messageBox(nullptr, "x", "y", MB_OK), scripted::ScriptExhausted);
}

}  // namespace
