// The single-line edit: typing, selection, clipboard, scrolling, password
// masking, and the order of EN_UPDATE and EN_CHANGE around the screen update.
#include "tests/window/window_test_support.h"

#include <algorithm>

namespace {

using scripted::Control;
using scripted::NoModifier;
using scripted::Shift;

// Both styles go on each item of the template below: WS_CHILD places it inside the dialog, and
// WS_VISIBLE has it shown, without which there would be no drawn text to compare.
constexpr std::uint32_t child = WS_CHILD | WS_VISIBLE;
// The three edits differ in the style under test: 1008 scrolls, 1009 lacks ES_AUTOHSCROLL and so
// stops at its width, 1011 masks its text. Their order is the tab order, and the tests step
// through it with Tab and Shift+Tab, so moving a row changes which edit gets the keys. Widths are
// in dialog units: 80 becomes 80 * 6 / 4 = 120 px, and 40 becomes 60 px.
constexpr DialogItemTemplate editItems[] = {
    {"Edit", "", 1008, child | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 10, 10, 80, 12},
    {"Edit", "", 1009, child | WS_BORDER | WS_TABSTOP, 10, 30, 40, 12},
    {"Edit", "", 1011, child | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, 10, 50, 80, 12},
    {"Button", "Cancel", IDCANCEL, child | WS_TABSTOP, 10, 70, 50, 14},
};
// The 4 is the number of entries in editItems and has to change together with the array.
const DialogTemplate editTemplate = {WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 120, 90, "Edits", 8, "MS Sans Serif",
                                     editItems, 4};

// Runs the edit dialog with the focus in `id`; `script` queues the input,
// `atEnd` inspects before the dialog closes.
void withEdit(int id, const std::function<void()>& script, const std::function<void(WindowHandle)>& atEnd,
              DialogRun* runOut = nullptr) {
    // A caller that needs its own handlers, such as onCommand, passes its DialogRun in `runOut`.
    // Its onInit is overwritten below, so a test that needs a different one has to call runDialog
    // itself.
    DialogRun local;
    DialogRun& run = runOut ? *runOut : local;
    // Returning 0 tells the dialog that the focus has already been placed. A nonzero result would
    // move it to the first tab stop, 1008, whatever `id` says.
    run.onInit = [id](WindowHandle dialog) -> std::intptr_t {
        setFocus(getDlgItem(dialog, id));
        return 0;
    };
    // The dialog does not exist yet, so `script` may queue input but must not look up a window.
    // Anything that needs activeDialog() has to wait inside a scripted::whenIdle callback.
    script();
    // Queued between the script's input and Escape, so `atEnd` sees the result of the input while
    // the controls still exist. Capturing by reference is sound because runDialog returns before
    // `atEnd` goes out of scope.
    scripted::whenIdle([&] { atEnd(scripted::activeDialog()); });
    scripted::pressEscape();
    // Escape ends the dialog with IDCANCEL; another result means that something else closed it.
    EXPECT_EQ(runDialog(editTemplate, nullptr, run), IDCANCEL);
}

// Adds the pieces in the order of the vector with nothing between them, so a line drawn in two
// parts compares equal to the same line drawn in one. No pieces give an empty string.
std::string joined(const std::vector<scripted::DrawnText>& texts) {
    std::string all;
    for (const scripted::DrawnText& t : texts) all += t.text;
    return all;
}

// Takes a string and not a char, because the password mask is UTF-8 and one mask character may
// need several bytes. repeated("ab", 3) gives "ababab", and a count of 0 gives "".
std::string repeated(const std::string& piece, std::size_t count) {
    std::string all;
    for (std::size_t i = 0; i < count; ++i) all += piece;
    return all;
}

// A test that runs more than one dialog calls scripted::reset() in between, so that clipboard,
// queue and drawn texts of one run don't reach the next.
class EditControl : public WindowTest {};

// `keys` is handed to withEdit as its script, so it runs before the dialog opens and may only
// queue. `text` is the whole content expected in edit 1008 afterwards.
struct EditCase {
    const char* name;
    std::function<void()> keys;
    const char* text;
};

TEST_F(EditControl, TypingAndEditingKeys) {
    // The third argument of pressKey is the text that the key lookup gives. Some rows pass a
    // control character there on purpose: "\x7f" with Delete and "\x1b" with Ctrl+3 must not end
    // up in the edit. The last row shows that undo takes back one typed character, not the whole
    // run: "ab" becomes "a".
    const EditCase cases[] = {
        {"typing", [] { scripted::typeText("Hello, World!"); }, "Hello, World!"},
        {"backspace", [] { scripted::typeText("abc"); scripted::pressKey(VK_BACK, NoModifier, "\b"); }, "ab"},
        {"ctrl+backspace deletes nothing",
         [] { scripted::typeText("abc"); scripted::pressKey(VK_BACK, Control, "\b"); }, "abc"},
        {"delete at the caret",
         [] { scripted::typeText("abc"); scripted::pressKey(VK_HOME); scripted::pressKey(VK_DELETE, NoModifier, "\x7f"); },
         "bc"},
        {"shift+home selects, typing replaces",
         [] { scripted::typeText("hello"); scripted::pressKey(VK_HOME, Shift); scripted::typeText("x"); }, "x"},
        {"shift+right selection then delete",
         [] {
             // Home puts the caret at 0, two Shift+Right select "he", and Delete removes the
             // selection instead of the single character at the caret.
             scripted::typeText("hello");
             scripted::pressKey(VK_HOME);
             scripted::pressKey(VK_RIGHT, Shift);
             scripted::pressKey(VK_RIGHT, Shift);
             scripted::pressKey(VK_DELETE);
         },
         "llo"},
        {"left then insert in the middle",
         [] { scripted::typeText("ac"); scripted::pressKey(VK_LEFT); scripted::typeText("b"); }, "abc"},
        {"end after home",
         [] { scripted::typeText("ab"); scripted::pressKey(VK_HOME); scripted::pressKey(VK_END); scripted::typeText("c"); },
         "abc"},
        {"enter, tab-less control chars and esc-less keys insert nothing",
         [] { scripted::typeText("a"); scripted::pressKey('3', Control, "\x1b"); scripted::pressKey(VK_F1); }, "a"},
        {"code-page bytes are typed", [] { scripted::typeText("caf\xe9"); }, "caf\xe9"},
        {"ctrl+z undoes the last change", [] { scripted::typeText("ab"); scripted::pressKey('Z', Control, "z"); }, "a"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row opens a dialog of its own within the same test, so the state of the row before
        // has to go first.
        scripted::reset();
        std::string text;
        // The text is copied out while the dialog is open; after withEdit returns there is no
        // control left to ask.
        withEdit(1008, c.keys, [&](WindowHandle) { text = scripted::controlText(1008); });
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(EditControl, ClipboardCopyCutAndPasteUpToTheLineBreak) {
    std::string clip, text;
    withEdit(
        1008,
        [] {
            scripted::typeText("hello");
            // Ctrl+A selects the whole text, so that Ctrl+C has something to copy. The check of
            // `text` below shows that neither key changed the content.
            scripted::pressKey('A', Control, "a");
            scripted::pressKey('C', Control, "c");
        },
        [&](WindowHandle) {
            clip = scripted::clipboardText();
            text = scripted::controlText(1008);
        });
    EXPECT_EQ(clip, "hello");
    EXPECT_EQ(text, "hello");

    scripted::reset();
    withEdit(
        1008,
        [] {
            scripted::typeText("hello");
            // The caret stands after "hello", so two steps left with Shift select "lo". The cut
            // moves just that to the clipboard and leaves "hel".
            scripted::pressKey(VK_LEFT, Shift);
            scripted::pressKey(VK_LEFT, Shift);
            scripted::pressKey('X', Control, "x");
        },
        [&](WindowHandle) {
            clip = scripted::clipboardText();
            text = scripted::controlText(1008);
        });
    EXPECT_EQ(clip, "lo");
    EXPECT_EQ(text, "hel");

    scripted::reset();
    // A single-line edit takes the clipboard text up to the first line break: "ab" is added after
    // the typed "x", while "\r\n" and "cd" are dropped.
    scripted::setClipboardText("ab\r\ncd");
    withEdit(
        1008, [] { scripted::typeText("x"); scripted::pressKey('V', Control, "v"); },
        [&](WindowHandle) { text = scripted::controlText(1008); });
    EXPECT_EQ(text, "xab");

    scripted::reset();
    // Comes after the reset, which would otherwise undo it.
    scripted::setClipboardOwned(false);
    withEdit(
        1008, [] { scripted::typeText("x"); scripted::pressKey('V', Control, "v"); },
        [&](WindowHandle) { text = scripted::controlText(1008); });
    EXPECT_EQ(text, "x") << "no clipboard owner: nothing pasted";
}

TEST_F(EditControl, PasswordIsMaskedAndNeverCopied) {
    const std::string secret = "s3cret!";
    std::string text, clip;
    std::vector<scripted::DrawnText> drawn;
    // A known text on the clipboard shows up any copy: if one of the keys below got through,
    // "before" would be replaced.
    scripted::setClipboardText("before");
    withEdit(
        1011,
        [&] {
            scripted::typeText(secret);
            // With everything selected, both key pairs for copy and cut are tried: Ctrl+C and
            // Ctrl+Insert, Ctrl+X and Shift+Delete. The cut keys must not delete the text either,
            // which the comparison with `secret` checks.
            scripted::pressKey('A', Control, "a");
            scripted::pressKey('C', Control, "c");
            scripted::pressKey('X', Control, "x");
            scripted::pressKey(VK_DELETE, Shift);
            scripted::pressKey(VK_INSERT, Control);
            scripted::pressKey(VK_END);
        },
        [&](WindowHandle dialog) {
            char buffer[64];
            // Reading through the dialog function still gives the real text. The count leaves out
            // the terminator, so it is 7 for this text.
            EXPECT_EQ(getDlgItemText(dialog, 1011, buffer, sizeof buffer), int(secret.size()));
            text = buffer;
            clip = scripted::clipboardText();
            drawn = scripted::controlTexts(1011);
        });
    EXPECT_EQ(text, secret);
    EXPECT_EQ(clip, "before");
    // One mask per character, 7 here, so the length shows but no letter does.
    EXPECT_EQ(joined(drawn), repeated(driver::passwordMaskUtf8, secret.size()));
    // Goes through each recorded surface, not just the edit's, and looks at titles as well as
    // drawn texts. Searching the drawn texts for "s3c" also finds a piece that holds only the
    // start of the password.
    for (const scripted::SurfaceRecord& s : scripted::surfaces()) {
        EXPECT_EQ(s.title.find(secret), std::string::npos) << s.instanceName;
        for (const scripted::DrawnText& t : s.texts) EXPECT_EQ(t.text.find("s3c"), std::string::npos);
    }
}

TEST_F(EditControl, PasswordFocusKeepsItsKeysFromInputMethodServers) {
    std::vector<bool> plain;
    // The flag is read from the dialog's surface, not from the edit's: the dialog carries it, and
    // its value follows the control that has the focus.
    auto record = [&] {
        scripted::SurfaceRecord dialog{};
        scripted::surfaceOf(scripted::activeDialog(), &dialog);
        plain.push_back(dialog.plainKeyInput);
    };
    // Three samples are taken in order. Focus starts in 1008 (false), two Shift+Tab go back
    // through Cancel to 1011 (true), and Tab goes on to Cancel (false). A flag that was set but
    // not taken back would fail at the third.
    withEdit(1008, [&] {
        scripted::whenIdle(record);
        scripted::pressShiftTab();   // back past Cancel onto the password edit
        scripted::pressShiftTab();
        scripted::whenIdle(record);
        scripted::pressTab();
        scripted::whenIdle(record);
    }, [](WindowHandle) {});
    EXPECT_EQ(plain, (std::vector<bool>{false, true, false}));
}

TEST_F(EditControl, PasteIntoAPasswordEditIsAllowed) {
    std::string text;
    scripted::setClipboardText("pw");
    // The edit starts empty, so its content is exactly what the paste put in.
    withEdit(1011, [] { scripted::pressKey('V', Control, "v"); }, [&](WindowHandle) { text = scripted::controlText(1011); });
    EXPECT_EQ(text, "pw");
}

TEST_F(EditControl, UpdateIsSentBeforeTheTextIsShownAndChangeAfter) {
    DialogRun run;
    std::vector<std::pair<unsigned, std::string>> seen;  // (code, what the screen shows)
    // Runs while the edit is sending the notification, so controlTexts gives what the screen shows
    // at that moment and not the final state.
    run.onCommand = [&](WindowHandle, int id, unsigned code) {
        // Other codes from 1008, such as those for focus changes, are left out so that the list
        // holds just the pairs under test.
        if (id == 1008 && (code == EN_UPDATE || code == EN_CHANGE))
            seen.emplace_back(code, joined(scripted::controlTexts(1008)));
    };
    withEdit(1008, [] { scripted::typeText("ab"); }, [](WindowHandle) {}, &run);
    // Typing 'a' sends EN_UPDATE while the screen is still empty and EN_CHANGE once "a" is drawn.
    // 'b' repeats this starting from "a".
    const std::vector<std::pair<unsigned, std::string>> expected = {
        {EN_UPDATE, ""}, {EN_CHANGE, "a"}, {EN_UPDATE, "a"}, {EN_CHANGE, "ab"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(EditControl, SetTextNotifiesAndGetTextCutsToCapacity) {
    DialogRun run;
    std::vector<unsigned> codes;
    run.onCommand = [&](WindowHandle, int id, unsigned code) {
        // Records each code from 1008 without a filter, so an extra notification fails the
        // comparison below.
        if (id == 1008) codes.push_back(code);
    };
    struct Got {
        int count;
        std::string text;
    };
    std::vector<Got> got;
    // Focus goes to 1009, and no keys are queued, so 1008 sends nothing because of input.
    withEdit(
        1009, [] {},
        [&](WindowHandle dialog) {
            // Drops what arrived while the dialog was opening; from here on the codes come from
            // setDlgItemText.
            codes.clear();
            EXPECT_TRUE(setDlgItemText(dialog, 1008, "abcdef"));
            // The capacity includes the terminator. For "abcdef", 4 leaves room for "abc", 1 for
            // the terminator alone, 7 is an exact fit and 100 is more than enough.
            for (int capacity : {4, 1, 7, 100}) {
                char buffer[100];
                // With the buffer full of 'Z', a call that wrote no terminator would give a text
                // with a tail of Z's instead of matching by luck.
                std::fill(std::begin(buffer), std::end(buffer), 'Z');
                int n = getDlgItemText(dialog, 1008, buffer, capacity);
                got.push_back({n, std::string(buffer)});
            }
        },
        &run);
    EXPECT_EQ(codes, (std::vector<unsigned>{EN_UPDATE, EN_CHANGE}));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].count, 3);
    EXPECT_EQ(got[0].text, "abc");
    EXPECT_EQ(got[1].count, 0);
    EXPECT_EQ(got[1].text, "");
    EXPECT_EQ(got[2].count, 6);
    EXPECT_EQ(got[3].text, "abcdef");
}

TEST_F(EditControl, AutoScrollKeepsTheCaretVisible) {
    const std::string typed = "0123456789abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text, shown;
    withEdit(1008, [&] { scripted::typeText(typed); },
             [&](WindowHandle) {
                 text = scripted::controlText(1008);
                 shown = joined(scripted::controlTexts(1008));
             });
    EXPECT_EQ(text, typed);
    // The text has 46 characters, so the expected part starts at 46 - 19 = 27 and reads
    // "rstuvwxyz0123456789". The assertion stops the test when nothing was drawn at all.
    ASSERT_FALSE(shown.empty());
    // 120 px wide, 2 px border and 1 px margin each side: 19 cells of 6 px
    EXPECT_EQ(shown, typed.substr(typed.size() - 19));
}

TEST_F(EditControl, ScrollingFollowsTheCaretOnALongText) {
    // 19 cells of 6 px are visible (see above); each row: keys, then what shows.
    std::string text;
    // The letters repeat after 26 places, more than the 19 that show, so a view that is off by a
    // few cells gives a different string.
    for (int i = 0; i < 200; ++i) text += char('a' + i % 26);
    // The rows work on one dialog, one after the other. Each starts from the caret and scroll
    // position that the row before left, so they can't be reordered without new expected values.
    const std::vector<std::function<void()>> rows = {
        [] { scripted::pressKey(VK_END); },
        [] { for (int i = 0; i < 25; ++i) scripted::pressKey(VK_LEFT); },   // the caret at the left edge
        [] { scripted::pressKey(VK_HOME); },
        [] { for (int i = 0; i < 20; ++i) scripted::pressKey(VK_RIGHT); }, // one past the right edge
        [] { scripted::pressKey(VK_END); scripted::pressKey(VK_BACK); },
        [] { scripted::pressKey(VK_HOME); scripted::pressKey(VK_END, Shift); scripted::typeText("xy"); },
    };
    std::vector<std::string> shown;
    withEdit(
        1008,
        [&] {
            // The dialog first exists when this callback runs. It is queued ahead of the keys, so
            // the text is in place before the first End.
            scripted::whenIdle([&] { setDlgItemText(scripted::activeDialog(), 1008, text.c_str()); });
            for (const auto& keys : rows) {
                keys();
                // One sample after each row's keys, taken before the next row's keys are handled.
                scripted::whenIdle([&] { shown.push_back(joined(scripted::controlTexts(1008))); });
            }
        },
        [](WindowHandle) {});
    ASSERT_EQ(shown.size(), rows.size());
    std::string afterBack = text.substr(0, 199);
    // End shows 181 to 199. Twenty-five Left put the caret at 175, which becomes the left edge.
    // After Home, 20 Right put the caret at 20, so the view moves by one and starts at 1.
    // Backspace at the end leaves 199 characters, shown from 180. Replacing everything with "xy"
    // brings the view back to the start.
    const std::string expected[] = {text.substr(181), text.substr(175, 19), text.substr(0, 19), text.substr(1, 19),
                                    afterBack.substr(180), "xy"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Compares the 19 visible cells; characters drawn beyond them don't matter here.
        EXPECT_EQ(shown[i].substr(0, 19), expected[i]);
    }
}

TEST_F(EditControl, TypedAndPastedTextStopsAtTheDefaultLimitButSetTextDoesNot) {
    // Longer than the limit of 32767, so the paste has to be cut.
    const std::string big(40000, 'q');
    std::size_t pasted = 0, typedOnFull = 0, setText = 0, raised = 0;
    int maxTextNotes = 0;
    DialogRun run;
    // The comparison adds 1 for each EN_MAXTEXT (0x0501), whichever control sends it.
    run.onCommand = [&](WindowHandle, int, unsigned code) { maxTextNotes += code == 0x0501; };
    scripted::setClipboardText(big);
    withEdit(
        1008,
        [&] {
            scripted::pressKey('V', Control, "v");
            scripted::whenIdle([&] { pasted = scripted::controlText(1008).size(); });
            scripted::typeText("z");
            // The size has to be read before setDlgItemText replaces the text. The limit is raised
            // last, so the long text went in while the old limit still held.
            scripted::whenIdle([&] {
                typedOnFull = scripted::controlText(1008).size();
                setDlgItemText(scripted::activeDialog(), 1008, big.c_str());
                setText = scripted::controlText(1008).size();
                // EM_LIMITTEXT 0: as large as the edit goes
                sendMessage(getDlgItem(scripted::activeDialog(), 1008), 0x00C5, 0, 0);
            });
            // With the limit raised, this key is accepted: 40000 + 1 characters and no third
            // EN_MAXTEXT.
            scripted::pressKey(VK_END);
            scripted::typeText("z");
            scripted::whenIdle([&] { raised = scripted::controlText(1008).size(); });
        },
        [](WindowHandle) {}, &run);
    EXPECT_EQ(pasted, 32767u) << "the paste is cut to the limit";
    EXPECT_EQ(typedOnFull, 32767u);
    EXPECT_EQ(maxTextNotes, 2) << "EN_MAXTEXT for the cut paste and the refused key";
    EXPECT_EQ(setText, big.size());
    EXPECT_EQ(raised, big.size() + 1);
}

TEST_F(EditControl, DragSelectionFollowsThePointerPastTheEdges) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += char('A' + i % 26);
    std::string after;
    WindowHandle captured = nullptr, edit = nullptr;
    DialogRun run;
    // Pointer input needs the window handle of the edit, so the whole script is queued from inside
    // the running dialog.
    scripted::whenIdle([&] {
        edit = getDlgItem(scripted::activeDialog(), 1008);
        setDlgItemText(scripted::activeDialog(), 1008, text.c_str());
        // press before the first character, then three moves right of the edit
        scripted::queuePointer(edit, PointerKind::Down, 1, 3, 10, MK_LBUTTON);
        for (int i = 0; i < 3; ++i) scripted::queuePointer(edit, PointerKind::Move, 0, 400, 10, MK_LBUTTON);
        // Sits between the moves and the release, the one point where the capture can be seen
        // during the drag.
        scripted::whenIdle([&captured] { captured = getCapture(); });
        scripted::queuePointer(edit, PointerKind::Up, 1, 400, 10, 0);
        // after the release, moves select nothing more
        scripted::queuePointer(edit, PointerKind::Move, 0, 3, 10, 0);
        // Typing replaces the selection, so what is left tells how much was selected. Had the move
        // after the release still counted, the selection would have shrunk back to the start and
        // more than text.substr(22) would remain.
        scripted::typeText("#");
        scripted::whenIdle([&after] { after = scripted::controlText(1008); });
        scripted::pressEscape();
    });
    runDialog(editTemplate, nullptr, run);
    EXPECT_EQ(captured, edit) << "the edit holds the capture while selecting";
    EXPECT_EQ(getCapture(), nullptr);
    // 19 cells show; each move past the edge takes in one more character: 20, 21, 22
    EXPECT_EQ(after, "#" + text.substr(22));
}

TEST_F(EditControl, WithoutAutoScrollTypingStopsAtTheEdge) {
    std::string text;
    withEdit(1009, [] { scripted::typeText("abcdefghijklmnop"); },
             [&](WindowHandle) { text = scripted::controlText(1009); });
    // 60 px less 2 px border and 1 px margin on each side leaves 54 px, or 9 cells of 6 px. The
    // other 7 of the 16 typed characters are refused.
    EXPECT_EQ(text, "abcdefghi");  // 60 px wide: 9 cells fit
}

TEST_F(EditControl, TabSelectsAllAndMouseDragSelects) {
    std::string afterTab, afterDrag;
    DialogRun run;
    run.onInit = [](WindowHandle dialog) -> std::intptr_t {
        setDlgItemText(dialog, 1009, "old");
        setDlgItemText(dialog, 1011, "pw");
        return 1;  // first focus: 1008
    };
    // Queued before the dialog opens and handled once it runs, with the focus in 1008.
    scripted::pressTab();          // to 1009: all of "old" selected
    // Typing gives exactly "new" because the first letter replaces the selected "old"; without the
    // selection, letters of "old" would remain.
    scripted::typeText("new");
    scripted::whenIdle([&] {
        afterTab = scripted::controlText(1009);
        setDlgItemText(scripted::activeDialog(), 1008, "abcdef");
    });
    WindowHandle edit = nullptr;
    scripted::whenIdle([&] {
        edit = getDlgItem(scripted::activeDialog(), 1008);
        // cells start at x = 3: press before 'a', drag to after 'c'
        scripted::queuePointer(edit, PointerKind::Down, 1, 3, 10, MK_LBUTTON);
        // 3 + 6 * 3 = 21 is the right edge of the third cell, so "abc" is selected and "def" is
        // not. The press has also brought the focus from 1009 to 1008, which is why the "Z" lands
        // there.
        scripted::queuePointer(edit, PointerKind::Move, 0, 3 + 6 * 3, 10, MK_LBUTTON);
        scripted::queuePointer(edit, PointerKind::Up, 1, 3 + 6 * 3, 10, 0);
        scripted::typeText("Z");
        scripted::whenIdle([&] { afterDrag = scripted::controlText(1008); });
        scripted::pressEscape();
    });
    runDialog(editTemplate, nullptr, run);
    EXPECT_EQ(afterTab, "new");
    EXPECT_EQ(afterDrag, "Zdef");
}

}  // namespace
