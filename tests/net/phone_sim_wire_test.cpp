// The simulator's reading of client frames and its replies, on literal bytes: the network tests
// trust its lines, so its own layout must be right independently of the client's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/phone_sim/load_stream.h"
#include "tools/phone_sim/sim_wire.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A 172-byte client frame written out by hand: family, marker 0x43, peer, length, type, reserved.
Bytes clientFrame(unsigned family, unsigned type, const Bytes& payload) {
    // Starts as zeros, so the bytes after the payload are zero, as the simulator demands. The
    // payload begins at byte 12 and may hold at most 160 bytes; nothing here checks that.
    Bytes d(172, 0);
    // The peer word follows from the family: 5 goes with 6, and 20 with 21. The simulator reports
    // a frame with another pairing as bad.
    unsigned peer = family == 5 ? 6 : 21;
    unsigned char header[12] = {0, static_cast<unsigned char>(family), 0, 0x43, 0, static_cast<unsigned char>(peer),
                                0, static_cast<unsigned char>(payload.size()),
                                static_cast<unsigned char>(type >> 8), static_cast<unsigned char>(type & 0xFF), 0, 0};
    std::memcpy(d.data(), header, 12);
    if (!payload.empty()) std::memcpy(d.data() + 12, payload.data(), payload.size());
    return d;
}

// The method is the low byte of the first word, 1 for a number and 2 for a MAC. The MAC text
// starts at byte 2 and the number at byte 20. A 17-character MAC fills bytes 2 to 18, so byte 19
// stays as its terminating zero. An empty string leaves its field all zeros.
Bytes searchPayload(unsigned method, const char* mac, const char* e164) {
    Bytes p(45, 0);
    p[1] = static_cast<unsigned char>(method);
    std::memcpy(p.data() + 2, mac, std::strlen(mac));
    std::memcpy(p.data() + 20, e164, std::strlen(e164));
    return p;
}

// The text has 64 characters, which is the upper limit for length. A length of 32 gives the
// capitals followed by 012345, so the first 32 bytes contain no lowercase letter.
std::string fixedChallenge(std::size_t length) {
    static const char text[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345abcdefghijklmnopqrstuvwxyz6789++";
    return std::string(text, length);
}
// Ignores the length asked for and gives 10 characters, so the caller sets challengeLength to 10
// to match.
std::string shortChallenge(std::size_t) { return "abcdefghij"; }

// The phone that the tests start from; a test changes only the fields it is about and leaves the
// others at their defaults.
sim::SimConfig phone() {
    sim::SimConfig c;
    c.e164 = "4930123456";
    c.mac = "00:1a:2b:3c:4d:5e";
    c.password = "s3cret";
    c.name = "Desk";
    return c;
}

const sim::Arrival onControl{0x0A4D0001, 5100, false};
const sim::Arrival onSharing{0x0A4D0001, 5100, true};

// Hands one datagram to the simulator. The session carries what earlier calls left behind, so the
// order of feed calls within a test matters. The challenge function stands in for a random source
// and makes the replies predictable.
sim::Outcome feed(const sim::SimConfig& c, sim::SimSession& s, const Bytes& d, const sim::Arrival& from,
                  std::string (*challenge)(std::size_t) = fixedChallenge) {
    return sim::handleDatagram(c, s, d.data(), d.size(), from, challenge);
}

// A reply is not laid out like a client frame: the peer word sits at byte 2, where clients put the
// marker, and there is no padding to 172 bytes. With the port, 0x13EE or 5102, as payload the
// length word is 2 and the reply is 14 bytes long. A null payload of length 0 leaves the bare
// 12-byte header.
TEST(PhoneSimWire, RepliesUseThePhoneHeaderLayout) {
    const unsigned char port[2] = {0x13, 0xEE};
    EXPECT_EQ(sim::buildReply(5, 1, port, 2), (Bytes{0, 5, 0, 6, 0, 0, 0, 2, 0, 1, 0, 0, 0x13, 0xEE}));
    EXPECT_EQ(sim::buildReply(20, 6, nullptr, 0), (Bytes{0, 20, 0, 21, 0, 0, 0, 0, 0, 6, 0, 0}));
}

// A number must match as a whole, so the leading part 4930 is not enough. A MAC matches without
// regard to case, yet the line repeats it as the client spelt it. A silent phone still logs the
// search as its own and only withholds the reply.
TEST(PhoneSimWire, SearchIsAnsweredOnlyWhenItNamesThisPhone) {
    struct Case {
        const char* what;
        Bytes payload;
        bool silent;
        const char* line;
        bool answered;
    } cases[] = {
        {"number", searchPayload(1, "", "4930123456"), false, "search e164 \"4930123456\"", true},
        {"other number", searchPayload(1, "", "4930"), false, "search e164 \"4930\" (not this phone)", false},
        {"MAC in other case", searchPayload(2, "00:1A:2b:3C:4d:5E", ""), false, "search mac \"00:1A:2b:3C:4d:5E\"",
         true},
        {"other MAC", searchPayload(2, "00:1a:2b:3c:4d:5f", ""), false,
         "search mac \"00:1a:2b:3c:4d:5f\" (not this phone)", false},
        {"silent phone", searchPayload(1, "", "4930123456"), true, "search e164 \"4930123456\"", false},
    };
    // A fresh session per case keeps one search from influencing the next.
    for (const Case& c : cases) {
        sim::SimConfig config = phone();
        config.silent = c.silent;
        sim::SimSession session;
        sim::Outcome out = feed(config, session, clientFrame(5, 4, c.payload), onControl);
        EXPECT_EQ(out.line, c.line) << c.what;
        ASSERT_EQ(out.replies.size(), c.answered ? 1u : 0u) << c.what;
        if (c.answered) {
            EXPECT_EQ(out.replies[0].bytes, (Bytes{0, 5, 0, 6, 0, 0, 0, 0, 0, 5, 0, 0})) << c.what;
        }
    }
}

// Acceptance is type 1 with the sharing port as its two payload bytes, 0x13EE being 5102. Refusal
// is type 2 without a payload.
TEST(PhoneSimWire, ServiceStartNamesTheSharingPortOrIsRefused) {
    Bytes request = clientFrame(5, 3, {0, 6, 0x12, 0x34, 0x56, 0x78, 0, 10, 0, 1});
    sim::SimConfig config = phone();
    sim::SimSession session;
    sim::Outcome out = feed(config, session, request, onControl);
    EXPECT_EQ(out.line, "service-start");
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0].bytes, (Bytes{0, 5, 0, 6, 0, 0, 0, 2, 0, 1, 0, 0, 0x13, 0xEE}));

    config.refuseService = true;
    out = feed(config, session, request, onControl);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0].bytes, (Bytes{0, 5, 0, 6, 0, 0, 0, 0, 0, 2, 0, 0}));
}

