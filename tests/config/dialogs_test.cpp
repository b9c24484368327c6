// The two dialogs on the scripted window driver: typed sequences in, the OK
// button's state after each step and the confirmed fields out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window/layer/scripted/scripted_window.h"
#include "tests/config/dialog_cases.h"

namespace {

using namespace dialog_cases;

// Gives each test an empty script, a reset client state and, outside Windows, a configuration
// directory of its own, so neither the user's stored settings nor an earlier test's fields reach
// the dialogs.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32  // the Windows build's store is the registry of the test's own Wine prefix
        char pattern[] = "/tmp/quendra-dialogs-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array. A
        // failure here ends SetUp with `home` still empty, and TearDown then removes nothing.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        setenv("XDG_CONFIG_HOME", pattern, 1);
        // The system-wide search path is redirected as well; otherwise presets installed on the
        // machine could be found. The directory named here is not created.
        setenv("XDG_CONFIG_DIRS", (home + "/presets").c_str(), 1);
#endif
        scripted::reset();
        resetClientStateForTest();
    }
    void TearDown() override {
        if (!home.empty()) std::filesystem::remove_all(home);
    }
    // The test's temporary directory; stays empty in the Windows build.
    std::string home;
};

// ---- Configuration dialog ------------------------------------------------------------

void queueStep(const Step& step) {
    switch (step.what) {
        case Do::Select:
            scripted::clickControl(step.id);
            break;
        case Do::Type:
            scripted::clickControl(step.id);
            // The click may put the caret anywhere in the text; End makes sure the typing is
            // appended, as when "5" completes "00:11:22:33:44:5".
            scripted::pressKey(VK_END);
            scripted::typeText(step.text);
            break;
        case Do::Replace:
            scripted::clickControl(step.id);
            // Home, then Shift+End, selects the whole text, so the first typed character replaces
            // it. An empty replacement types nothing, hence the Delete key.
            scripted::pressKey(VK_HOME);
            scripted::pressKey(VK_END, scripted::Shift);
            if (step.text.empty()) scripted::pressKey(VK_DELETE);
            else scripted::typeText(step.text);
            break;
        case Do::Enter:
            scripted::pressEnter();
            break;
    }
}

void queueEnd(End end) {
    switch (end) {
        case End::OkButton: scripted::clickControl(IDOK); break;
        case End::EnterKey: scripted::pressEnter(); break;
        case End::CancelButton: scripted::clickControl(IDCANCEL); break;
        case End::EscapeKey: scripted::pressEscape(); break;
        case End::CloseRequest: scripted::closeActiveDialog(); break;
    }
}

// Answers the checked radio's id, 0 for none and -1 for several. With 1000 and 1001 both checked,
// `count` is 2 and the -1 matches no expected value, so a broken radio group fails the comparison.
int checkedRadio() {
    int checked = 0, count = 0;
    for (int id : {E164RadioId, MacRadioId, IpRadioId})
        if (scripted::controlChecked(id)) checked = id, ++count;
    return count > 1 ? -1 : checked;
}

TEST_F(DialogTest, ConfigDialogTable) {
    for (const ConfigCase& c : configCases()) {
        SCOPED_TRACE(c.name);
        scripted::reset();
        setStored(c.method, c.e164, c.mac, c.ip);
        scripted::whenIdle([&c] {
            EXPECT_EQ(checkedRadio(), c.checkedAtOpen);
            EXPECT_EQ(scripted::controlEnabled(IDOK), c.okAtOpen);
            EXPECT_EQ(scripted::controlText(E164EditId), c.e164);
            EXPECT_EQ(scripted::controlText(MacEditId), c.mac);
            EXPECT_EQ(scripted::controlText(IpEditId), c.ip);
        });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            queueStep(c.steps[i]);
            scripted::whenIdle([&c, i] {
                ASSERT_NE(scripted::activeDialog(), nullptr) << "step " << i;
                EXPECT_EQ(scripted::controlEnabled(IDOK), c.steps[i].okEnabled) << "step " << i;
            });
        }
        queueEnd(c.end);
        DialogResult result = DialogResult::Ok;
        try {
            result = runConfigDialog(nullptr);
        } catch (const scripted::ScriptExhausted&) {
            ADD_FAILURE() << "the dialog did not end";
            continue;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(scripted::activeDialog(), nullptr);
        expectConfirmed(c);
    }
}

