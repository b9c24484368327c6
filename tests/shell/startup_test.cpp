// The program from its entry to its end on the scripted backends: dialogs
// driven through the scripted window driver, a scripted phone on the scripted
// socket, virtual time for the connection's waits. Every test here starts the
// link's threads, so each runs in a process of its own.
#include "config/store.h"
#include "core/client_state.h"
#include "platform/clock/virtual/virtual_clock.h"
#include "platform/window/scripted/scripted_window.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "tests/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t PhoneAddress = 0x0A4E0002;
const char* const Title = "Quendra K&M Client - Version 1.03";

struct StartUpTest : testing::Test {
    fs::path home;

    void SetUp() override {
        scripted::reset();
        scriptedNetReset();
        virtualClockReset();
        home = fs::temp_directory_path() / ("quendra-shell-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path storeFolder() const { return home / "Quendra" / "Brevant Resource Sharing"; }

    // What a user does, one step each time the program waits for input: a
    // step's own input is delivered before the next step looks.
    std::vector<std::function<void()>> steps;
    void step(std::function<void()> s) { steps.push_back(std::move(s)); }
    int runScripted() {
        if (!steps.empty()) scripted::whenIdle([this] { runStep(0); });
        return runProgram();
    }
    void runStep(std::size_t i) {
        steps[i]();
        if (i + 1 < steps.size()) scripted::whenIdle([this, i] { runStep(i + 1); });
    }

    // The first run of a user who finds the phone by its MAC address.
    void fillConfigByMac() {
        step([] {
            ASSERT_TRUE(scripted::controlExists(MacRadioId));
            scripted::clickControl(MacRadioId);
            scripted::clickControl(MacEditId);
            scripted::typeText("00:11:22:33:44:55");
            scripted::pressEnter();
        });
    }
    void enterPassword(const char* password) {
        step([password] {
            EXPECT_EQ(scripted::focusedControlId(), PasswordEditId);
            scripted::typeText(password);
            scripted::pressEnter();
        });
    }

    static std::vector<SentDatagram> searches() {
        std::vector<SentDatagram> found;
        for (const SentDatagram& d : scriptedNetSent())
            if (d.bytes.size() == 172 && be16(d.bytes, 0) == 5 && be16(d.bytes, 8) == 4) found.push_back(d);
        return found;
    }
};

TEST_F(StartUpTest, NoPhoneShowsItsBoxCaptionedWithTheTitleAndEndsWith7) {
    fillConfigByMac();
    enterPassword("pw");
    step([] {
        ASSERT_EQ(scripted::messageBoxes().size(), 1u);
        scripted::pressEnter();
    });
    EXPECT_EQ(runScripted(), PhoneNotFound);

    const std::vector<scripted::MessageBoxRecord> boxes = scripted::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Title);
    EXPECT_EQ(boxes[0].text, "Unable to Find Required IP Phone");
    EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION | MB_OK);
    ASSERT_NE(boxes[0].owner, nullptr);
    scripted::SurfaceRecord owner{};
    ASSERT_TRUE(scripted::surfaceOf(boxes[0].owner, &owner));
    EXPECT_EQ(owner.title, Title);
    EXPECT_FALSE(owner.mapped);  // the main window is never shown on failure
    EXPECT_EQ(searches().size(), 5u);
    for (const SentDatagram& d : searches()) {
        EXPECT_EQ(d.address, 0xFFFFFFFFu);
        EXPECT_EQ(d.port, 5100);
    }
}

TEST_F(StartUpTest, CancelInTheConfigurationDialogEndsSilentlyBeforeAnythingIsSent) {
    step([] {
        ASSERT_NE(scripted::activeDialog(), nullptr);
        scripted::pressEscape();
    });
    EXPECT_EQ(runScripted(), 0);
    EXPECT_TRUE(scripted::messageBoxes().empty());
    EXPECT_TRUE(scriptedNetSent().empty());
    EXPECT_FALSE(scriptedNetSocket().created);
    EXPECT_FALSE(fs::exists(storeFolder()));
    for (const scripted::SurfaceRecord& s : scripted::surfaces())
        EXPECT_NE(s.title, "IP Phone Password Entry");
}