// The accept payload is three words, flags, width and height, and then the name with its
// terminating zero. For this phone that is 6 bytes plus the 5 of "Desk", hence the length 11. The
// unequal bytes in 0x0102 and 0x0304 would expose swapped byte order.
TEST(PhoneSimWire, ConnectIsAcceptedWithDisplayAndNameThenChallenged) {
    sim::SimConfig config = phone();
    config.flags = 2;
    config.width = 0x0102;
    config.height = 0x0304;
    sim::SimSession session;
    sim::Outcome out = feed(config, session, clientFrame(20, 2, {}), onSharing);
    EXPECT_EQ(out.line, "connect");
    ASSERT_EQ(out.replies.size(), 2u);
    EXPECT_TRUE(out.replies[0].toSharingSocket);
    EXPECT_EQ(out.replies[0].bytes,
              (Bytes{0, 20, 0, 21, 0, 0, 0, 11, 0, 3, 0, 0, 0, 2, 1, 2, 3, 4, 'D', 'e', 's', 'k', 0}));
    Bytes challenge = out.replies[1].bytes;
    // 12 header bytes, then 32 challenge characters and a terminating zero.
    ASSERT_EQ(challenge.size(), 12u + 33u);
    EXPECT_EQ(challenge[9], 4);
    EXPECT_EQ(std::string(challenge.begin() + 12, challenge.end() - 1), fixedChallenge(32));
    EXPECT_EQ(challenge.back(), 0);

    // The switches add up: without a challenge the accept still goes out, and with noConnectReply
    // set as well nothing does.
    config.neverChallenge = true;
    EXPECT_EQ(feed(config, session, clientFrame(20, 2, {}), onSharing).replies.size(), 1u);
    config.noConnectReply = true;
    EXPECT_EQ(feed(config, session, clientFrame(20, 2, {}), onSharing).replies.size(), 0u);
}