TEST_F(DialogTest, ConfigDialogWindowAndTabOrder) {
    // With every identifier empty OK stays disabled whatever selection an earlier dialog left, and
    // the Tab order below relies on that.
    setStored("", "", "", "");
    std::vector<int> focusOrder;
    auto record = [&focusOrder] { focusOrder.push_back(scripted::focusedControlId()); };
    scripted::whenIdle(record);
    // One record before the first Tab and one after each of the five gives six entries; the last
    // shows the focus wrapping round to the first radio.
    for (int i = 0; i < 5; ++i) {
        scripted::pressTab();
        scripted::whenIdle(record);
    }
    scripted::pressEscape();
    WindowHandle owner = hiddenOwner();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(runConfigDialog(owner), DialogResult::Cancel);
    // The first focus lands on radio 1000 without selecting it; disabled OK is skipped.
    EXPECT_EQ(focusOrder, (std::vector<int>{E164RadioId, IDCANCEL, E164EditId, MacEditId, IpEditId, E164RadioId}));
    EXPECT_EQ(clientState().config.searchMethod[0], '\0');

    // The surface records are still readable after the dialog has closed. The flag picks out the
    // dialog's record from those of other windows, and the last one wins.
    scripted::SurfaceRecord dialog{};
    for (const scripted::SurfaceRecord& s : scripted::surfaces())
        if (s.dialog) dialog = s;
    EXPECT_EQ(dialog.transientForWindow, owner);
    EXPECT_EQ(dialog.title, "IP Phone Configuration");
    EXPECT_FALSE(dialog.closeBox);
    EXPECT_TRUE(dialog.topmost);
    EXPECT_TRUE(dialog.foregroundRequested);
    EXPECT_TRUE(dialog.modal);
}

// Radio commands count whatever their notification code; the state of the
// dialog outlives it, so a later opening without a stored method keeps the
// previous selection for the OK rule although no radio is checked.
TEST_F(DialogTest, ConfigDialogRadioCommandsAndLastingState) {
    // MAC and IP are valid and E164 is empty, so the OK button tells which radio the dialog takes
    // as selected.
    setStored("2", "", "00:11:22:33:44:55", "10.0.0.1");
    scripted::whenIdle([] {
        // Sent directly as WM_COMMAND, since a click could not produce notification code 5. IP
        // becomes the selection, and its valid address enables OK.
        sendMessage(scripted::activeDialog(), WM_COMMAND, makeWParam(IpRadioId, 5), 0);
        EXPECT_TRUE(scripted::controlChecked(IpRadioId));
        EXPECT_FALSE(scripted::controlChecked(MacRadioId));
        EXPECT_TRUE(scripted::controlEnabled(IDOK));
        sendMessage(scripted::activeDialog(), WM_COMMAND, makeWParam(E164RadioId, 6), 0);
        EXPECT_EQ(checkedRadio(), E164RadioId);
        EXPECT_FALSE(scripted::controlEnabled(IDOK));
        // Leaves MAC as the last selection before the cancel; the second opening depends on it.
        sendMessage(scripted::activeDialog(), WM_COMMAND, makeWParam(MacRadioId, BN_CLICKED), 0);
    });
    scripted::pressEscape();
    EXPECT_EQ(runConfigDialog(nullptr), DialogResult::Cancel);

    // An unknown stored method checks nothing and leaves the selection alone.
    setStored("7", "", "00:11:22:33:44:55", "");
    // No radio is checked, yet OK is enabled: the lasting MAC selection meets a valid stored MAC.
    // Had E164 been left selected, its empty field would disable OK.
    scripted::whenIdle([] {
        EXPECT_EQ(checkedRadio(), 0);
        EXPECT_TRUE(scripted::controlEnabled(IDOK));
    });
    scripted::clickControl(IDOK);
    EXPECT_EQ(runConfigDialog(nullptr), DialogResult::Ok);
    // No radio checked: the method stays as it was.
    EXPECT_EQ(field(clientState().config.searchMethod, 2), padded("7", 2));
    EXPECT_EQ(field(clientState().config.mac, 18), padded("00:11:22:33:44:55", 18));
}

TEST_F(DialogTest, DialogsThatCannotBeShownCountAsOk) {
    scripted::setDisplayAvailable(false);
    // The layer opens its display once per thread; with an earlier test of
    // this process having opened it, there is nothing to see (ctest runs
    // each test in a process of its own).
    if (WindowHandle probe = hiddenOwner()) {
        // A window could be made, so the display is open and the case cannot be produced; the
        // probe is removed before skipping.
        destroyWindow(probe);
        GTEST_SKIP() << "the display was opened by an earlier test of this process";
    }
    setStored("1", "4930", "", "");
    // No input is queued for these calls: they must return without a dialog and leave the stored
    // fields as they were.
    EXPECT_EQ(runConfigDialog(nullptr), DialogResult::Ok);
    EXPECT_EQ(runPasswordDialog(nullptr), DialogResult::Ok);
    EXPECT_EQ(field(clientState().config.e164, 25), padded("4930", 25));
}

