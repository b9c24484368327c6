// The receiver's dispatch (applyReply) driven directly, without a thread:
// source check, each reply's effect, short and unterminated datagrams.
#include "link/receiver.h"

#include "tests/link/link_test_support.h"

namespace {

class DispatchTest : public LinkTest {
protected:
    void apply(const Bytes& d, std::uint32_t source) { applyReply(d.data(), d.size(), onLink(source)); }
    void havePhone() { havePhoneAt(PhoneIp); }
    Bytes challengeBytes() {
        unsigned char c[ChallengeSize];
        clientState().link.challenge.readBytes(c, sizeof c);
        return Bytes(c, c + ChallengeSize);
    }
};

TEST_F(DispatchTest, SearchReplyWhileDiscoveryWaitsTakesTheSourceAsThePhone) {
    LinkState& l = clientState().link;
    l.discoveryState = PhaseState::Waiting;
    apply(reply(Family::Control, SearchReply), ip(192, 168, 0, 20));
    EXPECT_EQ(l.phoneAddress, ip(192, 168, 0, 20));
    EXPECT_EQ(l.phoneAddress >> 24, 192u);
    EXPECT_EQ(l.discoveryState, PhaseState::Done);
    apply(reply(Family::Control, SearchReply), OtherIp);  // a second one changes nothing
    EXPECT_EQ(l.phoneAddress, PhoneIp);
}

TEST_F(DispatchTest, SearchReplyOutsideTheWaitIsIgnored) {
    LinkState& l = clientState().link;
    // Send is the phase before the request has gone out and Done the one after an answer; in both,
    // the source must not be stored and the phase must not move.
    for (PhaseState state : {PhaseState::Send, PhaseState::Done}) {
        l.discoveryState = state;
        apply(reply(Family::Control, SearchReply), PhoneIp);
        EXPECT_EQ(l.phoneAddress, 0u);
        EXPECT_EQ(l.discoveryState, state);
    }
}

TEST_F(DispatchTest, ServiceStartedFromThePhoneOnly) {
    LinkState& l = clientState().link;
    havePhone();
    // The port travels high byte first: 0x13 * 256 + 0xEE = 4864 + 238 = 5102. This first copy
    // comes from the wrong host, so the port has to stay 0.
    apply(reply(Family::Control, ServiceStarted, {0x13, 0xEE}), OtherIp);
    EXPECT_EQ(l.sharingPort, 0);
    EXPECT_EQ(l.serviceState, PhaseState::Send);
    apply(reply(Family::Control, ServiceStarted, {0x13, 0xEE}), PhoneIp);
    EXPECT_EQ(l.sharingPort, 5102);
    EXPECT_EQ(l.serviceState, PhaseState::Done);
}

TEST_F(DispatchTest, ServiceRefused) {
    havePhone();
    apply(reply(Family::Control, ServiceRefused), PhoneIp);
    EXPECT_EQ(clientState().link.serviceState, PhaseState::Refused);
}

TEST_F(DispatchTest, ConnectAcceptedSetsFlagsSizeNameAndLine) {
    ClientState& s = clientState();
    havePhone();
    // Method "2" makes the MAC the second half of the display line checked below.
    setConfigText(s.config.searchMethod, SearchMethodCapacity, "2");
    setConfigText(s.config.mac, MacCapacity, "00:11:22:33:44:55");
    // Flag bit 1 (0x02) is the mouse and bit 0 (0x01) the keyboard, so this reply shares the mouse
    // alone.
    apply(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0x02, 240, 64, "Desk")), PhoneIp);
    EXPECT_EQ(s.link.mouseShared, 1);
    EXPECT_EQ(s.link.keyboardShared, 0);
    EXPECT_EQ(s.link.displayWidth, 240);
    EXPECT_EQ(s.link.displayHeight, 64);
    EXPECT_EQ(readText(s.link.phoneName), "Desk");
    EXPECT_EQ(readText(s.link.displayLine), "Desk 00:11:22:33:44:55");
    EXPECT_EQ(s.link.connectState, PhaseState::Done);
    // A later one with flags 0x00 clears nothing; other bits are ignored.
    apply(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0xFC, 1, 2, "X")), PhoneIp);
    EXPECT_EQ(s.link.mouseShared, 1);
    EXPECT_EQ(s.link.keyboardShared, 0);
    // Bit 0 alone now turns the keyboard on, which shows that an accept arriving after Done is
    // still applied.
    apply(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0x01, 1, 2, "X")), PhoneIp);
    EXPECT_EQ(s.link.keyboardShared, 1);
}

