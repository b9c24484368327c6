// Dialogs from templates: layout, surfaces, first focus, the dialog keyboard,
// radio groups, the modal owner.
#include "tests/window/window_test_support.h"

#include "platform/window/layer/common/theme.h"

#include <algorithm>

namespace {

// Runs modal dialogs built from templates on a scripted display and checks their surfaces, their
// focus and the clicks they report. A test first queues input and idle callbacks, then calls
// runDialog, which plays them in that order from its message loop and returns the dialog's result,
// so whatever closes the dialog has to be arranged before the call. Idle callbacks take snapshots
// while the dialog is up, and the expectations after the call compare these with run.commands.
// run.onInit prepares the controls: returning 1 leaves the first focus to the dialog, returning 0
// keeps the focus it set. Owner windows log into the shared recorded list.
class Dialogs : public WindowTest {};

TEST_F(Dialogs, SurfacesCarryTheTemplatesHintsAndNames) {
    WindowHandle owner = makeRecorder();
    DialogRun run;
    scripted::SurfaceRecord dialog{};
    std::vector<scripted::SurfaceRecord> all;
    // Queued ahead of the Escape, so both copies are taken while the dialog is still on screen.
    // The expectations below read these copies because by the time runDialog returns the surfaces
    // are unmapped.
    scripted::whenIdle([&] {
        scripted::surfaceOf(scripted::activeDialog(), &dialog);
        all = scripted::surfaces();
    });
    scripted::pressEscape();
    EXPECT_EQ(runDialog(configLikeTemplate, owner, run), IDCANCEL);

    EXPECT_EQ(dialog.title, "IP Phone Configuration");
    EXPECT_TRUE(dialog.dialog);
    EXPECT_TRUE(dialog.modal);
    EXPECT_TRUE(dialog.topmost) << "DS_SYSMODAL";
    EXPECT_TRUE(dialog.foregroundRequested) << "DS_SETFOREGROUND";
    EXPECT_FALSE(dialog.closeBox) << "no WS_SYSMENU";
    EXPECT_TRUE(dialog.fixedSize);
    EXPECT_EQ(dialog.transientForWindow, owner);
    EXPECT_EQ(dialog.cursor, driver::Cursor::Arrow);
    // 190 x 119 dialog units with 6 x 13 base units
    EXPECT_EQ(dialog.width, 285);
    // Horizontal units scale by 6/4 and vertical ones by 13/8, rounded to the nearest pixel: 190 *
    // 6 / 4 = 285 and 119 * 13 / 8 = 193.375, which gives 193.
    EXPECT_EQ(dialog.height, 193);
    // at 0, 0 from a hidden owner that has no position yet: the work area's corner
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);

    struct Named {
        const char* instance;
        const char* className;
        const char* title;
        int x, y, width, height;
        driver::Cursor cursor;
    };
    constexpr driver::Cursor arrow = driver::Cursor::Arrow, iBeam = driver::Cursor::IBeam;
    // Rectangles are in pixels, already converted from dialog units: OK is 58 x 16 units, so 58 *
    // 6 / 4 = 87 wide and 16 * 13 / 8 = 26 high. The rows are looked up by instance name, which is
    // the control id as text, so their order here does not matter for the test.
    const Named expected[] = {
        {"1000", "Button", "E164 Value", 27, 39, 80, 16, arrow},
        {"1001", "Button", "MAC Address", 27, 68, 89, 16, arrow},
        {"-1", "Button", "Settings", 11, 11, 260, 125, arrow},
        {"1002", "Button", "IP Address", 27, 98, 75, 16, arrow},
        {"1", "Button", "OK", 36, 156, 87, 26, arrow},
        {"2", "Button", "Cancel", 153, 156, 89, 26, arrow},
        {"1008", "Edit", "", 126, 36, 120, 20, iBeam},
        {"1009", "Edit", "", 126, 65, 120, 20, iBeam},
        {"1010", "Edit", "", 126, 94, 120, 20, iBeam},
    };
    for (const Named& n : expected) {
        SCOPED_TRACE(n.instance);
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const scripted::SurfaceRecord& s) { return s.instanceName == n.instance; });
        // Stops the test when a control has no surface, since the lines below dereference the
        // iterator.
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->className, n.className);
        EXPECT_EQ(it->title, n.title);
        EXPECT_EQ(it->x, n.x);
        EXPECT_EQ(it->y, n.y);
        EXPECT_EQ(it->width, n.width);
        EXPECT_EQ(it->height, n.height);
        EXPECT_EQ(it->cursor, n.cursor);
        EXPECT_TRUE(it->mapped);
    }
    // closed: never left on screen
    for (const scripted::SurfaceRecord& s : scripted::surfaces()) EXPECT_FALSE(s.mapped) << s.instanceName;
}