// ---- Password dialog ------------------------------------------------------------------

TEST_F(DialogTest, PasswordDialogTable) {
    const std::vector<PasswordCase>& cases = passwordCases();
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::reset();
        ClientConfig& cfg = clientState().config;
        setField(cfg.password, sizeof cfg.password, "before");
        // The caret is in the edit from the start: typing needs no click.
        scripted::whenIdle([] { EXPECT_EQ(scripted::focusedControlId(), PasswordEditId); });
        if (!c.typed.empty()) scripted::typeText(c.typed);
        scripted::whenIdle([&c] {
            // Shown masked: the typed text is drawn nowhere.
            for (const scripted::SurfaceRecord& s : scripted::surfaces()) {
                for (const scripted::DrawnText& t : s.texts) {
                    if (c.typed.empty()) continue;
                    EXPECT_EQ(t.text.find(c.typed.substr(0, 3)), std::string::npos) << t.text;
                }
            }
            EXPECT_EQ(scripted::controlText(PasswordEditId), c.typed);
        });
        queueEnd(c.end);
        DialogResult result = DialogResult::Ok;
        try {
            result = runPasswordDialog(nullptr);
        } catch (const scripted::ScriptExhausted&) {
            ADD_FAILURE() << "the dialog did not end";
            continue;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(field(cfg.password, sizeof cfg.password), padded(c.password, sizeof cfg.password));
    }
}

TEST_F(DialogTest, PasswordDialogWindow) {
    // Queued ahead of the call because runPasswordDialog does not return until the dialog has
    // ended.
    scripted::pressEscape();
    WindowHandle owner = hiddenOwner();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(runPasswordDialog(owner), DialogResult::Cancel);
    scripted::SurfaceRecord dialog{};
    for (const scripted::SurfaceRecord& s : scripted::surfaces())
        if (s.dialog) dialog = s;
    EXPECT_EQ(dialog.title, "IP Phone Password Entry");
    EXPECT_EQ(dialog.transientForWindow, owner);
    // Here the two dialogs differ: this one has a close box, does not stay on top and does not ask
    // for the foreground, while the configuration dialog is the opposite in all three. Both are
    // modal and tied to their owner.
    EXPECT_TRUE(dialog.closeBox);
    EXPECT_FALSE(dialog.topmost);
    EXPECT_FALSE(dialog.foregroundRequested);
    EXPECT_TRUE(dialog.modal);
}

// ---- Geometry ----------------------------------------------------------------------------

// Every surface of both dialogs and the warning box, at the desktop scales the
// layer supports: "class instance x y width height", in creation order. The
// look may change how controls are painted, never where they are or how large.
std::string surfaceRectangles(int scale) {
    scripted::reset();
    scripted::setDesktopScale(scale);
    std::string out;
    auto record = [&out] {
        for (const scripted::SurfaceRecord& s : scripted::surfaces())
            if (s.mapped)
                out += s.className + " " + s.instanceName + " " + std::to_string(s.x) + " " + std::to_string(s.y) +
                       " " + std::to_string(s.width) + " " + std::to_string(s.height) + "\n";
        out += "--\n";
    };
    setStored("", "", "", "");
    scripted::whenIdle(record);
    scripted::pressEscape();
    runConfigDialog(nullptr);
    scripted::whenIdle(record);
    scripted::pressEscape();
    runPasswordDialog(nullptr);
    scripted::whenIdle(record);
    scripted::pressEnter();
    messageBox(nullptr, "Unable to Find Required IP Phone", "Quendra", MB_OK | MB_ICONEXCLAMATION);
    return out;
}