// Copies exactly 32 characters without a terminator, so hex must point to at least that many.
Bytes loginFrame(const char* hex) { return clientFrame(20, 5, Bytes(hex, hex + 32)); }

TEST(PhoneSimWire, LoginDigestIsCheckedOverTheBytesTheClientHolds) {
    // Known answers: md5hex(md5hex(password) + 32 challenge bytes), computed outside this program.
    const unsigned char zeros[32] = {};
    EXPECT_EQ(sim::expectedLoginResponse("", zeros), "f62c138e1628c2b57d3633dcd3fe8490");

    sim::SimConfig config = phone();
    sim::SimSession session;
    // The connect has to come first, because it is what gives the session a challenge to check the
    // login against.
    feed(config, session, clientFrame(20, 2, {}), onSharing);
    sim::Outcome out = feed(config, session, loginFrame("b166c3d4fda5a879efd56346ce2845f7"), onSharing);
    EXPECT_EQ(out.line, "login ok");
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0].bytes, (Bytes{0, 20, 0, 21, 0, 0, 0, 0, 0, 6, 0, 0}));

    // A 10-character challenge replaces only the first 10 of the 32 bytes the client holds.
    config.challengeLength = 10;
    // No service start comes between the two connects, so the tail of the first challenge
    // survives. The client now holds abcdefghijKLMNOPQRSTUVWXYZ012345, and the digest below is
    // taken over those 32 bytes.
    feed(config, session, clientFrame(20, 2, {}), onSharing, shortChallenge);
    EXPECT_EQ(feed(config, session, loginFrame("40204c2cdfa995028b3dc851c9fe4658"), onSharing).line, "login ok");

    // The digest that was right for the first challenge no longer fits the changed bytes. Byte 9
    // of the reply is the low byte of its type, 7 for denied against 6 for accepted.
    out = feed(config, session, loginFrame("b166c3d4fda5a879efd56346ce2845f7"), onSharing);
    EXPECT_EQ(out.line, "login denied (wrong digest)");
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0].bytes[9], 7);

    // The digest is the correct one again, so only the switch can cause this denial, and the line
    // gives no reason in brackets.
    config.denyLogin = true;
    EXPECT_EQ(feed(config, session, loginFrame("40204c2cdfa995028b3dc851c9fe4658"), onSharing).line, "login denied");
}

// Each call a new challenge, so that two clients are sent different ones.
std::string countingChallenge(std::size_t length) {
    // Only the first character changes, running from a to z and then starting over, so 26 calls in
    // a row give different texts.
    static int calls = 0;
    std::string text = fixedChallenge(length);
    text[0] = static_cast<char>('a' + calls++ % 26);
    return text;
}

// Two clients with different addresses share one session. Client 0 answers after client 1 has been
// challenged, so a simulator that remembered just the latest challenge would deny client 0.
TEST(PhoneSimWire, EveryClientIsCheckedOverTheChallengeItWasSent) {
    sim::SimConfig config = phone();
    config.challengeLength = 10;
    const Bytes serviceStart = clientFrame(5, 3, {0, 6, 0x12, 0x34, 0x56, 0x78, 0, 10, 0, 1});
    sim::Arrival clients[2] = {onSharing, onSharing};
    clients[1].address = 0x0A4D0009;
    sim::SimSession session;
    // Both connect before either answers, as two clients beside each other do.
    Bytes challenges[2];
    for (int i : {0, 1}) {
        // The service start goes to the control socket from the same address and port as the
        // connect, which is how the simulator can tie the two together.
        sim::Arrival control = clients[i];
        control.onSharingSocket = false;
        feed(config, session, serviceStart, control);
        sim::Outcome out = feed(config, session, clientFrame(20, 2, {}), clients[i], countingChallenge);
        ASSERT_EQ(out.replies.size(), 2u);
        // Cuts off the 12-byte header and the terminating zero, leaving the 10 challenge
        // characters.
        challenges[i] = Bytes(out.replies[1].bytes.begin() + 12, out.replies[1].bytes.end() - 1);
    }
    ASSERT_NE(challenges[0], challenges[1]);
    for (int i : {0, 1}) {
        // What the client holds: the challenge's bytes, zeros after them.
        unsigned char held[32] = {};
        std::memcpy(held, challenges[i].data(), challenges[i].size());
        const std::string answer = sim::expectedLoginResponse(config.password, held);
        EXPECT_EQ(feed(config, session, loginFrame(answer.c_str()), clients[i]).line, "login ok") << "client " << i;
    }
    // A client that starts again (a new process at the same address and port) holds zeros again.
    const sim::Arrival first = clients[0];
    sim::Arrival control = first;
    control.onSharingSocket = false;
    // A full 32-byte challenge first overwrites all the held bytes, so that leftovers would show.
    // The service start must clear them: after the 5-character challenge the client holds ABCDE
    // and 27 zeros. If bytes 5 to 31 survived, the digest would differ and the login would be
    // denied.
    config.challengeLength = 32;
    feed(config, session, clientFrame(20, 2, {}), first);
    config.challengeLength = 5;
    feed(config, session, serviceStart, control);
    feed(config, session, clientFrame(20, 2, {}), first);
    unsigned char held[32] = {};
    std::memcpy(held, fixedChallenge(5).data(), 5);
    EXPECT_EQ(feed(config, session, loginFrame(sim::expectedLoginResponse(config.password, held).c_str()), first).line,
              "login ok");
}