TEST_F(Dialogs, OnAScaledDesktopEveryUnitGrowsWithTheFont) {
    // 150 %: the font measures 9 x 19 base units here instead of 6 x 13
    scripted::setDesktopScale(150);
    DialogRun run;
    std::vector<scripted::SurfaceRecord> all;
    scripted::whenIdle([&] { all = scripted::surfaces(); });
    scripted::pressEscape();
    runDialog(configLikeTemplate, nullptr, run);
    auto find = [&](const char* instance) {
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const scripted::SurfaceRecord& s) { return s.instanceName == instance; });
        // A missing surface comes back as an empty record, so the size checks below fail with a
        // readable value instead of dereferencing the end iterator.
        return it == all.end() ? scripted::SurfaceRecord{} : *it;
    };
    const scripted::SurfaceRecord dialog = find("Dialog"), ok = find("1");
    // With base units 9 x 19 the factors are 9/4 and 19/8: 190 * 9 / 4 = 427.5 rounds up to 428,
    // and 119 * 19 / 8 = 282.625 rounds to 283. Scaling the 285 pixels of the plain desktop by 1.5
    // would give 427.5 too, but 193 * 1.5 = 289.5 shows that the height follows the font and not
    // the percentage.
    EXPECT_EQ(dialog.width, 428);   // 190 x 119 dialog units
    EXPECT_EQ(dialog.height, 283);
    // 58 units wide: 58 * 9 / 4 = 130.5, rounded up to 131. The height is 16 * 19 / 8 = 38
    // exactly.
    EXPECT_EQ(ok.width, 131);
    EXPECT_EQ(ok.height, 38);
    EXPECT_EQ(dialog.scale, 150);
    EXPECT_EQ(ok.scale, 150) << "controls take their dialog's scale";
    EXPECT_FALSE(dialog.dpiUnaware);
}

TEST_F(Dialogs, PlacedRelativeToAShownOwnerAndPushedIntoTheWorkArea) {
    WindowHandle owner = makeRecorder();
    // The template's position 0, 0 counts from the owner, so the dialog would start at 900, 700
    // and end at 1185, 893. That overruns the 1024 x 768 work area on both axes, and the dialog is
    // moved back until its right and bottom edges touch the area's: 739, 575.
    setWindowPos(owner, HWND_TOP, 900, 700, 100, 100, 0);
    showWindow(owner, SW_SHOW);
    DialogRun run;
    scripted::SurfaceRecord dialog{};
    scripted::whenIdle([&] { scripted::surfaceOf(scripted::activeDialog(), &dialog); });
    scripted::pressEscape();
    runDialog(configLikeTemplate, owner, run);
    EXPECT_EQ(dialog.x, 1024 - 285);
    EXPECT_EQ(dialog.y, 768 - 193);
}

TEST_F(Dialogs, FirstFocusOnTheUncheckedFirstRadioDoesNotClickIt) {
    DialogRun run;
    // Starts as true, the opposite of what is expected, so the test also fails when the idle
    // callback never runs.
    bool checkedAtIdle = true;
    int focusAtIdle = 0;
    scripted::whenIdle([&] {
        checkedAtIdle = scripted::controlChecked(1000);
        focusAtIdle = scripted::focusedControlId();
    });
    scripted::pressEscape();
    runDialog(configLikeTemplate, nullptr, run);
    EXPECT_EQ(focusAtIdle, 1000);
    EXPECT_FALSE(checkedAtIdle);
    // The lone command is the closing Escape. A focus change that clicked the radio would put
    // {1000, BN_CLICKED} in front of it.
    EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{{IDCANCEL, BN_CLICKED}}));
}

// One run of the dialog with a list of keys. keys and focusAfterEach need the same length, because
// one focus reading is taken after each key and the two lists are compared whole.
struct NavigationCase {
    const char* name;
    int checkedRadio;      // checked in WM_INITDIALOG (0: none)
    bool okEnabled;
    std::vector<int> keys; // VK_TAB, -VK_TAB for Shift+Tab, or an arrow
    std::vector<int> focusAfterEach;
};