// A search method as configured, and the whole display line expected after a connect under it.
struct LineCase {
    const char* method;
    const char* expected;
};

TEST_F(DispatchTest, DisplayLineFollowsTheSearchMethod) {
    ClientState& s = clientState();
    havePhone();
    setConfigText(s.config.e164, E164Capacity, "42");
    setConfigText(s.config.mac, MacCapacity, "00:11:22:33:44:55");
    setConfigText(s.config.ipText, IpTextCapacity, "10.0.0.7");
    // The order of the rows matters. All run on one state, and the last two expect the line
    // written by the "3" row, because an empty or unknown method writes no new one.
    const LineCase cases[] = {{"1", "Desk 1 42"}, {"2", "Desk 1 00:11:22:33:44:55"}, {"3", "Desk 1 10.0.0.7"},
                              {"", "Desk 1 10.0.0.7"},  /* left as it was */
                              {"4", "Desk 1 10.0.0.7"}};
    for (const auto& c : cases) {
        setConfigText(s.config.searchMethod, SearchMethodCapacity, c.method);
        apply(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0, 1, 1, "Desk 1")), PhoneIp);
        EXPECT_EQ(readText(s.link.displayLine), c.expected) << "method '" << c.method << "'";
    }
}

TEST_F(DispatchTest, LongNameAndLineAreCutAndTerminated) {
    ClientState& s = clientState();
    havePhone();
    setConfigText(s.config.searchMethod, SearchMethodCapacity, "3");
    setConfigText(s.config.ipText, IpTextCapacity, std::string(200, '9').c_str());
    const std::string name(150, 'n');
    apply(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0, 1, 1, name.c_str())), PhoneIp);
    // The name holds 99 characters and a terminator. A 150-character name is cut to 99 and then
    // fills the display line as well, leaving no room for the space or the address.
    EXPECT_EQ(readText(s.link.phoneName), std::string(99, 'n'));
    EXPECT_EQ(readText(s.link.displayLine), std::string(99, 'n'));
    EXPECT_EQ(s.link.displayLine.byteAt(99), 0);
    const std::string name90(90, 'm');
    apply(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0, 1, 1, name90.c_str())), PhoneIp);
    // 90 characters of name, one space and 8 of the address make 99, so the cut falls inside the
    // address.
    EXPECT_EQ(readText(s.link.displayLine), name90 + " " + std::string(8, '9'));
}

TEST_F(DispatchTest, NameRunningToTheDatagramEndEndsThere) {
    ClientState& s = clientState();
    havePhone();
    setConfigText(s.config.searchMethod, SearchMethodCapacity, "1");
    setConfigText(s.config.e164, E164Capacity, "42");
    Bytes d = reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0, 1, 1, "Desk"));
    d.pop_back();  // no terminator: the text ends with the datagram
    apply(d, PhoneIp);
    // The length given to applyReply has to end the name here, and the display line is then built
    // as usual.
    EXPECT_EQ(readText(s.link.phoneName), "Desk");
    EXPECT_EQ(readText(s.link.displayLine), "Desk 42");
}