// Packs a stream event the way a client sends it: the word in bytes 0 and 1, two zero bytes, then
// the value in bytes 4 to 7, all high byte first.
Bytes loadFrame(std::uint64_t index) {
    const load::Event e = load::event(index);
    return clientFrame(20, static_cast<unsigned>(e.code),
                       {static_cast<unsigned char>(e.word >> 8), static_cast<unsigned char>(e.word), 0, 0,
                        static_cast<unsigned char>(e.value >> 24), static_cast<unsigned char>(e.value >> 16),
                        static_cast<unsigned char>(e.value >> 8), static_cast<unsigned char>(e.value)});
}

// The received total counts repeats too, but only the first irregularity is kept. In 0 1 2 3 3 4 5
// 5 the second 3 is named and the second 5 is not. In 0 1 2 6 3 4 5 the gap 3..5 stays on record
// even though those events arrive later.
TEST(PhoneSimWire, TheLoadCountNamesTheFirstGapOrRepeat) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> order;
        const char* summary;
    } cases[] = {
        {"whole", {0, 1, 2, 3, 4, 5, 6, 7, 8}, "load: received 9 events; first gap or repeat: none"},
        {"a move lost", {0, 1, 3, 4, 5}, "load: received 5 events; first gap or repeat: gap: events 2..2 missing, "
                                         "event 3 came next"},
        {"a character lost", {0, 1, 2, 3, 5, 6, 7, 8, 9},
         "load: received 9 events; first gap or repeat: gap: events 4..4 missing, event 5 came next"},
        {"a press twice", {0, 1, 2, 3, 3, 4, 5, 5},
         "load: received 8 events; first gap or repeat: repeat: event 3 again after event 3"},
        {"a move early", {0, 1, 2, 6, 3, 4, 5},
         "load: received 7 events; first gap or repeat: gap: events 3..5 missing, event 6 came next"},
    };
    sim::SimConfig config = phone();
    config.countEvents = true;
    for (const Case& c : cases) {
        sim::SimSession session;
        // Marks the client as logged in without a login exchange. The key is the address shifted
        // above the 16-bit port; the address is widened to 64 bits first, or the shift would lose
        // its upper half.
        session.clients[std::uint64_t(onSharing.address) << 16 | onSharing.port].loggedIn = true;
        for (std::uint64_t index : c.order) {
            // While events are counted they produce no line of their own; the summary is the only
            // output.
            sim::Outcome out = feed(config, session, loadFrame(index), onSharing);
            EXPECT_EQ(out.line, "") << c.what;
        }
        EXPECT_EQ(sim::loadSummary(session.load), c.summary) << c.what;
    }
    // A keep-alive still has its line; it is not an event of the stream.
    sim::SimSession session;
    session.clients[std::uint64_t(onSharing.address) << 16 | onSharing.port].loggedIn = true;
    EXPECT_EQ(feed(config, session, clientFrame(20, 1, Bytes(8, 0)), onSharing).line, "keepalive");
    EXPECT_EQ(session.load.received, 0u);
}