TEST_F(DialogTest, ControlRectanglesAtEveryScale) {
    struct Case {
        int scale;
        const char* rectangles;
    };
    const Case cases[] = {
        {100,
         "Dialog Dialog 369 287 285 193\n"
         "Button -1 11 11 260 125\n"
         "Button 1000 27 39 80 16\n"
         "Button 1001 27 68 89 16\n"
         "Button 1002 27 98 75 16\n"
         "Button 1 36 156 87 26\n"
         "Button 2 153 156 89 26\n"
         "Edit 1008 126 36 120 20\n"
         "Edit 1009 126 65 120 20\n"
         "Edit 1010 126 94 120 20\n"
         "--\n"
         "Dialog Dialog 369 307 285 154\n"
         "Button -1 21 23 236 78\n"
         "Button 1 45 114 75 23\n"
         "Button 2 150 114 75 23\n"
         "Edit 1011 30 49 210 20\n"
         "--\n"
         "MessageBox MessageBox 382 338 260 91\n"
         "Static -1 56 21 192 13\n"
         "Button 1 92 56 75 23\n"
         "--\n"},
        {125,
         "Dialog Dialog 322 265 380 238\n"
         "Button -1 14 14 346 154\n"
         "Button 1000 36 48 106 20\n"
         "Button 1001 36 84 118 20\n"
         "Button 1002 36 120 100 20\n"
         "Button 1 48 192 116 32\n"
         "Button 2 204 192 118 32\n"
         "Edit 1008 168 44 160 24\n"
         "Edit 1009 168 80 160 24\n"
         "Edit 1010 168 116 160 24\n"
         "--\n"
         "Dialog Dialog 322 289 380 190\n"
         "Button -1 28 28 314 96\n"
         "Button 1 60 140 100 28\n"
         "Button 2 200 140 100 28\n"
         "Edit 1011 40 60 280 24\n"
         "--\n"
         "MessageBox MessageBox 349 327 325 114\n"
         "Static -1 70 27 240 16\n"
         "Button 1 115 70 94 29\n"
         "--\n"},
        {150,
         "Dialog Dialog 298 242 428 283\n"
         "Button -1 16 17 389 183\n"
         "Button 1000 41 57 119 24\n"
         "Button 1001 41 100 133 24\n"
         "Button 1002 41 143 113 24\n"
         "Button 1 54 228 131 38\n"
         "Button 2 230 228 133 38\n"
         "Edit 1008 189 52 180 29\n"
         "Edit 1009 189 95 180 29\n"
         "Edit 1010 189 138 180 29\n"
         "--\n"
         "Dialog Dialog 298 271 428 226\n"
         "Button -1 32 33 353 114\n"
         "Button 1 68 166 113 33\n"
         "Button 2 225 166 113 33\n"
         "Edit 1011 45 71 315 29\n"
         "--\n"
         "MessageBox MessageBox 317 315 390 137\n"
         "Static -1 84 32 288 19\n"
         "Button 1 138 84 113 35\n"
         "--\n"},
        {175,
         "Dialog Dialog 250 220 523 327\n"
         "Button -1 19 19 476 212\n"
         "Button 1000 50 66 146 28\n"
         "Button 1001 50 116 162 28\n"
         "Button 1002 50 165 138 28\n"
         "Button 1 66 264 160 44\n"
         "Button 2 281 264 162 44\n"
         "Edit 1008 231 61 220 33\n"
         "Edit 1009 231 110 220 33\n"
         "Edit 1010 231 160 220 33\n"
         "--\n"
         "Dialog Dialog 250 253 523 261\n"
         "Button -1 39 39 432 132\n"
         "Button 1 83 193 138 39\n"
         "Button 2 275 193 138 39\n"
         "Edit 1011 55 83 385 33\n"
         "--\n"
         "MessageBox MessageBox 284 304 455 159\n"
         "Static -1 98 38 336 22\n"
         "Button 1 162 98 131 40\n"
         "--\n"},
        {200,
         "Dialog Dialog 227 190 570 387\n"
         "Button -1 21 23 519 250\n"
         "Button 1000 54 78 159 33\n"
         "Button 1001 54 137 177 33\n"
         "Button 1002 54 195 150 33\n"
         "Button 1 72 312 174 52\n"
         "Button 2 306 312 177 52\n"
         "Edit 1008 252 72 240 39\n"
         "Edit 1009 252 130 240 39\n"
         "Edit 1010 252 189 240 39\n"
         "--\n"
         "Dialog Dialog 227 229 570 309\n"
         "Button -1 42 46 471 156\n"
         "Button 1 90 228 150 46\n"
         "Button 2 300 228 150 46\n"
         "Edit 1011 60 98 420 39\n"
         "--\n"
         "MessageBox MessageBox 252 293 520 182\n"
         "Static -1 112 43 384 26\n"
         "Button 1 185 112 150 46\n"
         "--\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(surfaceRectangles(c.scale), c.rectangles) << "at " << c.scale << " %";
}

}  // namespace