TEST_F(Dialogs, TabAndArrowNavigation) {
    const int shiftTab = -VK_TAB;
    // The expected ids follow from the item order 1000, 1001, group box, 1002, OK, Cancel and the
    // edits 1008 to 1010, with the first focus on 1000. The group box cuts 1002 off from the first
    // two radios: arrows starting at 1000 alternate between 1000 and 1001, while Down from 1002
    // reaches OK and Up returns to 1002. For the same reason a checked 1002 is a tab stop apart
    // from 1000.
    const NavigationCase cases[] = {
        {"tab order wraps", 0, true,
         {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB},
         {IDOK, IDCANCEL, 1008, 1009, 1010, 1000}},
        {"shift+tab goes back and wraps", 0, true, {shiftTab, shiftTab}, {1010, 1009}},
        {"a disabled OK is skipped", 0, false, {VK_TAB}, {IDCANCEL}},
        {"tab into a group lands on its checked radio", 1001, true,
         {shiftTab, VK_TAB}, {1010, 1001}},
        {"a checked 1002 becomes a tab stop of its own", 1002, true, {VK_TAB, VK_TAB}, {1002, IDOK}},
        {"arrows stay in the group and wrap", 0, true, {VK_DOWN, VK_DOWN, VK_UP}, {1001, 1000, 1001}},
        {"the group box starts a new group", 1002, true, {VK_TAB, VK_DOWN, VK_UP}, {1002, IDOK, 1002}},
    };
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::reset();
        DialogRun run;
        // Checking and disabling happen during initialisation, before the first key is read, so
        // the navigation sees the final state of the controls from the start.
        run.onInit = [&](WindowHandle dialog) -> std::intptr_t {
            if (c.checkedRadio) checkRadioButton(dialog, 1000, 1002, c.checkedRadio);
            enableWindow(getDlgItem(dialog, IDOK), c.okEnabled);
            return 1;
        };
        std::vector<int> focus;
        for (int key : c.keys) {
            if (key == shiftTab) scripted::pressShiftTab();
            else if (key == VK_TAB) scripted::pressTab();
            else scripted::pressArrow(key);
            // Queued right behind its key, so the reading falls between this key and the next one.
            // Queuing all the keys first would give the last focus several times over.
            scripted::whenIdle([&] { focus.push_back(scripted::focusedControlId()); });
        }
        scripted::pressEscape();
        runDialog(configLikeTemplate, nullptr, run);
        EXPECT_EQ(focus, c.focusAfterEach);
    }
}