TEST_F(DispatchTest, ShortConnectAcceptedReadsZerosNotAnEarlierDatagram) {
    ClientState& s = clientState();
    havePhone();
    setConfigText(s.config.searchMethod, SearchMethodCapacity, "1");
    setConfigText(s.config.e164, E164Capacity, "42");
    // One receive buffer, first a long datagram, then a short one over it.
    Bytes buffer(ReceiveBufferSize, 0);
    const Bytes longer = reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0x03, 240, 64, "Old"));
    std::copy(longer.begin(), longer.end(), buffer.begin());
    applyReply(buffer.data(), longer.size(), onLink(PhoneIp));
    EXPECT_EQ(readText(s.link.phoneName), "Old");
    const Bytes shorter = reply(Family::Sharing, ConnectAccepted, {0x00, 0x00, 0x01});  // width's high byte only
    std::copy(shorter.begin(), shorter.end(), buffer.begin());
    applyReply(buffer.data(), shorter.size(), onLink(PhoneIp));
    EXPECT_EQ(s.link.displayWidth, 0x0100);  // 01 then a missing byte read as 00
    EXPECT_EQ(s.link.displayHeight, 0);      // not 64 from the stale bytes
    EXPECT_EQ(readText(s.link.phoneName), "");
    EXPECT_EQ(readText(s.link.displayLine), " 42");
    EXPECT_EQ(s.link.connectState, PhaseState::Done);
}

TEST_F(DispatchTest, ShortDatagramsOfEveryLengthStayInBounds) {
    // Every prefix of every reply, each in a buffer of exactly its own size
    // (ASan would catch a read past it).
    havePhone();
    clientState().link.discoveryState = PhaseState::Waiting;
    const Bytes replies[] = {
        reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 240, 64, "Desk")),
        reply(Family::Sharing, LoginChallenge, textBytes("0123456789abcdef0123456789abcdef")),
        reply(Family::Control, ServiceStarted, {0x13, 0xEE}),
        reply(Family::Control, SearchReply),
    };
    for (const Bytes& full : replies) {
        for (std::size_t n = 0; n <= full.size(); ++n) {
            Bytes exact(full.begin(), full.begin() + static_cast<long>(n));
            applyReply(exact.data(), exact.size(), onLink(PhoneIp));
        }
    }
    SUCCEED();
}