// The first word holds the key, character or buttons. For pointer events y is in bytes 4 and 5 and
// x in bytes 6 and 7, both signed: 0xFFFD reads as -3 and 0xFFFE as -2. For characters the last
// byte holds the flags, and unprintable characters are shown as escapes.
TEST(PhoneSimWire, EventsReadAsAPersonWouldSayThem) {
    sim::SimConfig config = phone();
    sim::SimSession session;
    session.clients[std::uint64_t(onSharing.address) << 16 | onSharing.port].loggedIn = true;
    struct Case {
        unsigned type;
        Bytes payload;
        const char* line;
    } cases[] = {
        {1, {0, 0, 0, 0, 0, 0, 0, 0}, "keepalive"},
        {256, {0, 0x2E, 0, 0, 0, 0, 0, 0}, "key 0x2e"},
        {258, {0, 'x', 0, 0, 0, 0, 0, 0}, "char 'x' 0x78 flags 0x00"},
        {258, {0, 0x0D, 0, 0, 0, 0, 0, 0x43}, "char '\\r' 0x0d flags 0x43"},
        {258, {0, 0xE9, 0, 0, 0, 0, 0, 0}, "char '\\xe9' 0xe9 flags 0x00"},
        {512, {0, 0, 0, 0, 0, 7, 0, 5}, "move x=5 y=7 buttons 0x0000"},
        {512, {0, 0x14, 0, 0, 0xFF, 0xFE, 0xFF, 0xFD}, "move x=-3 y=-2 buttons 0x0014"},
        {513, {0, 1, 0, 0, 0, 1, 0, 2}, "down x=2 y=1 buttons 0x0001"},
        {514, {0, 0, 0, 0, 0, 1, 0, 2}, "up x=2 y=1 buttons 0x0000"},
        {515, {0, 1, 0, 0, 0, 1, 0, 2}, "double x=2 y=1 buttons 0x0001"},
    };
    for (const Case& c : cases) {
        sim::Outcome out = feed(config, session, clientFrame(20, c.type, c.payload), onSharing);
        EXPECT_EQ(out.line, c.line) << "type " << c.type;
        EXPECT_TRUE(out.replies.empty());
    }
    // The same address with another port is another client, so the login does not carry over. The
    // event is still reported, with a note.
    sim::Arrival stranger = onSharing;
    stranger.port = 5101;
    EXPECT_EQ(feed(config, session, clientFrame(20, 256, {0, 0x25, 0, 0, 0, 0, 0, 0}), stranger).line,
              "key 0x25 (not logged in)");
}

TEST(PhoneSimWire, LayoutFaultsAreReportedNotAnswered) {
    sim::SimConfig config = phone();
    sim::SimSession session;
    // A valid frame that several cases copy and damage in one place. Its payload ends at byte 56,
    // so setting byte 171 breaks only the rule that the rest is zero.
    Bytes search = clientFrame(5, 4, searchPayload(1, "", "4930123456"));
    struct Case {
        const char* what;
        Bytes frame;
        sim::Arrival from;
        const char* line;
    } cases[] = {
        {"short", Bytes(search.begin(), search.end() - 1), onControl, "bad frame: length 171, not 172"},
        {"marker", [&] { Bytes d = search; d[3] = 6; return d; }(), onControl,
         "bad frame: marker word 0x0006, not 0x0043"},
        {"peer", [&] { Bytes d = search; d[5] = 21; return d; }(), onControl,
         "bad frame: peer word 0x0015, not 0x0006"},
        {"tail", [&] { Bytes d = search; d[171] = 1; return d; }(), onControl,
         "bad frame: bytes after the payload are not zero"},
        {"length", clientFrame(20, 1, {0, 0, 0, 0}), onSharing,
         "bad frame: type 1 with payload length 4, not 8"},
        {"port", clientFrame(20, 2, {}), onControl, "bad frame: sharing frame on the control port"},
        {"type", clientFrame(20, 9, {}), onSharing, "bad frame: unknown sharing type 9"},
        {"both ids", clientFrame(5, 4, searchPayload(1, "00:11:22:33:44:55", "4930123456")), onControl,
         "bad frame: search by number with a MAC field"},
        {"uppercase hex", loginFrame("B166C3D4FDA5A879EFD56346CE2845F7"), onSharing,
         "bad frame: login response is not 32 lowercase hex digits"},
    };
    // Nobody is logged in here, yet the lines carry no note about it: the layout fault is what
    // gets reported. A faulty frame must also draw no reply.
    for (const Case& c : cases) {
        sim::Outcome out = feed(config, session, c.frame, c.from);
        EXPECT_EQ(out.line, c.line) << c.what;
        EXPECT_TRUE(out.replies.empty()) << c.what;
    }
}

}  // namespace