TEST_F(Dialogs, ArrowsClickTheRadioTheyReachAndKeepTheGroupExclusive) {
    DialogRun run;
    // Both radios are read after each arrow, so a step that checks the new one without clearing
    // the old one shows up as {true, true}. Down from 1000 checks 1001, and the second Down wraps
    // round and checks 1000 again.
    std::vector<std::pair<bool, bool>> checks;  // (1000, 1001) after each arrow
    for (int i = 0; i < 2; ++i) {
        scripted::pressArrow(VK_DOWN);
        scripted::whenIdle([&] { checks.emplace_back(scripted::controlChecked(1000), scripted::controlChecked(1001)); });
    }
    scripted::pressEscape();
    runDialog(configLikeTemplate, nullptr, run);
    EXPECT_EQ(checks, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
    EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{
                                {1001, BN_CLICKED}, {1000, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
}

TEST_F(Dialogs, SpaceClicksTheFocusedRadio) {
    DialogRun run;
    bool checked = false;
    // No focus is set here: the first focus already rests on 1000, and Space acts on it there.
    scripted::pressSpace();
    scripted::whenIdle([&] { checked = scripted::controlChecked(1000); });
    scripted::pressEscape();
    runDialog(configLikeTemplate, nullptr, run);
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{{1000, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
}

TEST_F(Dialogs, TabIntoTheGroupNeverClicks) {
    DialogRun run;
    // Shift+Tab from 1000 wraps back to the last edit, 1010, and Tab then enters the radio group
    // again from outside. Unlike the arrows, this way in must leave the radio unchecked, so the
    // closing Escape is the only command.
    scripted::pressShiftTab();
    scripted::pressTab();   // back onto unchecked 1000
    bool checked = true;
    scripted::whenIdle([&] { checked = scripted::controlChecked(1000); });
    scripted::pressEscape();
    runDialog(configLikeTemplate, nullptr, run);
    EXPECT_FALSE(checked);
    EXPECT_EQ(run.commands.size(), 1u);
}

// One key pressed in a dialog prepared with a given focus and given enabled buttons. A non-empty
// commands list means that the key itself closes the dialog; an empty one means that the dialog
// survives it and the test has to close it.
struct KeyCommandCase {
    const char* name;
    int focusId;          // control to focus first (0: leave the first focus)
    bool okEnabled, cancelEnabled;
    int key;
    std::vector<std::pair<int, unsigned>> commands;  // before the closing click
    int beeps;
};

TEST_F(Dialogs, EnterAndEscape) {
    const KeyCommandCase cases[] = {
        {"enter with OK enabled and no default button: IDOK", 0, true, true, VK_RETURN, {{IDOK, BN_CLICKED}}, 0},
        {"enter with OK disabled: nothing", 0, false, true, VK_RETURN, {}, 0},
        {"enter on a focused Cancel: Cancel", IDCANCEL, false, true, VK_RETURN, {{IDCANCEL, BN_CLICKED}}, 0},
        {"enter in an edit: the default id", 1008, true, true, VK_RETURN, {{IDOK, BN_CLICKED}}, 0},
        {"escape: Cancel", 1009, true, true, VK_ESCAPE, {{IDCANCEL, BN_CLICKED}}, 0},
        {"escape with Cancel disabled: a beep only", 0, true, false, VK_ESCAPE, {}, 1},
    };
    for (const KeyCommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::reset();
        DialogRun run;
        run.onInit = [&](WindowHandle dialog) -> std::intptr_t {
            enableWindow(getDlgItem(dialog, IDOK), c.okEnabled);
            enableWindow(getDlgItem(dialog, IDCANCEL), c.cancelEnabled);
            // A case that picks its own focus must return 0 after setting it, otherwise the dialog
            // would put the focus on its first tab stop again.
            if (c.focusId) {
                setFocus(getDlgItem(dialog, c.focusId));
                return 0;
            }
            return 1;
        };
        std::vector<std::pair<int, unsigned>> before;
        bool ended = false;
        scripted::pressKey(c.key);
        scripted::whenIdle([&] {
            // Copied before the closing click is queued, so that the click cannot be mistaken for
            // something the key did.
            before = run.commands;
            WindowHandle dialog = scripted::activeDialog();
            ended = dialog == nullptr;
            if (!dialog) return;
            // One case starts with Cancel disabled, and a click on a disabled button does nothing.
            // Without enabling it here the dialog would have nothing left to close it.
            enableWindow(getDlgItem(dialog, IDCANCEL), true);
            scripted::clickControl(IDCANCEL);
        });
        // When the key ends the dialog, the idle callback is never reached.
        runDialog(configLikeTemplate, nullptr, run);
        // When the key closed the dialog, before was never filled in, so run.commands is compared
        // directly. Otherwise before must be empty and the one recorded command is the click on
        // Cancel made by the callback.
        if (!c.commands.empty()) {
            EXPECT_EQ(run.commands, c.commands);
        } else {
            EXPECT_FALSE(ended);
            EXPECT_TRUE(before.empty());
            EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{{IDCANCEL, BN_CLICKED}}));
        }
        EXPECT_EQ(scripted::beeps(), c.beeps);
    }
}

TEST_F(Dialogs, DefaultPushButtonTakesEnterAndFocusedButtonDrawsAsDefault) {
    DialogRun run;
    run.onInit = [](WindowHandle dialog) -> std::intptr_t {
        setFocus(getDlgItem(dialog, 1011));
        return 0;  // the procedure set the focus
    };
    int focusAtIdle = 0;
    // WM_GETDLGCODE tells how a button is drawn: 0x10 default, 0x20 not default.
    auto looks = [](int id) {
        return sendMessage(getDlgItem(scripted::activeDialog(), id), WM_GETDLGCODE, 0, 0) & 0x30;
    };
    std::vector<std::pair<LResult, LResult>> okAndCancel;
    scripted::whenIdle([&] {
        focusAtIdle = scripted::focusedControlId();
        okAndCancel.emplace_back(looks(IDOK), looks(IDCANCEL));
        // The default look follows the focus between push buttons: Cancel takes it from OK here,
        // and OK gets it back once the focus returns to the edit below. The focus must be back on
        // 1011 before the queued Enter, because Enter on a focused Cancel would end the dialog
        // with IDCANCEL instead of IDOK.
        setFocus(getDlgItem(scripted::activeDialog(), IDCANCEL));
        okAndCancel.emplace_back(looks(IDOK), looks(IDCANCEL));
        setFocus(getDlgItem(scripted::activeDialog(), 1011));
        okAndCancel.emplace_back(looks(IDOK), looks(IDCANCEL));
    });
    scripted::pressEnter();
    EXPECT_EQ(runDialog(passwordLikeTemplate, nullptr, run), IDOK);
    EXPECT_EQ(focusAtIdle, 1011);
    const std::vector<std::pair<LResult, LResult>> expected = {{0x10, 0x20}, {0x20, 0x10}, {0x10, 0x20}};
    EXPECT_EQ(okAndCancel, expected) << "a focused push button is the default; leaving it restores OK";
}

TEST_F(Dialogs, CloseRequestIsCancelWithOrWithoutACloseBox) {
    for (const DialogTemplate* t : {&configLikeTemplate, &passwordLikeTemplate}) {
        scripted::reset();
        DialogRun run;
        // The request is queued before the dialog exists and takes effect once its loop runs. It
        // ends in IDCANCEL for the configuration template too, although that one has no close box
        // to click.
        scripted::closeActiveDialog();
        EXPECT_EQ(runDialog(*t, nullptr, run), IDCANCEL) << t->caption;
    }
}

TEST_F(Dialogs, AltF4InADialogIsCancel) {
    DialogRun run;
    scripted::pressKey(VK_F4, scripted::Alt);
    EXPECT_EQ(runDialog(passwordLikeTemplate, nullptr, run), IDCANCEL);
}

TEST_F(Dialogs, SpaceClicksAFocusedPushButtonOnRelease) {
    DialogRun run;
    run.onInit = [](WindowHandle dialog) -> std::intptr_t {
        setFocus(getDlgItem(dialog, IDCANCEL));
        return 0;
    };
    // 99 is a count the run cannot reach, so the 0 expected below also proves that the callback
    // ran.
    std::size_t commandsAfterPress = 99;
    // Press and release are queued as separate inputs to let the idle callback run between them.
    // The press alone must report nothing; the release then clicks Cancel and ends the dialog.
    scripted::queueKey(scripted::keyInput(VK_SPACE, true, 0, " "));
    scripted::whenIdle([&] { commandsAfterPress = run.commands.size(); });
    scripted::queueKey(scripted::keyInput(VK_SPACE, false));
    EXPECT_EQ(runDialog(configLikeTemplate, nullptr, run), IDCANCEL);
    EXPECT_EQ(commandsAfterPress, 0u);
}

TEST_F(Dialogs, MouseClicksRadiosAndButtonsButNotDisabledOnes) {
    DialogRun run;
    run.onInit = [](WindowHandle dialog) -> std::intptr_t {
        enableWindow(getDlgItem(dialog, IDOK), false);
        return 1;
    };
    scripted::clickControl(1002);
    // OK is disabled, so this click adds no command and leaves the focus on 1002, which is what
    // the callback after it reads.
    scripted::clickControl(IDOK);
    bool checked = false;
    int focus = 0;
    scripted::whenIdle([&] {
        checked = scripted::controlChecked(1002);
        focus = scripted::focusedControlId();
    });
    scripted::clickControl(IDCANCEL);
    EXPECT_EQ(runDialog(configLikeTemplate, nullptr, run), IDCANCEL);
    EXPECT_TRUE(checked);
    EXPECT_EQ(focus, 1002) << "a click focuses the control";
    EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{{1002, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
}

TEST_F(Dialogs, APressLeftWithoutItsReleaseClicksNothing) {
    DialogRun run;
    scripted::whenIdle([] {
        // The pointer input is aimed at the button's own handle, which exists only while the
        // dialog does, so it is queued from inside a callback and not before runDialog.
        WindowHandle cancel = getDlgItem(scripted::activeDialog(), IDCANCEL);
        // released outside: the button holds the capture, so the release reaches it there
        scripted::queuePointer(cancel, PointerKind::Down, 1, 5, 5, MK_LBUTTON);
        scripted::queuePointer(cancel, PointerKind::Up, 1, -20, 5, 0);
        // pressed, then the pointer comes back with the button already up
        scripted::queuePointer(cancel, PointerKind::Down, 1, 5, 5, MK_LBUTTON);
        // The flags are 0, without MK_LBUTTON: the pointer is over the button, but the move
        // reports that the mouse button is no longer held.
        scripted::queuePointer(cancel, PointerKind::Move, 0, 6, 5, 0);
        scripted::queuePointer(cancel, PointerKind::Up, 1, 6, 5, 0);
        scripted::closeActiveDialog();
    });
    runDialog(configLikeTemplate, nullptr, run);
    EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{{IDCANCEL, BN_CLICKED}})) << "only the close";
}

TEST_F(Dialogs, APressedButtonHoldsTheCaptureAndLooksPressedOnlyWhileThePointerIsOverIt) {
    // Drawn pressed, the button's face takes the pressed colour.
    struct Step {
        PointerKind kind;
        int x;
        unsigned flags;
        bool pressed, captured;
    };
    // Capture and pressed look are separate. The capture lasts from Down to Up wherever the
    // pointer goes, while the look follows the pointer: at x = -30 the pair is {false, true}, and
    // back at x = 6 it is {true, true}. The first Up at x = 200 ends the capture without a click,
    // so the dialog stays open for the second round.
    const Step steps[] = {
        {PointerKind::Down, 5, MK_LBUTTON, true, true},
        {PointerKind::Move, -30, MK_LBUTTON, false, true},   // dragged off
        {PointerKind::Move, 6, MK_LBUTTON, true, true},      // and back
        {PointerKind::Move, 200, MK_LBUTTON, false, true},
        {PointerKind::Up, 200, 0, false, false},             // released outside: no click
        {PointerKind::Down, 5, MK_LBUTTON, true, true},
        {PointerKind::Move, -30, MK_LBUTTON, false, true},
        {PointerKind::Move, 7, MK_LBUTTON, true, true},
        {PointerKind::Up, 7, 0, false, false},               // released over it after all: a click, the end
    };
    DialogRun run;
    std::vector<std::pair<bool, bool>> seen;
    // Reads the look from what was drawn: a filled rounded rectangle in either of the palette's
    // two pressed colours counts. A button without a surface counts as not pressed.
    auto looksPressed = [](WindowHandle button) {
        scripted::SurfaceRecord record{};
        if (!scripted::surfaceOf(button, &record)) return false;
        const Palette& p = palette();
        return std::any_of(record.shapes.begin(), record.shapes.end(), [&p](const scripted::DrawnShape& s) {
            return s.kind == scripted::DrawnShape::FillRoundRect && (s.rgb == p.accentPressed || s.rgb == p.buttonPressed);
        });
    };
    scripted::whenIdle([&] {
        WindowHandle cancel = getDlgItem(scripted::activeDialog(), IDCANCEL);
        for (const Step& step : steps) {
            scripted::queuePointer(cancel, step.kind, step.kind == PointerKind::Move ? 0 : 1, step.x, 5, step.flags);
            // Queued from inside the outer callback, so each reading follows its own event. cancel
            // is captured by value because the outer callback has returned by the time this one
            // runs, while seen and looksPressed live in the test body until runDialog is done.
            scripted::whenIdle([&seen, &looksPressed, cancel] {
                seen.emplace_back(looksPressed(cancel), getCapture() == cancel);
            });
        }
    });
    runDialog(configLikeTemplate, nullptr, run);
    std::vector<std::pair<bool, bool>> expected;
    for (const Step& step : steps) expected.emplace_back(step.pressed, step.captured);
    // The last Up clicks Cancel and closes the dialog before its reading is taken, so the nine
    // steps leave eight entries in seen.
    expected.pop_back();  // the click ended the dialog
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{{IDCANCEL, BN_CLICKED}}));
}

TEST_F(Dialogs, ARadioPressedAndReleasedOutsideIsNotClicked) {
    DialogRun run;
    scripted::whenIdle([] {
        WindowHandle radio = getDlgItem(scripted::activeDialog(), 1001);
        scripted::queuePointer(radio, PointerKind::Down, 1, 5, 5, MK_LBUTTON);
        scripted::queuePointer(radio, PointerKind::Up, 1, 5, -40, 0);
        scripted::closeActiveDialog();
    });
    bool checked = true;
    // Reads the radio from the command handler, while the controls still exist; after runDialog
    // returns there is no dialog left to ask. The close request supplies the command that triggers
    // it, and checked starts as true so that a handler that never runs fails the test.
    run.onCommand = [&](WindowHandle dialog, int, unsigned) { checked = isDlgButtonChecked(dialog, 1001); };
    runDialog(configLikeTemplate, nullptr, run);
    EXPECT_FALSE(checked);
    EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{{IDCANCEL, BN_CLICKED}}));
}

