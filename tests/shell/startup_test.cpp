// The program from its entry to its end on the scripted backends: dialogs
// driven through the scripted window driver, a scripted phone on the scripted
// socket, virtual time for the connection's waits. Every test here starts the
// link's threads, so each runs in a process of its own.
#include "config/store.h"
#include "core/client_state.h"
#include "platform/clock/virtual/virtual_clock.h"
#include "platform/window/layer/scripted/scripted_window.h"
#include "resources/resources.h"
#include "resources/version.h"
#include "shell/startup.h"
#include "tests/lib/temp_folder.h"
#include "tests/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t PhoneAddress = 0x0A4E0002;
const char* const Title = MainWindowTitle;

struct StartUpTest : testing::Test {
    TempFolder folder{"quendra-shell-test"};
    fs::path home = folder.path();

    void SetUp() override {
        scripted::reset();
        scriptedNetReset();
        virtualClockReset();
        ASSERT_FALSE(home.empty());
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (home / "presets").c_str(), 1);
    }

    fs::path storeFolder() const { return home / "Quendra" / "Brevant Resource Sharing"; }
    fs::path presetFolder() const { return home / "presets" / "Quendra" / "Brevant Resource Sharing"; }

    // The four values as storeConfig writes them: each text padded with zeros to its size.
    static void putValues(const fs::path& folder, const char* e164, const char* mac, const char* ip,
                          const char* method) {
        fs::create_directories(folder);
        auto put = [&](const char* name, const std::string& text, std::size_t size) {
            std::string bytes = text;
            bytes.resize(size, '\0');
            std::ofstream(folder / name, std::ios::binary) << bytes;
        };
        put("E164", e164, 25);
        put("MAC Address", mac, 18);
        put("IP Address", ip, 256);
        put("Search Method", method, 2);
    }
    static std::string valueIn(const fs::path& folder, const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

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
    // Stored by an earlier run: a phone at a given address; the dialog opens
    // with it and the user takes it as it is.
    void takeStoredAddress() {
        putValues(storeFolder(), "", "", "10.78.0.2", "3");
        step([] {
            EXPECT_EQ(scripted::controlText(IpEditId), "10.78.0.2");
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
};

// ---- How start-up ends when something fails ----------------------------------------------------

// The link state as the process starts it; nothing before the connection
// (title, main window, configuration, dialogs) may have moved it.
void expectLinkStateAtRest() {
    const ClientState& s = clientState();
    EXPECT_EQ(static_cast<int>(s.link.discoveryState.load()), 1);
    EXPECT_EQ(static_cast<int>(s.link.serviceState.load()), 1);
    EXPECT_EQ(static_cast<int>(s.link.connectState.load()), 1);
    EXPECT_EQ(static_cast<int>(s.link.loginState.load()), 5);
    EXPECT_EQ(s.link.discoveryAttempts, 5);
    EXPECT_EQ(s.link.discoveryWait, 2);
    EXPECT_EQ(s.link.serviceAttempts, 3);
    EXPECT_EQ(s.link.serviceWait, 4);
    EXPECT_EQ(s.link.connectAttempts, 3);
    EXPECT_EQ(s.link.connectWait, 4);
    EXPECT_EQ(s.link.displayWidth, 100);
    EXPECT_EQ(s.link.displayHeight, 100);
    EXPECT_EQ(s.link.keyboardShared, 0);
    EXPECT_EQ(s.link.mouseShared, 0);
    EXPECT_EQ(s.link.phoneAddress, 0u);
    EXPECT_EQ(s.link.sharingPort, 0);
    EXPECT_EQ(s.link.idleTicks, 0);
    EXPECT_EQ(s.link.lastEventCode, 0);
    EXPECT_EQ(s.error, 0);
    char text[TextCapacity];
    s.link.phoneName.read(text, sizeof text);
    EXPECT_STREQ(text, "");
    s.link.displayLine.read(text, sizeof text);
    EXPECT_STREQ(text, "");
    unsigned char challenge[ChallengeSize];
    s.link.challenge.readBytes(challenge, sizeof challenge);
    EXPECT_EQ(std::vector<unsigned char>(challenge, challenge + ChallengeSize),
              std::vector<unsigned char>(ChallengeSize, 0));
}

enum class Path {
    ByMac,              // the user finds the phone by its MAC address and types a password
    ByStoredAddress,    // the user takes a stored address and an empty password
    StoreFails,         // the configuration cannot be stored: no password dialog
};

struct FailureCase {
    const char* name;
    std::function<void()> arrange;   // the world before the program starts
    Path path;
    int code;                        // the failure's code (0: no code names it)
    const char* boxText;             // the one box start-up shows, errorText(code) written out...
    int exitStatus;
    const char* codeText = nullptr;  // ...unless the box shows another text: then errorText(code)
    std::function<void()> alsoCheck = nullptr;
    std::function<void()> beforeConnecting = nullptr;  // in the password dialog, before OK
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

std::vector<SentDatagram> searches() {
    std::vector<SentDatagram> found;
    for (const SentDatagram& d : scriptedNetSent())
        if (d.bytes.size() == 172 && be16(d.bytes, 0) == 5 && be16(d.bytes, 8) == 4) found.push_back(d);
    return found;
}

const char* const NoPhoneText = "Unable to Find Required IP Phone";

const ScriptedPhone Phone{PhoneAddress, 5102, 0x03, 240, 64, "Desk 1"};

const FailureCase FailureCases[] = {
    {"SocketLayer", [] { scriptedNetFailOpen(ScriptedOpenFailure::Startup); }, Path::ByMac,
     WinsockFailure, "Communications (WINSOCK) Failure", 1},
    {"Socket", [] { scriptedNetFailOpen(ScriptedOpenFailure::Socket); }, Path::ByMac,
     SocketFailure, "Communications (SOCKET) Failure", 2},
    {"Bind", [] { scriptedNetFailOpen(ScriptedOpenFailure::Bind); }, Path::ByMac,
     BindFailure, "Communications (BIND) Failure", 3},
    {"ReceiverThread", [] { virtualClockFailNextThreadStart(); }, Path::ByMac,
     ThreadFailure, "Internal Process Creation Problem", 4},
    // No box of its own: discovery runs out and its code replaces it.
    {"ReceiveBuffer", [] { scriptedNetFailAllocation(true); }, Path::ByMac,
     MemoryFailure, NoPhoneText, 7, "Internal Memory Error"},
    {"NoPhone", [] {}, Path::ByMac,
     PhoneNotFound, NoPhoneText, 7, nullptr,
     [] {
         EXPECT_EQ(searches().size(), 5u);
         for (const SentDatagram& d : searches()) {
             EXPECT_EQ(d.address, 0xFFFFFFFFu);
             EXPECT_EQ(d.port, 5100);
         }
     }},
    // A phone at a given address that never answers.
    {"ServiceNeverStarted", [] {}, Path::ByStoredAddress,
     ServiceStartFailed, "IP Phone Service Failed to Start", 8, nullptr,
     [] { EXPECT_TRUE(searches().empty()); }},
    {"NoConnectAnswer", [] { ScriptedPhone p = Phone; p.answersConnect = false; answerAsPhone(p); }, Path::ByMac,
     ServiceFailed, "IP Phone Service Failed", 9},
    // The dialog never leaves a method other than '1' '2' '3': set behind its back.
    {"NoSearchMethod", [] { answerAsPhone(Phone); }, Path::ByMac,
     InvalidConfiguration, "Invalid Configuration", 10, nullptr,
     [] { EXPECT_TRUE(scriptedNetSent().empty()); },
     [] { setTextField(clientState().config.searchMethod, SearchMethodCapacity, "", 0); }},
    {"SearchNotSent", [] { scriptedNetSetSendResult(-1); }, Path::ByMac,
     SendError, "Communications (Send) Error", 11},
    {"LoginDenied", [] { ScriptedPhone p = Phone; p.acceptsLogin = false; answerAsPhone(p); }, Path::ByMac,
     LoginRejected, "Login Rejected", 12},
    // No code names it: its own box, error stays 0 and so does the status.
    {"StoreFailure", [] {}, Path::StoreFails,
     NoError, StoreFailedText, 0, "No Error",
     [] { EXPECT_TRUE(scriptedNetSent().empty()); }},
};

struct StartUpFailure : StartUpTest, testing::WithParamInterface<FailureCase> {};

// Failure code -> box text -> exit status. Every row: one warning box, owned
// by the hidden main window and captioned with the title. The receiver's own
// box (ReceiveFailure) is on another thread: tests/link/endpoint_test.cpp.
TEST_P(StartUpFailure, CodeBoxTextAndExitStatus) {
    const FailureCase& c = GetParam();
    EXPECT_STREQ(errorText(c.code), c.codeText ? c.codeText : c.boxText);
    c.arrange();
    if (c.path == Path::StoreFails) {
        // A plain file where the folder would go: the store cannot be written.
        std::ofstream(home / "Quendra") << "not a folder";
    }
    step(expectLinkStateAtRest);  // the first step runs in the configuration dialog
    if (c.path == Path::ByStoredAddress) {
        takeStoredAddress();
    } else {
        fillConfigByMac();
    }
    if (c.path == Path::ByMac) {
        if (c.beforeConnecting) step(c.beforeConnecting);
        enterPassword("pw");
    } else if (c.path == Path::ByStoredAddress) {
        enterPassword("");
    }
    step([] {
        ASSERT_EQ(scripted::messageBoxes().size(), 1u);
        scripted::pressEnter();
    });

    EXPECT_EQ(runScripted(), c.exitStatus);

    EXPECT_EQ(clientState().error.load(), c.exitStatus);
    const std::vector<scripted::MessageBoxRecord> boxes = scripted::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.boxText);
    if (c.codeText) {
        EXPECT_NE(boxes[0].text, c.codeText);
    }
    EXPECT_EQ(boxes[0].caption, Title);
    EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION | MB_OK);
    ASSERT_NE(boxes[0].owner, nullptr);
    scripted::SurfaceRecord owner{};
    ASSERT_TRUE(scripted::surfaceOf(boxes[0].owner, &owner));
    EXPECT_EQ(owner.title, Title);
    EXPECT_FALSE(owner.mapped);  // the main window is never shown on failure
    if (c.alsoCheck) c.alsoCheck();
}

INSTANTIATE_TEST_SUITE_P(Failures, StartUpFailure, testing::ValuesIn(FailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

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

// A fleet's machine-wide preset names this desk's phone by its MAC address.
TEST_F(StartUpTest, PresetOpensTheDialogWithItsMacAndOkSavesItForTheUserOnly) {
    putValues(presetFolder(), "", "00:11:22:33:44:55", "", "2");
    const char* const names[] = {"E164", "MAC Address", "IP Address", "Search Method"};
    std::vector<std::string> preset;
    for (const char* name : names) preset.push_back(valueIn(presetFolder(), name));
    step([] {
        EXPECT_TRUE(scripted::controlChecked(MacRadioId));
        EXPECT_FALSE(scripted::controlChecked(E164RadioId));
        EXPECT_EQ(scripted::controlText(MacEditId), "00:11:22:33:44:55");
        EXPECT_TRUE(scripted::controlEnabled(IDOK));
        scripted::pressEnter();
    });
    step([] { scripted::pressEscape(); });
    EXPECT_EQ(runScripted(), 0);
    EXPECT_TRUE(scripted::messageBoxes().empty());
    EXPECT_EQ(valueIn(storeFolder(), "MAC Address"), std::string("00:11:22:33:44:55") + '\0');
    EXPECT_EQ(valueIn(storeFolder(), "Search Method"), std::string("2\0", 2));
    EXPECT_EQ(valueIn(storeFolder(), "E164"), std::string(25, '\0'));
    for (std::size_t i = 0; i < preset.size(); ++i) EXPECT_EQ(valueIn(presetFolder(), names[i]), preset[i]) << names[i];
}

TEST_F(StartUpTest, UsersOwnConfigurationWinsOverAPreset) {
    putValues(presetFolder(), "", "00:11:22:33:44:55", "", "2");
    putValues(storeFolder(), "4930123456", "", "", "1");
    step([] {
        EXPECT_TRUE(scripted::controlChecked(E164RadioId));
        EXPECT_FALSE(scripted::controlChecked(MacRadioId));
        EXPECT_EQ(scripted::controlText(E164EditId), "4930123456");
        EXPECT_EQ(scripted::controlText(MacEditId), "");
        scripted::pressEscape();
    });
    EXPECT_EQ(runScripted(), 0);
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