TEST_F(StartUpTest, CancelInThePasswordDialogEndsSilentlyAfterStoring) {
    fillConfigByMac();
    step([] { scripted::pressEscape(); });
    EXPECT_EQ(runScripted(), 0);
    EXPECT_TRUE(scripted::messageBoxes().empty());
    EXPECT_TRUE(scriptedNetSent().empty());
    EXPECT_EQ(fs::file_size(storeFolder() / "MAC Address"), 18u);
}

TEST_F(StartUpTest, StoreFailureShowsItsOwnBoxAndEndsWith0) {
    // A plain file where the folder would go: the store cannot be written.
    { std::ofstream(home / "Quendra") << "not a folder"; }
    fillConfigByMac();
    step([] {
        ASSERT_EQ(scripted::messageBoxes().size(), 1u);
        scripted::pressEnter();
    });
    EXPECT_EQ(runScripted(), 0);
    const std::vector<scripted::MessageBoxRecord> boxes = scripted::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, StoreFailedText);
    EXPECT_EQ(boxes[0].caption, Title);
    EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION | MB_OK);
    EXPECT_EQ(clientState().error.load(), NoError);
    EXPECT_TRUE(scriptedNetSent().empty());
}

TEST_F(StartUpTest, FailedConnectionEndsWithItsCode) {
    // Stored by an earlier run: a phone at a given address that never answers.
    fs::create_directories(storeFolder());
    auto put = [&](const char* name, const std::string& text, std::size_t size) {
        std::string bytes = text;
        bytes.resize(size, '\0');
        std::ofstream(storeFolder() / name, std::ios::binary) << bytes;
    };
    put("E164", "", 25);
    put("MAC Address", "", 18);
    put("IP Address", "10.78.0.2", 256);
    put("Search Method", "3", 2);
    step([] {
        EXPECT_EQ(scripted::controlText(IpEditId), "10.78.0.2");
        scripted::pressEnter();
    });
    enterPassword("");
    step([] { scripted::pressEnter(); });
    EXPECT_EQ(runScripted(), ServiceStartFailed);
    ASSERT_EQ(scripted::messageBoxes().size(), 1u);
    EXPECT_EQ(scripted::messageBoxes()[0].text, "IP Phone Service Failed to Start");
    EXPECT_TRUE(searches().empty());
}

TEST_F(StartUpTest, ConnectedWindowHasTheDisplaySizeForwardsAndEndsWith0WhenClosed) {
    answerAsPhone({PhoneAddress, 5102, 0x03, 240, 64, "Desk 1"});
    fillConfigByMac();
    enterPassword("secret");
    step([] {
        WindowHandle main = nullptr;
        for (const scripted::SurfaceRecord& s : scripted::surfaces())
            if (s.title == Title && s.mapped) main = s.window;
        ASSERT_NE(main, nullptr);
        scripted::SurfaceRecord record{};
        ASSERT_TRUE(scripted::surfaceOf(main, &record));
        EXPECT_EQ(record.width, 240);
        EXPECT_EQ(record.height, 64);
        Rect client{};
        ASSERT_TRUE(getClientRect(main, &client));
        EXPECT_EQ(client.right - client.left, 240);
        EXPECT_EQ(client.bottom - client.top, 64);
        const std::vector<scripted::DrawnText> texts = scripted::drawnTexts(main);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "Desk 1 00:11:22:33:44:55");
        setFocus(main);
        scripted::pressKey('X', scripted::NoModifier, "x");
        scripted::pressKey(VK_LEFT);
        scripted::queueClose(main);
    });
    EXPECT_EQ(runScripted(), 0);
    EXPECT_TRUE(scripted::messageBoxes().empty());
    const std::vector<SentEvent> expected = {{258, 0x78, 0}, {256, 0x25, 0}};
    EXPECT_EQ(sentEvents(), expected);
    EXPECT_EQ(clientState().link.displayWidth.load(), 240);
    EXPECT_EQ(clientState().link.displayHeight.load(), 64);
}

TEST_F(StartUpTest, NoDisplayEndsWith0BeforeAnyDialog) {
    scripted::setDisplayAvailable(false);
    EXPECT_EQ(runScripted(), 0);
    EXPECT_TRUE(scriptedNetSent().empty());
    EXPECT_TRUE(scripted::surfaces().empty());
}

}  // namespace