TEST_F(Dialogs, OwnerIsDisabledMeanwhileAndGetsTheFocusBack) {
    WindowHandle owner = makeRecorder();
    showWindow(owner, SW_SHOW);
    ASSERT_EQ(getFocus(), owner);
    DialogRun run;
    bool ownerEnabled = true;
    scripted::whenIdle([&] { ownerEnabled = isWindowEnabled(owner); });
    scripted::queuePointer(owner, PointerKind::Down, 1, 5, 5, MK_LBUTTON);  // dropped
    scripted::closeActiveDialog();
    // Cleared after the owner has been shown and has taken the focus, so that what is recorded
    // from here on arrived while the dialog was up or closing.
    recorded.clear();
    runDialog(configLikeTemplate, owner, run);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(isWindowEnabled(owner));
    EXPECT_EQ(getFocus(), owner);
    EXPECT_TRUE(recordedOf(WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(recordedKeys().empty());
}

TEST_F(Dialogs, KeysTheServerSendsToTheOwnerReachTheDialogsFocus) {
    WindowHandle owner = makeRecorder();
    showWindow(owner, SW_SHOW);
    DialogRun run;
    run.onInit = [](WindowHandle dialog) -> std::intptr_t {
        setFocus(getDlgItem(dialog, 1011));
        return 0;
    };
    std::string typed;
    scripted::whenIdle([owner] {
        // Hands the keys to the owner directly, as a display server does when it still regards the
        // owner as the focused window. The dialog has to redirect them to its own focus, the edit
        // 1011, where the x shows up as text.
        commonKeyInput(owner, scripted::keyInput('X', true, 0, "x"));
        commonKeyInput(owner, scripted::keyInput('X', false));
    });
    scripted::whenIdle([&] { typed = scripted::controlText(1011); });
    scripted::pressEscape();
    recorded.clear();
    runDialog(passwordLikeTemplate, owner, run);
    EXPECT_EQ(typed, "x");
    EXPECT_TRUE(recordedKeys().empty()) << "the disabled owner saw none of it";
}

// A display that was slow to be read hands over many keys at once: a Tab
// among them moves the focus for the keys after it, as it does when they
// come one by one (the first-run MAC typed after Down and three Tabs).
TEST_F(Dialogs, KeysReportedTogetherGoWhereTheKeysBeforeThemMovedTheFocus) {
    DialogRun run;
    run.onInit = [](WindowHandle dialog) -> std::intptr_t {
        // Disabling OK changes where the Tabs lead. Down moves from 1000 to 1001, and the three
        // Tabs then go to Cancel, 1008 and 1009, where the text is expected. With OK enabled they
        // would stop at 1008, and the text would land in the wrong edit.
        enableWindow(getDlgItem(dialog, IDOK), false);
        return 1;
    };
    std::string e164, mac;
    scripted::whenIdle([] {
        WindowHandle dialog = scripted::activeDialog();
        // All the taps are made inside one callback, without a return to the message loop between
        // them. If the target of the keys were fixed when they are reported, a and 1 would not
        // reach 1009.
        auto tap = [&](int vk, const char* text) {
            commonKeyInput(dialog, scripted::keyInput(vk, true, 0, text));
            commonKeyInput(dialog, scripted::keyInput(vk, false));
        };
        tap(VK_DOWN, nullptr);
        for (int i = 0; i < 3; ++i) tap(VK_TAB, "\t");
        tap('A', "a");
        tap('1', "1");
    });
    scripted::whenIdle([&] {
        e164 = scripted::controlText(1008);
        mac = scripted::controlText(1009);
    });
    scripted::pressEscape();
    runDialog(configLikeTemplate, nullptr, run);
    EXPECT_EQ(mac, "a1");
    EXPECT_EQ(e164, "");
}

TEST_F(Dialogs, EndDialogInsideInitNeverShowsIt) {
    DialogRun run;
    run.onInit = [](WindowHandle dialog) -> std::intptr_t {
        // Ending the dialog during initialisation makes runDialog return 42 without any scripted
        // input to close it.
        endDialog(dialog, 42);
        return 1;
    };
    EXPECT_EQ(runDialog(configLikeTemplate, nullptr, run), 42);
    for (const scripted::SurfaceRecord& s : scripted::surfaces())
        if (s.dialog) {
            // Counts how often the surface was mapped. Its mapped flag would be false after
            // closing in any case and could not tell a dialog that flashed up from one that was
            // never shown.
            EXPECT_EQ(s.mapCount, 0);
        }
}

TEST_F(Dialogs, CheckedRadioAnswersAndExclusiveCheckAcrossGroups) {
    DialogRun run;
    std::vector<unsigned> states;
    run.onInit = [&](WindowHandle dialog) -> std::intptr_t {
        // The id range 1000 to 1002 spans the group box, so the second call has to clear 1002 as
        // well, although arrows treat it as another group. The states are read before endDialog
        // and the init handler needs no scripted input.
        checkRadioButton(dialog, 1000, 1002, 1002);
        checkRadioButton(dialog, 1000, 1002, 1001);
        for (int id : {1000, 1001, 1002}) states.push_back(isDlgButtonChecked(dialog, id));
        endDialog(dialog, IDOK);
        return 1;
    };
    runDialog(configLikeTemplate, nullptr, run);
    EXPECT_EQ(states, (std::vector<unsigned>{BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}));
}

TEST_F(Dialogs, IdleMessagesToTheOwnerUnlessTheTemplateSaysNo) {
    for (const DialogTemplate* t : {&passwordLikeTemplate, &configLikeTemplate}) {
        SCOPED_TRACE(t->caption);
        scripted::reset();
        recorded.clear();
        WindowHandle owner = makeRecorder();
        DialogRun run;
        // An empty callback is enough: it makes the dialog's loop run out of input once before the
        // Escape arrives, which is the moment WM_ENTERIDLE is due.
        scripted::whenIdle([] {});
        scripted::pressEscape();
        runDialog(*t, owner, run);
        std::vector<Recorded> idle = recordedOf(WM_ENTERIDLE);
        if (t->style & DS_NOIDLEMSG) {
            EXPECT_TRUE(idle.empty());
        } else {
            ASSERT_FALSE(idle.empty());
            // For a dialog box wParam is MSGF_DIALOGBOX, which is 0, and lParam carries the
            // dialog's window handle, so it must not be null.
            EXPECT_EQ(idle[0].wParam, 0u);
            EXPECT_NE(idle[0].lParam, 0);
        }
    }
}

TEST_F(Dialogs, MnemonicsClickButtonsAndLabelsFocusTheNextTabStop) {
    constexpr std::uint32_t child = WS_CHILD | WS_VISIBLE;
    // Order matters here: the label has no tab stop of its own, and its mnemonic moves the focus
    // to the next control that has one, the edit right after it. The count at the end of the
    // template below has to match the number of these items.
    static const DialogItemTemplate items[] = {
        {"Static", "&Name:", -1, child, 5, 5, 30, 10},
        {"Edit", "", 1008, child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, 5, 60, 12},
        {"Button", "&Apply", 10, child | WS_TABSTOP, 5, 25, 40, 14},
        {"Button", "Cancel", IDCANCEL, child | WS_TABSTOP, 50, 25, 40, 14},
    };
    static const DialogTemplate t = {WS_POPUP | WS_CAPTION, 0, 0, 110, 45, "Mnemonics", 8, "MS Sans Serif", items, 4};
    DialogRun run;
    run.onInit = [](WindowHandle dialog) -> std::intptr_t {
        // Starts on Cancel, away from the edit, so finding the focus on 1008 later proves that
        // Alt+N moved it.
        setFocus(getDlgItem(dialog, IDCANCEL));
        return 0;
    };
    int focusAfterLabel = 0;
    scripted::pressKey('A', scripted::Alt, "a");
    scripted::pressKey('N', scripted::Alt, "n");
    scripted::whenIdle([&] { focusAfterLabel = scripted::focusedControlId(); });
    // Goes to the edit without Alt, so Apply is not clicked a second time: id 10 appears once in
    // the commands, from the Alt+A above.
    scripted::typeText("a");   // in the edit: typed, not a mnemonic
    scripted::pressEscape();
    runDialog(t, nullptr, run);
    EXPECT_EQ(run.commands, (std::vector<std::pair<int, unsigned>>{{10, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
    EXPECT_EQ(focusAfterLabel, 1008);
}

}  // namespace
