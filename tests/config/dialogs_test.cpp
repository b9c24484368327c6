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

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32  // the Windows build's store is the registry of the test's own Wine prefix
        char pattern[] = "/tmp/quendra-dialogs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        setenv("XDG_CONFIG_HOME", pattern, 1);
        setenv("XDG_CONFIG_DIRS", (home + "/presets").c_str(), 1);
#endif
        scripted::reset();
        resetClientStateForTest();
    }
    void TearDown() override {
        if (!home.empty()) std::filesystem::remove_all(home);
    }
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
            scripted::pressKey(VK_END);
            scripted::typeText(step.text);
            break;
        case Do::Replace:
            scripted::clickControl(step.id);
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
    setStored("", "", "", "");
    std::vector<int> focusOrder;
    auto record = [&focusOrder] { focusOrder.push_back(scripted::focusedControlId()); };
    scripted::whenIdle(record);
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
    setStored("2", "", "00:11:22:33:44:55", "10.0.0.1");
    scripted::whenIdle([] {
        sendMessage(scripted::activeDialog(), WM_COMMAND, makeWParam(IpRadioId, 5), 0);
        EXPECT_TRUE(scripted::controlChecked(IpRadioId));
        EXPECT_FALSE(scripted::controlChecked(MacRadioId));
        EXPECT_TRUE(scripted::controlEnabled(IDOK));
        sendMessage(scripted::activeDialog(), WM_COMMAND, makeWParam(E164RadioId, 6), 0);
        EXPECT_EQ(checkedRadio(), E164RadioId);
        EXPECT_FALSE(scripted::controlEnabled(IDOK));
        sendMessage(scripted::activeDialog(), WM_COMMAND, makeWParam(MacRadioId, BN_CLICKED), 0);
    });
    scripted::pressEscape();
    EXPECT_EQ(runConfigDialog(nullptr), DialogResult::Cancel);

    // An unknown stored method checks nothing and leaves the selection alone.
    setStored("7", "", "00:11:22:33:44:55", "");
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
        destroyWindow(probe);
        GTEST_SKIP() << "the display was opened by an earlier test of this process";
    }
    setStored("1", "4930", "", "");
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
    scripted::pressEscape();
    WindowHandle owner = hiddenOwner();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(runPasswordDialog(owner), DialogResult::Cancel);
    scripted::SurfaceRecord dialog{};
    for (const scripted::SurfaceRecord& s : scripted::surfaces())
        if (s.dialog) dialog = s;
    EXPECT_EQ(dialog.title, "IP Phone Password Entry");
    EXPECT_EQ(dialog.transientForWindow, owner);
    EXPECT_TRUE(dialog.closeBox);
    EXPECT_FALSE(dialog.topmost);
    EXPECT_FALSE(dialog.foregroundRequested);
    EXPECT_TRUE(dialog.modal);
}

}  // namespace
