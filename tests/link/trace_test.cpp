// The support trace: what QUENDRA_TRACE turns on and where the lines go, the
// reason given for each refused reply, the thinning of keep-alive and input
// lines, and the interface list traced only when it changed.
#include "link/trace.h"

#include "link/endpoint.h"
#include "link/forwarding.h"
#include "link/receiver.h"
#include "tests/link/link_test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace {

void setTraceVariable(const char* value) {
#ifdef _WIN32
    _putenv_s("QUENDRA_TRACE", value ? value : "");
#else
    if (value) setenv("QUENDRA_TRACE", value, 1);
    else unsetenv("QUENDRA_TRACE");
#endif
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Lines that hold `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> out;
    for (auto& line : linesOf(text))
        if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
}

class TraceTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        forgetTraceForTest();
    }
    void TearDown() override {
        forgetTraceForTest();
        setTraceVariable(nullptr);
    }
    void traceToFile() {
        setTraceVariable(path.c_str());
        startTrace();
        ASSERT_TRUE(traceOn);
    }
    std::string trace() { return fileText(path); }
    TempFile file;
    const std::string& path = file.path;
};

// ---- Where the lines go ----------------------------------------------------------------

struct SinkCase {
    const char* name;
    const char* value;  // null: unset; "FILE": the test's file
    bool on;
    bool toFile;
};

std::ostream& operator<<(std::ostream& o, const SinkCase& c) { return o << c.name; }

class TraceSink : public TraceTest, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(TraceSink, OnlyTheVariableTurnsItOn) {
    const SinkCase& c = GetParam();
    const std::string value = c.value && std::string(c.value) == "FILE" ? path : c.value ? c.value : "";
    setTraceVariable(c.value ? value.c_str() : nullptr);
#ifndef _WIN32
    ::testing::internal::CaptureStderr();
#endif
    startTrace();
    EXPECT_EQ(traceOn, c.on);
    if (traceOn) traceLine("sample %d", 7);
#ifndef _WIN32
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("sample 7") != std::string::npos, c.on && !c.toFile) << err;
#endif
    EXPECT_EQ(linesWith(trace(), "sample 7").size(), c.toFile ? 1u : 0u);
}

const SinkCase SinkCases[] = {
    {"Unset", nullptr, false, false},
    {"Empty", "", false, false},
    {"Zero", "0", false, false},
    {"One", "1", true, false},
    {"FileName", "FILE", true, true},
    {"FileThatCannotBeMade", "/nonexistent-folder-of-quendra/trace.txt", false, false},
};
INSTANTIATE_TEST_SUITE_P(Values, TraceSink, ::testing::ValuesIn(SinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceTest, LinesAreAppendedWholeWithTheTimeSinceTheStart) {
    { std::ofstream(path, std::ios::binary) << "earlier run\n"; }
    virtualClockSetTickBase(5000);
    traceToFile();
    virtualAdvance(12);  // 1.2 s
    traceLine("%s", std::string(400, 'x').c_str());
    traceLine("after");
    const auto lines = linesOf(trace());
    ASSERT_EQ(lines.size(), 3u) << trace();
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1].rfind("quendra-km trace 1.200 xxx", 0), 0u) << lines[1];
    EXPECT_LT(lines[1].size(), 256u);  // cut, and still a line of its own
    EXPECT_EQ(lines[2], "quendra-km trace 1.200 after");
}

// ---- Why a reply was refused -----------------------------------------------------------

struct RefusalCase {
    const char* what;
    Bytes datagram;
    Arrival from;
    bool phoneKnown;      // the phone found at PhoneIp, pinned to the scripted interface
    bool discoveryWaits;
    const char* line;     // the whole line after the time
};

std::ostream& operator<<(std::ostream& o, const RefusalCase& c) { return o << c.what; }

class TraceRefusal : public TraceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TraceRefusal, NamesTheReason) {
    const RefusalCase& c = GetParam();
    scriptedNetSetInterfaces({
        {ScriptedInterfaceIndex, ScriptedLocalAddress, 0xFFFFFF00u, 0, true, false, false},
        {4, ip(10, 1, 0, 1), 0xFFFF0000u, 0, false, false, false},
    });
    traceToFile();
    readInterfaceList();
    if (c.phoneKnown) havePhoneAt(PhoneIp);
    clientState().link.discoveryState = c.discoveryWaits ? PhaseState::Waiting : PhaseState::Done;
    const std::string before = replyFields();
    applyReply(c.datagram.data(), c.datagram.size(), c.from);
    const auto received = linesWith(trace(), " received ");
    ASSERT_EQ(received.size(), 1u) << trace();
    EXPECT_EQ(received[0].substr(received[0].find("received")), c.line);
    if (received[0].find("refused") != std::string::npos) {
        EXPECT_EQ(replyFields(), before);
    }
}

constexpr std::uint32_t Here = ScriptedInterfaceIndex;

const RefusalCase RefusalCases[] = {
    {"search reply from off-link", reply(Family::Control, SearchReply), {ip(10, 9, 9, 9), Here, 5100}, false, true,
     "received SearchReply from 10.9.9.9:5100 on interface 1, refused: off-link: not a host of the arrival "
     "interface's subnet"},
    {"search reply from our own address", reply(Family::Control, SearchReply), {ScriptedLocalAddress, Here, 5100},
     false, true,
     "received SearchReply from 192.168.0.1:5100 on interface 1, refused: one of this host's own addresses"},
    {"search reply from the subnet's broadcast", reply(Family::Control, SearchReply),
     {ip(192, 168, 0, 255), Here, 5100}, false, true,
     "received SearchReply from 192.168.0.255:5100 on interface 1, refused: broadcast or multicast source"},
    {"search reply from loopback", reply(Family::Control, SearchReply), {ip(127, 0, 0, 1), Here, 5100}, false, true,
     "received SearchReply from 127.0.0.1:5100 on interface 1, refused: loopback source"},
    {"search reply on a down interface", reply(Family::Control, SearchReply), {ip(10, 1, 0, 7), 4, 5100}, false, true,
     "received SearchReply from 10.1.0.7:5100 on interface 4, refused: the arrival interface is down"},
    {"search reply on an interface not listed", reply(Family::Control, SearchReply), {ip(192, 168, 0, 20), 9, 5100},
     false, true,
     "received SearchReply from 192.168.0.20:5100 on interface 9, refused: the arrival interface is not in the "
     "interface list"},
    {"search reply once the phone is found", reply(Family::Control, SearchReply), {ip(192, 168, 0, 30), Here, 5100},
     true, false, "received SearchReply from 192.168.0.30:5100 on interface 1, refused: discovery is not waiting"},
    {"a reply before the phone is found", reply(Family::Sharing, LoginAccepted), {PhoneIp, Here, 5102}, false, true,
     "received LoginAccepted from 192.168.0.20:5102 on interface 1, refused: no phone found yet"},
    {"a reply from another host", reply(Family::Sharing, LoginAccepted), {OtherIp, Here, 5102}, true, false,
     "received LoginAccepted from 192.168.0.99:5102 on interface 1, refused: not the phone"},
    {"the phone's address on another interface", reply(Family::Control, ServiceStarted, {0x13, 0xEE}),
     {PhoneIp, 4, 5100}, true, false,
     "received ServiceStarted from 192.168.0.20:5100 on interface 4, refused: the phone's address on another "
     "interface than the pinned one"},
    {"source 0.0.0.0", reply(Family::Sharing, LoginAccepted), {0, Here, 5100}, true, false,
     "received LoginAccepted from 0.0.0.0:5100 on interface 1, refused: source 0.0.0.0"},
    {"a type the client does not take", reply(Family::Sharing, 9), {PhoneIp, Here, 5102}, true, false,
     "received Sharing 9 from 192.168.0.20:5102 on interface 1, refused: a type the client does not take"},
    {"not a phone's frame", Bytes{1, 2, 3, 4, 5}, {PhoneIp, Here, 5102}, true, false,
     "received a datagram of 5 bytes from 192.168.0.20:5102 on interface 1, refused: not a phone's frame"},
    // Taken: the line names the type and the peer, never the phone's name.
    {"the phone's ConnectAccepted", reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 240, 64, "Desk")),
     {PhoneIp, Here, 5102}, true, false, "received ConnectAccepted from 192.168.0.20:5102 on interface 1"},
    {"the phone's challenge", reply(Family::Sharing, LoginChallenge, textBytes("0123456789abcdef")),
     {PhoneIp, Here, 5102}, true, false, "received LoginChallenge from 192.168.0.20:5102 on interface 1"},
};
// "search reply from off-link" -> SearchReplyFromOffLink
std::string caseName(const char* what) {
    std::string name;
    bool upper = true;
    for (const char* c = what; *c; ++c) {
        if (*c == '\'') continue;  // "phone's" -> "Phones"
        const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (letter) name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        upper = !letter;
    }
    return name;
}
INSTANTIATE_TEST_SUITE_P(Replies, TraceRefusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return caseName(info.param.what); });

// ---- Keep-alive and input: the type once, never each key ------------------------------

TEST_F(TraceTest, InputIsTracedOncePerTypeAndOnTheFirstFailure) {
    traceToFile();
    havePhoneAt(PhoneIp);
    clientState().link.sharingPort = PhoneSharingPort;
    for (std::uint32_t key : {'q', 'z', 'q'}) forwardInput(CharacterEvent, key, 0);
    forwardInput(KeyPressEvent, 0x25, 0);
    scriptedNetSetSendResult(-1);
    forwardInput(CharacterEvent, 'x', 0);
    forwardInput(CharacterEvent, 'y', 0);
    scriptedNetClearSendResult();
    forwardInput(CharacterEvent, 'w', 0);
    forwardInput(CharacterEvent, 'v', 0);
    EXPECT_EQ(linesWith(trace(), " send").size() + linesWith(trace(), " sent").size(), 4u) << trace();
    EXPECT_EQ(linesWith(trace(), "sent CharacterEvent to 192.168.0.20:5102 (more of its kind are not traced)").size(),
              2u)
        << trace();  // the first, and the first after the failures
    EXPECT_EQ(linesWith(trace(), "sent KeyPressEvent to 192.168.0.20:5102 (more").size(), 1u);
    EXPECT_EQ(linesWith(trace(), "could not send CharacterEvent to 192.168.0.20:5102 (more failures").size(), 1u);
    // Nothing of the keys themselves: no code, no character.
    for (const char* key : {"0x", "'q'", " 113", " 37", "0x25"}) EXPECT_EQ(linesWith(trace(), key).size(), 0u) << key;
}

TEST_F(TraceTest, HandshakeSendsAreTracedEachTime) {
    traceToFile();
    for (int i = 0; i < 3; ++i) sendFrame(Family::Control, ServiceStartRequest, nullptr, 0, PhoneIp, 5100);
    EXPECT_EQ(linesWith(trace(), "sent ServiceStartRequest to 192.168.0.20:5100").size(), 3u) << trace();
}

// ---- The interface list ----------------------------------------------------------------

TEST_F(TraceTest, InterfaceListIsTracedWhenItChanges) {
    traceToFile();
    scriptedNetSetInterfaces({
        {1, ip(127, 0, 0, 1), 0xFF000000u, 0, true, true, false},
        {2, ScriptedLocalAddress, 0xFFFFFF00u, 0, true, false, false},
        {5, ip(10, 8, 0, 2), 0xFFFFFFFFu, ip(10, 8, 0, 1), false, false, true},
    });
    readInterfaceList();
    readInterfaceList();  // the same list: nothing more
    EXPECT_EQ(linesWith(trace(), "interfaces: 3").size(), 1u) << trace();
    EXPECT_EQ(linesWith(trace(), "interface 1 127.0.0.1/8 up loopback").size(), 1u) << trace();
    EXPECT_EQ(linesWith(trace(), "interface 2 192.168.0.1/24 up").size(), 1u);
    EXPECT_EQ(linesWith(trace(), "interface 5 10.8.0.2/32 down point-to-point peer 10.8.0.1").size(), 1u);
    scriptedNetSetInterfaces({{2, ip(192, 168, 7, 1), 0xFFFFFF00u, 0, true, false, false}});
    readInterfaceList();
    EXPECT_EQ(linesWith(trace(), "interfaces: 1").size(), 1u) << trace();
    EXPECT_EQ(linesWith(trace(), "interface 2 192.168.7.1/24 up").size(), 1u);
}

TEST_F(TraceTest, RouteToAConfiguredPhoneNamesItsInterfaceOrItsAbsence) {
    traceToFile();
    pinRouteTo(PhoneIp);
    scriptedNetSetRouteSource(0);
    pinRouteTo(ip(10, 20, 30, 40));
    EXPECT_EQ(linesWith(trace(), "route to 192.168.0.20: from 192.168.0.1, interface 1").size(), 1u) << trace();
    EXPECT_EQ(linesWith(trace(), "route to 10.20.30.40: from 0.0.0.0, interface 0 (none: no reply will count)").size(),
              1u)
        << trace();
}

TEST_F(TraceTest, OffWritesNothing) {
    setTraceVariable("0");
    startTrace();
    readInterfaceList();
    const Bytes d = reply(Family::Control, SearchReply);
    applyReply(d.data(), d.size(), onLink(OtherIp));
    sendFrame(Family::Control, ServiceStartRequest, nullptr, 0, PhoneIp, 5100);
    EXPECT_EQ(trace(), "");
}

}  // namespace