TEST_F(DispatchTest, ChallengeKeepsAtMost32AndAShorterOneReplacesItsPrefix) {
    LinkState& l = clientState().link;
    havePhone();
    // The text has 26 + 10 + 4 = 40 characters, so the last 8 are dropped and the kept part ends
    // in 012345.
    apply(reply(Family::Sharing, LoginChallenge, textBytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd")), PhoneIp);
    EXPECT_EQ(challengeBytes(), textBytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", false));
    EXPECT_EQ(l.loginState, LoginState::Challenged);
    // Put back to Waiting so that the Challenged seen below can only come from the second
    // challenge.
    l.loginState = LoginState::Waiting;
    apply(reply(Family::Sharing, LoginChallenge, textBytes("0123456789")), PhoneIp);
    // Ten digits replace the first ten letters and K onwards survives. No zero is stored after the
    // 9, so the end of a shorter challenge cannot be found from the field.
    EXPECT_EQ(challengeBytes(), textBytes("0123456789KLMNOPQRSTUVWXYZ012345", false));
    EXPECT_EQ(l.loginState, LoginState::Challenged);
}

TEST_F(DispatchTest, ChallengeRunningToTheDatagramEnd) {
    havePhone();
    apply(reply(Family::Sharing, LoginChallenge, textBytes("xyz", false)), PhoneIp);
    // The field starts as zeros, so after three characters the other bytes are still zero.
    Bytes expected(ChallengeSize, 0);
    expected[0] = 'x';
    expected[1] = 'y';
    expected[2] = 'z';
    EXPECT_EQ(challengeBytes(), expected);
}

TEST_F(DispatchTest, Verdicts) {
    LinkState& l = clientState().link;
    havePhone();
    // No challenge comes first: a verdict is applied straight from the starting state, and a later
    // verdict replaces an earlier one.
    apply(reply(Family::Sharing, LoginDenied), PhoneIp);
    EXPECT_EQ(l.loginState, LoginState::Denied);
    apply(reply(Family::Sharing, LoginAccepted), PhoneIp);
    EXPECT_EQ(l.loginState, LoginState::Accepted);
}

TEST_F(DispatchTest, RepliesFromAnotherHostAreIgnored) {
    LinkState& l = clientState().link;
    havePhone();
    apply(reply(Family::Control, ServiceRefused), OtherIp);
    apply(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 240, 64, "Evil")), OtherIp);
    apply(reply(Family::Sharing, LoginChallenge, textBytes("evil")), OtherIp);
    apply(reply(Family::Sharing, LoginAccepted), OtherIp);
    // These are the starting values, the width of 100 included, so each check shows that a reply
    // from the other host left its field alone.
    EXPECT_EQ(l.serviceState, PhaseState::Send);
    EXPECT_EQ(l.connectState, PhaseState::Send);
    EXPECT_EQ(l.loginState, LoginState::Waiting);
    EXPECT_EQ(l.keyboardShared, 0);
    EXPECT_EQ(l.displayWidth, 100);
    EXPECT_EQ(readText(l.phoneName), "");
    EXPECT_EQ(challengeBytes(), Bytes(ChallengeSize, 0));
}

// 0.0.0.0 is never the phone: a host without an address reaches this socket
// with a limited broadcast, and phoneAddress is 0 until the phone is found.
TEST_F(DispatchTest, NothingFromZeroIsAppliedBeforeOrAfterDiscovery) {
    const Bytes replies[] = {
        reply(Family::Control, SearchReply),
        reply(Family::Control, ServiceStarted, {0x17, 0x70}),
        reply(Family::Control, ServiceRefused),
        reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 999, 111, "Decoy")),
        reply(Family::Sharing, LoginChallenge, textBytes("decoy")),
        reply(Family::Sharing, LoginAccepted),
        reply(Family::Sharing, LoginDenied),
    };
    const char* names[] = {"SearchReply", "ServiceStarted", "ServiceRefused", "ConnectAccepted",
                           "LoginChallenge", "LoginAccepted", "LoginDenied"};
    struct Case {
        const char* when;
        std::uint32_t source;
        bool applied[7];  // per reply above
    } cases[] = {
        // Before discovery: only the phone's SearchReply counts (it is how the phone is found).
        {"before discovery", 0, {false, false, false, false, false, false, false}},
        {"before discovery", PhoneIp, {true, false, false, false, false, false, false}},
        // After it: everything but a second SearchReply, and only from the phone.
        {"after discovery", 0, {false, false, false, false, false, false, false}},
        {"after discovery", PhoneIp, {false, true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < std::size(replies); ++i) {
            resetClientStateForTest();
            LinkState& l = clientState().link;
            const bool after = std::string(c.when) == "after discovery";
            l.discoveryState = after ? PhaseState::Done : PhaseState::Waiting;
            if (after) havePhoneAt(PhoneIp);
            const std::string before = replyFields();
            apply(replies[i], c.source);
            EXPECT_EQ(replyFields() != before, c.applied[i])
                << names[i] << " from " << (c.source ? "the phone " : "0.0.0.0 ") << c.when << ": " << replyFields();
        }
    }
}

TEST_F(DispatchTest, UnknownTypesAndOwnFramesChangeNothing) {
    LinkState& l = clientState().link;
    havePhone();
    l.discoveryState = PhaseState::Waiting;
    // The client's own SearchRequest, as its socket on 5100 receives it.
    Frame own;
    std::uint8_t payload[SearchPayloadSize];
    buildSearchPayload(payload, SearchMethod::ByE164, "", "42");
    buildFrame(&own, Family::Control, SearchRequest, payload, sizeof payload);
    applyReply(own.bytes, FrameSize, onLink(PhoneIp));
    for (int type : {0, 3, 4, 6, 7, 8, 200, 255}) apply(reply(Family::Control, type), PhoneIp);
    for (int type : {0, 1, 2, 5, 8, 255}) apply(reply(Family::Sharing, type), PhoneIp);
    EXPECT_EQ(l.discoveryState, PhaseState::Waiting);
    EXPECT_EQ(l.serviceState, PhaseState::Send);
    EXPECT_EQ(l.connectState, PhaseState::Send);
    EXPECT_EQ(l.loginState, LoginState::Waiting);
}

}  // namespace
