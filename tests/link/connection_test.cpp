// The connection sequence on virtual time against a scripted phone: attempt
// counts and spacing, replies before a phase starts, replies at the very tick
// a wait runs out, login challenges and the verdict budget, failures.
// Every test here starts the receiver thread: one process per test.
#include "link/connection.h"

#include "digest/md5.h"
#include "link/endpoint.h"
#include "link/forwarding.h"
#include "link/receiver.h"
#include "link/trace.h"
#include "tests/link/link_test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

// A phone played by the scripted socket's responder: it answers each request
// `delay` ticks after it was sent (never in the same tick, as a real phone).
struct PhoneScript {
    // Used both ways: requests count only when sent to this address, and the phone's replies carry
    // it as their source. A test that moves the phone therefore changes only this field and the
    // client's configuration.
    std::uint32_t address = PhoneIp;
    std::uint32_t via = ScriptedInterfaceIndex;  // the interface its replies arrive on
    // Counted from the tick of the request being answered, so it also decides which of several
    // resent requests gets its answer first.
    std::uint64_t delay = 1;
    bool answerSearch = true;
    // Start answers with the sharing port, Refuse with ServiceRefused; Silent matches neither
    // branch in play(), so the request is recorded but gets no reply.
    enum { Start, Refuse, Silent } service = Start;
    bool answerConnect = true;
    // Goes into byte 1 of the ConnectAccepted payload; with both low bits set the client ends with
    // keyboardShared and mouseShared at 1.
    std::uint8_t connectFlags = 0x03;
    // Challenges follow the ConnectAccepted three ticks apart, and the verdict waits until this
    // many responses have come. With 0 and verdict Accept, LoginAccepted is sent without any
    // response.
    int challenges = 1;
    std::string challenge = "0123456789abcdef0123456789abcdef";
    // Accept still needs a right response: a wrong digest is answered with LoginDenied. Never
    // leaves the client waiting until its login budget runs out.
    enum { Accept, Deny, Never } verdict = Accept;
    // The phone's own copy, apart from the client's config.password. The fixture gives the client
    // the same text, so a login succeeds unless a test changes one of the two.
    std::string password = "secret";
    // Armed only when a LoginResponse is seen, by which time the receiver is already running, so
    // the failure hits the thread started after the login.
    bool failThreadStartAfterResponse = false;
    std::function<void(const SentDatagram&)> onSend;  // runs first, for each request
    int responsesSeen = 0;
    // Tells about the latest response only; an earlier wrong one is forgotten once a right one
    // follows.
    bool lastResponseRight = false;
};

// Gives the digest as hex text. The buffer has no terminator, so the string is built with an
// explicit length.
std::string hexDigest(const void* bytes, std::size_t length) {
    std::uint8_t digest[Md5DigestSize];
    md5Digest(bytes, length, digest);
    char hex[Md5HexSize];
    toHex(digest, hex);
    return std::string(hex, Md5HexSize);
}

// toHex(md5(toHex(md5(password)) + the 32 challenge bytes)), computed here on its own.
std::string expectedResponse(const std::string& password, const Bytes& challenge32) {
    Bytes m;
    // The inner digest enters the outer one as its hex text, not as raw digest bytes; hashing the
    // raw bytes would give a different response.
    const std::string h1 = hexDigest(password.data(), password.size());
    m.insert(m.end(), h1.begin(), h1.end());
    m.insert(m.end(), challenge32.begin(), challenge32.end());
    return hexDigest(m.data(), m.size());
}

// The client digests the whole challenge field, not just the text, so a shorter challenge is
// padded with zeros here. "abc" becomes 3 letters followed by zeros up to ChallengeSize.
Bytes challengeField(const std::string& text) {
    Bytes c(text.begin(), text.end());
    c.resize(ChallengeSize, 0);
    return c;
}

// The payload starts at byte 12 and the response is 32 hex characters, hence bytes 12 to 43. The
// datagram must hold at least 44 bytes.
std::string responseText(const SentDatagram& d) { return std::string(d.bytes.begin() + 12, d.bytes.begin() + 44); }

// Installs the script as the responder that runs on every send. The lambda holds its own
// shared_ptr, so the script lives as long as the responder, and since the fields are read afresh
// at each send, a test may change them after this call or even while the sequence runs.
void play(const std::shared_ptr<PhoneScript>& phone) {
    scriptedNetSetResponder([phone](const SentDatagram& d) {
        PhoneScript& p = *phone;
        // Hides the support library's inject() inside this lambda, so that every reply of the
        // phone arrives on the interface named by `via`.
        const auto inject = [&p](const Bytes& datagram, std::uint32_t source, std::uint64_t due) {
            scriptedNetInjectVia(datagram.data(), datagram.size(), source, due, p.via, ScriptedLocalAddress);
        };
        // It comes before the reply is chosen, so what the hook changes already applies to this
        // request, and what it injects is queued ahead of the phone's own answer.
        if (p.onSend) p.onSend(d);
        // With the default delay of 1 a full login runs: search at 0, service start at 1, connect
        // at 2, ConnectAccepted at 3, challenge and response at 4, LoginAccepted at 5.
        const std::uint64_t at = d.tick + p.delay;
        const int type = frameType(d);
        // Type numbers are read together with the family code in byte 1: 5 marks a control
        // datagram, and whatever is not 5 is taken as sharing.
        const bool control = d.bytes[1] == 5;
        // Address and port are part of the match. A request sent to the wrong place gets no
        // answer, so a wrong destination shows up as a failed phase.
        if (control && type == SearchRequest && d.address == LimitedBroadcast && d.port == 5100) {
            if (p.answerSearch) inject(reply(Family::Control, SearchReply), p.address, at);
        } else if (control && type == ServiceStartRequest && d.address == p.address && d.port == 5100) {
            // The payload is the sharing port, big-endian: 0x13EE is 5102, which the connect and
            // login branches below expect as the destination port.
            if (p.service == PhoneScript::Start)
                inject(reply(Family::Control, ServiceStarted, {0x13, 0xEE}), p.address, at);
            if (p.service == PhoneScript::Refuse) inject(reply(Family::Control, ServiceRefused), p.address, at);
        } else if (!control && type == ConnectRequest && d.address == p.address && d.port == PhoneSharingPort) {
            if (!p.answerConnect) return;
            inject(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(p.connectFlags, 240, 64, "Desk 1")),
                   p.address, at);
            // The first challenge comes one tick after the ConnectAccepted and the others 3 ticks
            // apart, so each falls into a pass of its own. For a connect request sent at tick 2
            // with delay 1 they are due at 4, 7, 10.
            for (int i = 0; i < p.challenges; ++i)
                inject(reply(Family::Sharing, LoginChallenge, textBytes(p.challenge.c_str())), p.address,
                       at + 1 + 3 * static_cast<std::uint64_t>(i));
            if (p.challenges == 0 && p.verdict == PhoneScript::Accept)
                inject(reply(Family::Sharing, LoginAccepted), p.address, at + 1);
        } else if (!control && type == LoginResponse && d.address == p.address && d.port == PhoneSharingPort) {
            ++p.responsesSeen;
            // Set during the send itself, before the reply is queued, so it is in place by the
            // time the client can see the verdict and start its next thread.
            if (p.failThreadStartAfterResponse) virtualClockFailNextThreadStart();
            // Checked against the phone's password, with the digest worked out by
            // expectedResponse() rather than taken from the client's login code.
            p.lastResponseRight = responseText(d) == expectedResponse(p.password, challengeField(p.challenge));
            // Counts this response first, so with two challenges the first response gets no
            // verdict and the second does.
            if (p.responsesSeen < p.challenges || p.verdict == PhoneScript::Never) return;
            const bool accept = p.verdict == PhoneScript::Accept && p.lastResponseRight;
            inject(reply(Family::Sharing, accept ? LoginAccepted : LoginDenied), p.address, at);
        }
    });
}

// Fixture for the whole sequence and for single phases. Its configuration and the default
// PhoneScript fit together, so connectToPhone() succeeds once play(phone) is called; each test
// then changes the one thing it is about.
class ConnectionTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        ClientState& s = clientState();
        // Method "1" searches by e164, "2" by mac and "3" uses ipText without a search. Both
        // identifiers are filled in, so a test can switch between the two searches by changing the
        // method alone.
        setConfigText(s.config.searchMethod, SearchMethodCapacity, "1");
        setConfigText(s.config.e164, E164Capacity, "42");
        setConfigText(s.config.mac, MacCapacity, "00:11:22:33:44:55");
        setConfigText(s.config.password, PasswordCapacity, "secret");
    }
    // Shared with the responder that play() installs, which lets tests read the counters
    // afterwards and alter the script while it runs.
    std::shared_ptr<PhoneScript> phone = std::make_shared<PhoneScript>();

    // For phase-level tests: the state a successful earlier phase leaves.
    void startReceiverOnly() {
        // The receiver reads from the endpoint, so the endpoint is opened first. The ASSERT macros
        // need a function returning void, which is why this helper reports nothing to its caller.
        ASSERT_TRUE(openEndpoint());
        ASSERT_TRUE(startReceiver());
        // Lets the receiver thread catch up without moving virtual time: phase tests that call
        // this still begin at tick 0.
        virtualSettle();
    }
    // Lists the send ticks of one request type in the order sent, so one comparison checks both
    // the number of attempts and their spacing.
    std::vector<std::uint64_t> ticksOf(int type) {
        std::vector<std::uint64_t> t;
        for (auto& d : sentOfType(type)) t.push_back(d.tick);
        return t;
    }
};

using Ticks = std::vector<std::uint64_t>;

// ---- The whole sequence ----------------------------------------------------------------

TEST_F(ConnectionTest, FindsThePhoneByE164AndLogsIn) {
    REQUIRE_OWN_PROCESS();
    play(phone);
    ASSERT_TRUE(connectToPhone()) << errorText(clientState().error);
    const ClientState& s = clientState();
    const auto searches = sentOfType(SearchRequest);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].bytes[13], 1);  // method 1
    // The number lies as zero-terminated text from byte 32, behind the method in byte 13 and the
    // MAC text in bytes 14 to 31.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&searches[0].bytes[32])), "42");
    EXPECT_EQ(s.link.phoneAddress, PhoneIp);
    // This port was not configured; it can only have come from the ServiceStarted payload.
    EXPECT_EQ(s.link.sharingPort, PhoneSharingPort);
    EXPECT_EQ(s.link.displayWidth, 240);
    EXPECT_EQ(s.link.displayHeight, 64);
    EXPECT_EQ(s.link.keyboardShared, 1);
    EXPECT_EQ(s.link.mouseShared, 1);
    // The line is built from the phone's name, a space and the identifier the search method used,
    // here the e164 number.
    EXPECT_EQ(readText(s.link.displayLine), "Desk 1 42");
    EXPECT_EQ(s.link.loginState, LoginState::Accepted);
    EXPECT_EQ(phone->responsesSeen, 1);
    EXPECT_TRUE(phone->lastResponseRight);
    // The receiver serves only the sequence and has ended by the time connectToPhone() returns,
    // while the keep-alive thread goes on.
    EXPECT_EQ(s.link.receiverRunning, 0);
    EXPECT_EQ(s.link.keepAliveRunning, 1);
    EXPECT_EQ(s.error, NoError);
    // Requests in order, each one tick after the reply that let it go.
    EXPECT_EQ(ticksOf(SearchRequest), Ticks({0}));
    EXPECT_EQ(ticksOf(ServiceStartRequest), Ticks({1}));
    EXPECT_EQ(sentOfType(ServiceStartRequest)[0].address, PhoneIp);
    EXPECT_EQ(ticksOf(ConnectRequest), Ticks({2}));
    EXPECT_EQ(ticksOf(LoginResponse), Ticks({4}));
}

TEST_F(ConnectionTest, FindsThePhoneByMac) {
    REQUIRE_OWN_PROCESS();
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "2");
    play(phone);
    ASSERT_TRUE(connectToPhone());
    const auto searches = sentOfType(SearchRequest);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].bytes[13], 2);
    // These 18 bytes are the 17 characters of the MAC text and its terminator, so the comparison
    // covers the terminator as well.
    EXPECT_EQ(Bytes(searches[0].bytes.begin() + 14, searches[0].bytes.begin() + 32),
              textBytes("00:11:22:33:44:55"));
    EXPECT_EQ(readText(clientState().link.displayLine), "Desk 1 00:11:22:33:44:55");
}

TEST_F(ConnectionTest, ConfiguredAddressSendsNoSearch) {
    REQUIRE_OWN_PROCESS();
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "3");
    setConfigText(clientState().config.ipText, IpTextCapacity, "10.0.0.7");
    phone->address = ip(10, 0, 0, 7);
    play(phone);
    ASSERT_TRUE(connectToPhone());
    EXPECT_TRUE(sentOfType(SearchRequest).empty());
    const auto starts = sentOfType(ServiceStartRequest);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].address, ip(10, 0, 0, 7));
    EXPECT_EQ(starts[0].port, 5100);
    // With no discovery phase, the service start is the first request and goes out without any
    // wait.
    EXPECT_EQ(starts[0].tick, 0u);
    EXPECT_EQ(readText(clientState().link.displayLine), "Desk 1 10.0.0.7");
}

TEST_F(ConnectionTest, InvalidConfiguredAddressFailsBeforeOpening) {
    const int threadsBefore = virtualLiveThreads();
    // One text for each way to be wrong: nothing at all, too few parts, and a part above 255.
    for (const char* text : {"", "1.2.3", "256.1.1.1"}) {
        // Each round needs a fresh state, or the error code left by the round before would satisfy
        // the check below.
        resetClientStateForTest();
        scriptedNetReset();
        setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "3");
        setConfigText(clientState().config.ipText, IpTextCapacity, text);
        EXPECT_FALSE(connectToPhone()) << text;
        EXPECT_EQ(clientState().error, InvalidConfiguration) << text;
        // The address is checked before anything is opened, so neither a socket nor a thread is
        // left to clean up.
        EXPECT_FALSE(scriptedNetSocket().created);
        EXPECT_EQ(virtualLiveThreads(), threadsBefore);
    }
}

TEST_F(ConnectionTest, OpeningFailureEndsTheSequence) {
    // Compared with a count taken at the start, so the check asks only that this call leaves no
    // thread behind.
    const int threadsBefore = virtualLiveThreads();
    scriptedNetFailOpen(ScriptedOpenFailure::Bind);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, BindFailure);
    EXPECT_EQ(virtualLiveThreads(), threadsBefore);
    EXPECT_TRUE(scriptedNetSent().empty());
}

TEST_F(ConnectionTest, ReceiverNotStartedIsThreadFailure) {
    // The receiver is the first thread the sequence starts, so this one failure hits it; no
    // request may go out while nobody listens for the answer.
    virtualClockFailNextThreadStart();
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, ThreadFailure);
    EXPECT_TRUE(scriptedNetSent().empty());
}

TEST_F(ConnectionTest, NoSearchMethodIsInvalidConfigurationAndSendsNothing) {
    REQUIRE_OWN_PROCESS();
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "");
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, InvalidConfiguration);
    EXPECT_TRUE(scriptedNetSent().empty());
    // Unlike a malformed address, a missing method is found after the receiver has started, so
    // this path has to stop the thread again.
    EXPECT_EQ(clientState().link.receiverRunning, 0);
    EXPECT_EQ(virtualNow(), 0u);
}

TEST_F(ConnectionTest, KeepAliveNotStartedIsThreadFailure) {
    REQUIRE_OWN_PROCESS();
    phone->failThreadStartAfterResponse = true;  // the next thread start is the keep-alive's
    play(phone);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, ThreadFailure);
    // The failure comes after a completed login: the phone has accepted, yet the call still
    // reports failure, and the receiver is stopped as on the other paths.
    EXPECT_EQ(clientState().link.loginState, LoginState::Accepted);
    EXPECT_EQ(clientState().link.receiverRunning, 0);
}

// ---- Discovery -------------------------------------------------------------------------------

TEST_F(ConnectionTest, NoPhoneMeansFiveSearchesTwoSecondsApartThenFailure) {
    REQUIRE_OWN_PROCESS();
    phone->answerSearch = false;
    play(phone);
    EXPECT_FALSE(connectToPhone());
    // A tick is a tenth of a second, so the 2 second wait is 20 ticks.
    EXPECT_EQ(ticksOf(SearchRequest), Ticks({0, 20, 40, 60, 80}));
    EXPECT_EQ(virtualNow(), 80u);  // right after the fifth, without waiting for its answer
    EXPECT_EQ(clientState().error, PhoneNotFound);
    EXPECT_STREQ(errorText(clientState().error), "Unable to Find Required IP Phone");
    EXPECT_TRUE(sentOfType(ServiceStartRequest).empty());
    EXPECT_EQ(clientState().link.receiverRunning, 0);
    // Running out of attempts is reported through the error code alone; the phase state stays as
    // the last search left it.
    EXPECT_EQ(clientState().link.discoveryState, PhaseState::Waiting);
}

TEST_F(ConnectionTest, AnswerAtTheTickTheWaitRunsOutIsTaken) {
    REQUIRE_OWN_PROCESS();
    // The scripted phone is kept silent so that the injected reply is the only one, due exactly
    // when the first wait of 20 ticks ends.
    phone->answerSearch = false;
    play(phone);
    inject(reply(Family::Control, SearchReply), PhoneIp, 20);  // the receiver applies it before the poll
    startReceiverOnly();
    EXPECT_TRUE(runDiscovery());
    // A second search at tick 20 would mean the client resent before looking at the state the
    // receiver had just set.
    EXPECT_EQ(ticksOf(SearchRequest), Ticks({0}));
    EXPECT_EQ(virtualNow(), 20u);
}

TEST_F(ConnectionTest, AnswerJustAfterAResendIsTaken) {
    REQUIRE_OWN_PROCESS();
    phone->answerSearch = false;
    play(phone);
    // One tick after the second search at 20. The reply counts although it may answer the first
    // search: sending again does not discard answers.
    inject(reply(Family::Control, SearchReply), PhoneIp, 21);
    startReceiverOnly();
    EXPECT_TRUE(runDiscovery());
    EXPECT_EQ(ticksOf(SearchRequest), Ticks({0, 20}));
    EXPECT_EQ(virtualNow(), 21u);
}

TEST_F(ConnectionTest, ReplyAppliedDuringTheSendIsNeverOverwritten) {
    // The reply lands right after the 1 -> 2 compare-and-set, before the
    // first sleep (as a receiver racing the send would store it).
    REQUIRE_OWN_PROCESS();
    // Calls applyReply() from inside the send, bypassing the receive queue, because a queued reply
    // could not land between the state change and the return of the send.
    scriptedNetSetResponder([](const SentDatagram& d) {
        if (frameType(d) == SearchRequest) {
            Bytes r = reply(Family::Control, SearchReply);
            applyReply(r.data(), r.size(), onLink(PhoneIp));
        }
    });
    startReceiverOnly();
    EXPECT_TRUE(runDiscovery());
    // If the client set the state to Waiting after sending instead of before, Done would be lost
    // here and a second search would follow.
    EXPECT_EQ(clientState().link.discoveryState, PhaseState::Done);
    EXPECT_EQ(ticksOf(SearchRequest), Ticks({0}));
    EXPECT_EQ(virtualNow(), 1u);  // seen at the next pass
}

TEST_F(ConnectionTest, UnsentSearchEndsDiscoveryAtOnce) {
    REQUIRE_OWN_PROCESS();
    scriptedNetSetSendResult(-1);
    startReceiverOnly();
    EXPECT_FALSE(runDiscovery());
    // Discovery gives up on the first failed send and keeps SendError, whereas the service start
    // goes on through its attempts and reports its own code.
    EXPECT_EQ(clientState().error, SendError);
    EXPECT_EQ(virtualNow(), 0u);
}

TEST_F(ConnectionTest, NoAttemptsFailsAtOnce) {
    // Nothing here requires a process of its own, so the clock is compared with its value at the
    // start and not with 0.
    const std::uint64_t start = virtualNow();
    LinkState& l = clientState().link;
    // A negative count must act like zero: no request, no wait, and the same error code as when
    // the attempts run out.
    for (int n : {0, -1}) {
        l.discoveryAttempts = n;
        l.serviceAttempts = n;
        l.connectAttempts = n;
        EXPECT_FALSE(runDiscovery());
        // The phases run one after another on the same state, so each check also shows that a
        // phase replaces the code left by the one before.
        EXPECT_EQ(clientState().error, PhoneNotFound);
        EXPECT_FALSE(runServiceStart());
        EXPECT_EQ(clientState().error, ServiceStartFailed);
        EXPECT_FALSE(runSharingConnect());
        EXPECT_EQ(clientState().error, ServiceFailed);
    }
    EXPECT_TRUE(scriptedNetSent().empty());
    EXPECT_EQ(virtualNow(), start);
}

TEST_F(ConnectionTest, AttemptsAndWaitAreReadFromTheState) {
    REQUIRE_OWN_PROCESS();
    LinkState& l = clientState().link;
    l.discoveryAttempts = 2;
    // The wait is in seconds: 1 second is 10 ticks, so the two searches go out at 0 and 10, and
    // discovery ends right after the second.
    l.discoveryWait = 1;
    startReceiverOnly();
    EXPECT_FALSE(runDiscovery());
    EXPECT_EQ(ticksOf(SearchRequest), Ticks({0, 10}));
}

// ---- Service start and sharing connect ----------------------------------------------------------

TEST_F(ConnectionTest, SilentServiceMeansThreeRequestsTwoWaitsOfFourSeconds) {
    REQUIRE_OWN_PROCESS();
    phone->service = PhoneScript::Silent;
    play(phone);
    // Puts the 32-bit millisecond counter just below its limit, so that it wraps between the first
    // request and the second.
    virtualClockSetTickBase(0xFFFFFF00u);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(ticksOf(ServiceStartRequest), Ticks({1, 41, 81}));
    EXPECT_EQ(virtualNow(), 81u);
    EXPECT_EQ(clientState().error, ServiceStartFailed);
    // Each request carries the tick count of its own sending, big-endian (and wrapping).
    const auto starts = sentOfType(ServiceStartRequest);
    // Base plus 100 ms per tick, in 32-bit arithmetic. Tick 1 gives 0xFFFFFF64; tick 41 adds 4100
    // (0x1004) and wraps to 0x00000F04.
    const std::uint32_t expected[] = {0xFFFFFF00u + 100, 0xFFFFFF00u + 4100, 0xFFFFFF00u + 8100};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto& b = starts[i].bytes;
        // Each of the upper bytes is widened to an unsigned 32-bit value before the shift, because
        // a byte of 0x80 or more shifted by 24 would not fit a signed int.
        const std::uint32_t tick = std::uint32_t(b[14]) << 24 | std::uint32_t(b[15]) << 16 | std::uint32_t(b[16]) << 8 | b[17];
        EXPECT_EQ(tick, expected[i]) << i;
    }
}

TEST_F(ConnectionTest, RefusedServiceFailsAtTheNextPass) {
    REQUIRE_OWN_PROCESS();
    phone->service = PhoneScript::Refuse;
    // Search at 0, its answer and the service request at 5, the refusal at 10. A refusal ends the
    // phase at once: neither the rest of the 40-tick wait nor another attempt follows.
    phone->delay = 5;
    play(phone);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(ticksOf(ServiceStartRequest), Ticks({5}));
    EXPECT_EQ(virtualNow(), 10u);
    EXPECT_EQ(clientState().error, ServiceStartFailed);
    EXPECT_STREQ(errorText(clientState().error), "IP Phone Service Failed to Start");
    EXPECT_TRUE(sentOfType(ConnectRequest).empty());
}

TEST_F(ConnectionTest, ServiceStartedBeforeThePhaseSucceedsWithoutARequest) {
    REQUIRE_OWN_PROCESS();
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "3");
    setConfigText(clientState().config.ipText, IpTextCapacity, "10.0.0.7");
    // Stands in for discovery: it makes this address the phone's, without which the reply below
    // would be refused as coming from another host.
    havePhoneAt(ip(10, 0, 0, 7));
    inject(reply(Family::Control, ServiceStarted, {0x13, 0xEE}), ip(10, 0, 0, 7), 1);
    startReceiverOnly();
    // Moves past tick 1, when the reply is due, so the state is already Done when the phase
    // starts.
    virtualAdvance(2);
    virtualSettle();
    // The phase looks at the state before it sends, so a reply that came early is neither
    // overwritten nor asked for again.
    EXPECT_TRUE(runServiceStart());
    EXPECT_TRUE(sentOfType(ServiceStartRequest).empty());
    EXPECT_EQ(virtualNow(), 2u);
}

TEST_F(ConnectionTest, UnsentServiceRequestsAreWaitedForAndTheFailureCodeWins) {
    REQUIRE_OWN_PROCESS();
    havePhoneAt(PhoneIp);
    startReceiverOnly();
    // Set only after the receiver is running, so the sends of the phase itself are the ones that
    // fail.
    scriptedNetSetSendResult(-1);
    EXPECT_FALSE(runServiceStart());
    EXPECT_EQ(virtualNow(), 80u);  // waited like sent ones: 0, 40, 80
    EXPECT_EQ(clientState().error, ServiceStartFailed);
}

TEST_F(ConnectionTest, SilentConnectMeansThreeRequestsTwoWaitsOfFourSeconds) {
    REQUIRE_OWN_PROCESS();
    phone->answerConnect = false;
    play(phone);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(ticksOf(ConnectRequest), Ticks({2, 42, 82}));
    for (auto& d : sentOfType(ConnectRequest)) {
        EXPECT_EQ(d.address, PhoneIp);
        // The connect request goes to the port announced by ServiceStarted and not to 5100, where
        // the service start was sent.
        EXPECT_EQ(d.port, PhoneSharingPort);
    }
    EXPECT_EQ(virtualNow(), 82u);
    EXPECT_EQ(clientState().error, ServiceFailed);
    EXPECT_TRUE(sentOfType(LoginResponse).empty());
}

// ---- Login ---------------------------------------------------------------------------------------

// What the phone sends during the login, and when: a challenge text, or a
// verdict (LoginAccepted, LoginDenied).
struct PhoneSays {
    std::uint64_t tick;
    int type;
    // When set, the runner sends a LoginChallenge with this text; when null, it sends a bare reply
    // of `type`.
    const char* challenge = nullptr;
};

// A LoginResponse the client must send: when, and over which 32 challenge
// bytes (what the client holds then, not what the last challenge said).
struct ResponseOver {
    std::uint64_t tick;
    const char* challenge32;
};

struct LoginCase {
    // Also used as the test's name by the generator below, so it must be unique and made of
    // letters, digits and underscores only.
    const char* name;
    const char* password;
    // Given as a literal so that the expected response does not rest on the digest code for this
    // first step.
    const char* passwordHex;  // toHex(md5(password)), written out
    std::vector<PhoneSays> phone;
    LoginState stateAtStart;  // replies due at tick 0 are applied before the phase starts
    std::vector<ResponseOver> responses;
    bool accepted;
    // The virtual time at which runLogin() must return; an exact match catches a late return as
    // well as an early one.
    std::uint64_t endTick;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LoginCase& c) { return out << c.name; }

// Both challenges fill all 32 bytes, leaving no room for a terminator, and differ at every
// position, so a response over a mixture of the two would not match.
const char* const ChallengeA = "0123456789abcdef0123456789abcdef";
const char* const ChallengeB = "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvu";
const char* const Secret = "secret";
const char* const SecretHex = "5eb65d433a752f20d1da4eb86c784c8a";
const char* const EmptyHex = "d41d8cd98f00b204e9800998ecf8427e";  // MD5 of no bytes

// clang-format off
const LoginCase LoginCases[] = {
    {"OneChallengeIsAnsweredAndAccepted", Secret, SecretHex,
     {{3, LoginChallenge, ChallengeA}, {6, LoginAccepted}}, LoginState::Waiting,
     {{3, ChallengeA}}, true, 6},
    {"TwoChallengesInOnePassAreAnsweredOnceOverTheLater", Secret, SecretHex,
     {{3, LoginChallenge, ChallengeA}, {3, LoginChallenge, ChallengeB}, {9, LoginAccepted}}, LoginState::Waiting,
     {{3, ChallengeB}}, true, 9},
    // The second challenge replaces bytes 0-4 only.
    {"TwoChallengesInTwoPassesAreBothAnswered", Secret, SecretHex,
     {{3, LoginChallenge, ChallengeA}, {7, LoginChallenge, "short"}, {12, LoginAccepted}}, LoginState::Waiting,
     {{3, ChallengeA}, {7, "short56789abcdef0123456789abcdef"}}, true, 12},
    {"NoChallengeNorVerdictIsRejectedAfterTenSeconds", Secret, SecretHex,
     {}, LoginState::Waiting,
     {}, false, 100},
    // Answering does not restart the 100 ticks.
    {"TheBudgetCoversTheWholePhase", Secret, SecretHex,
     {{50, LoginChallenge, ChallengeA}}, LoginState::Waiting,
     {{50, ChallengeA}}, false, 100},
    {"ChallengeAtTheHundredthPassIsAnsweredThenRejected", Secret, SecretHex,
     {{100, LoginChallenge, ChallengeA}, {101, LoginAccepted}}, LoginState::Waiting,
     {{100, ChallengeA}}, false, 100},
    {"VerdictBeforeThePhaseDecidesItWithoutASleep", Secret, SecretHex,
     {{0, LoginAccepted}}, LoginState::Accepted,
     {}, true, 0},
    {"DenialBeforeThePhaseDecidesItWithoutASleep", Secret, SecretHex,
     {{0, LoginDenied}}, LoginState::Denied,
     {}, false, 0},
    {"ChallengeBeforeThePhaseIsAnsweredAfterTheFirstTick", Secret, SecretHex,
     {{0, LoginChallenge, ChallengeA}, {4, LoginAccepted}}, LoginState::Challenged,
     {{1, ChallengeA}}, true, 4},
    // The verdict is stored over the 8: no 8 -> 5, no response.
    {"ChallengeAndVerdictInOnePassNeedNoAnswer", Secret, SecretHex,
     {{3, LoginChallenge, ChallengeA}, {3, LoginAccepted}}, LoginState::Waiting,
     {}, true, 3},
    {"DeniedIsRejected", Secret, SecretHex,
     {{2, LoginChallenge, ChallengeA}, {4, LoginDenied}}, LoginState::Waiting,
     {{2, ChallengeA}}, false, 4},
    {"EmptyPasswordIsDigestedAsZeroBytes", "", EmptyHex,
     {{1, LoginChallenge, ChallengeA}, {2, LoginAccepted}}, LoginState::Waiting,
     {{1, ChallengeA}}, true, 2},
};
// clang-format on

class LoginTable : public ConnectionTest, public ::testing::WithParamInterface<LoginCase> {};

// Every case also checks that the password is wiped when the phase ends,
// however it ends.
TEST_P(LoginTable, Case) {
    REQUIRE_OWN_PROCESS();
    const LoginCase& c = GetParam();
    ClientState& s = clientState();
    // The address and the port below are what discovery and service start would have left; the
    // responses are sent there, and replies from other hosts do not count.
    havePhoneAt(PhoneIp);
    s.link.sharingPort = PhoneSharingPort;
    // Replaces the fixture's password, which the empty-password case needs.
    setConfigText(s.config.password, PasswordCapacity, c.password);
    startReceiverOnly();
    // All replies are queued before the phase begins, each with its own due tick, so the outcome
    // depends on virtual time alone.
    for (const PhoneSays& say : c.phone)
        inject(say.challenge ? reply(Family::Sharing, LoginChallenge, textBytes(say.challenge))
                             : reply(Family::Sharing, say.type),
               PhoneIp, say.tick);
    // Lets the receiver apply what is due at tick 0; stateAtStart checks that this happened before
    // runLogin() is entered.
    virtualSettle();
    EXPECT_EQ(s.link.loginState, c.stateAtStart);

    EXPECT_EQ(runLogin(), c.accepted);

    EXPECT_EQ(virtualNow(), c.endTick);
    if (c.accepted) {
        EXPECT_EQ(s.error, NoError);
    } else {
        EXPECT_EQ(s.error, LoginRejected);
        EXPECT_STREQ(errorText(s.error), "Login Rejected");
    }
    const auto responses = sentOfType(LoginResponse);
    // An ASSERT, since the loop below indexes both lists together and needs them equally long.
    ASSERT_EQ(responses.size(), c.responses.size());
    for (std::size_t i = 0; i < responses.size(); ++i) {
        EXPECT_EQ(responses[i].tick, c.responses[i].tick) << i;
        EXPECT_EQ(responses[i].address, PhoneIp) << i;
        EXPECT_EQ(responses[i].port, PhoneSharingPort) << i;
        EXPECT_EQ(responses[i].bytes[7], 32) << i;  // payload length, no terminator
        // Taken without a terminator: the digest runs over exactly the hex characters followed by
        // the challenge bytes, and one extra zero between them would change it.
        Bytes m = textBytes(c.passwordHex, false);
        const Bytes challenge = challengeField(c.responses[i].challenge32);
        m.insert(m.end(), challenge.begin(), challenge.end());
        EXPECT_EQ(responseText(responses[i]), hexDigest(m.data(), m.size())) << i;
    }
    const char* p = s.config.password;
    // Compares the full capacity and not just the first byte, so characters left behind a leading
    // zero would be noticed.
    EXPECT_EQ(Bytes(p, p + PasswordCapacity), Bytes(PasswordCapacity, 0));
}

// Each case becomes a test under its own name, so a single one can be picked by a filter and run
// in its own process.
INSTANTIATE_TEST_SUITE_P(Login, LoginTable, ::testing::ValuesIn(LoginCases),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, PasswordIsWipedWhenTheSequenceFails) {
    REQUIRE_OWN_PROCESS();
    // The sequence fails in discovery, before the login phase that normally uses and wipes the
    // password, so the wipe must also happen on this path.
    phone->answerSearch = false;
    play(phone);
    EXPECT_FALSE(connectToPhone());
    const char* p = clientState().config.password;
    EXPECT_EQ(Bytes(p, p + PasswordCapacity), Bytes(PasswordCapacity, 0));
}

TEST_F(ConnectionTest, WrongPasswordIsDenied) {
    REQUIRE_OWN_PROCESS();
    // Only the phone's copy changes. The client answers with "secret", the digests differ, and the
    // script turns its Accept into LoginDenied.
    phone->password = "other";
    play(phone);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, LoginRejected);
    EXPECT_EQ(phone->responsesSeen, 1);
    EXPECT_EQ(clientState().link.keepAliveRunning, 0);
}

// ---- Failures from the receiver during the sequence ----------------------------------------------

TEST_F(ConnectionTest, ReceiveErrorShowsItsBoxAndThePhaseCodeFollows) {
    REQUIRE_OWN_PROCESS();
    phone->answerSearch = false;
    play(phone);
    scriptedNetInjectError(5);
    EXPECT_FALSE(connectToPhone());
    const auto boxes = recordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, errorText(ReceiveFailure));
    // The box is raised on the receiver's own thread, so the sequence is not held up while it is
    // open.
    EXPECT_NE(boxes[0].thread, std::this_thread::get_id());
    EXPECT_EQ(clientState().error, PhoneNotFound);  // 6 replaced by the phase's own code
    // The broken receiver does not cut the sequence short: discovery still uses all its attempts
    // and then reports its own result.
    EXPECT_EQ(sentOfType(SearchRequest).size(), 5u);
}

TEST_F(ConnectionTest, MissingReceiveBufferIsReplacedByThePhaseCode) {
    REQUIRE_OWN_PROCESS();
    scriptedNetFailAllocation(true);
    play(phone);  // the phone answers, but nobody receives
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, PhoneNotFound);
    // A receiver without its buffer ends quietly; only an error from receiving itself is shown in
    // a box.
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_EQ(sentOfType(SearchRequest).size(), 5u);
}

TEST_F(ConnectionTest, ReplyFromAnotherHostDoesNotCount) {
    REQUIRE_OWN_PROCESS();
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "3");
    setConfigText(clientState().config.ipText, IpTextCapacity, "10.0.0.7");
    phone->address = ip(10, 0, 0, 7);
    // With the phone silent, the reply injected below from another host is the only
    // ServiceStarted, and it arrives while the phase is waiting for one.
    phone->service = PhoneScript::Silent;
    play(phone);
    inject(reply(Family::Control, ServiceStarted, {0x13, 0xEE}), OtherIp, 3);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, ServiceStartFailed);
    // A refused reply leaves no trace at all: besides the phase state, the port in its payload
    // must not be stored either.
    EXPECT_EQ(clientState().link.sharingPort, 0);
}

// "..." passes the identifier check as 0.0.0.0, and 0.0.0.0 is never the
// phone: even a sender at 0.0.0.0 that answers every request is not heard, and
// the user sees "IP Phone Service Failed to Start" after the service start's
// two 4-second waits.
TEST_F(ConnectionTest, ConfiguredDotsFindNothingEvenWithASenderAtZero) {
    REQUIRE_OWN_PROCESS();
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "3");
    setConfigText(clientState().config.ipText, IpTextCapacity, "...");
    phone->address = 0;
    play(phone);
    inject(reply(Family::Control, ServiceStarted, {0x13, 0xEE}), 0, 1);
    inject({}, 0, 2);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, ServiceStartFailed);
    const auto requests = sentOfType(ServiceStartRequest);
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_EQ(r.address, 0u);
    EXPECT_TRUE(sentOfType(ConnectRequest).empty());
    EXPECT_EQ(clientState().link.sharingPort, 0);
    EXPECT_EQ(virtualNow(), 80u);
}

// Broadcast is on for the search's own sends only: a sprayer's answer could
// never turn a later datagram into a broadcast.
TEST_F(ConnectionTest, BroadcastIsAllowedOnlyForTheSearchSends) {
    REQUIRE_OWN_PROCESS();
    // The answer to the search at 0 arrives at 25, after the second search at 20, so the
    // permission is seen to be given for a resend too.
    phone->delay = 25;  // after the first wait: two searches
    play(phone);
    ASSERT_TRUE(connectToPhone()) << errorText(clientState().error);
    EXPECT_EQ(sentOfType(SearchRequest).size(), 2u);
    // The type is checked together with the family code in byte 1, so a sharing datagram with an
    // equal type number is not taken for a search.
    for (const auto& d : scriptedNetSent())
        EXPECT_EQ(d.broadcastAllowed, frameType(d) == SearchRequest && d.bytes[1] == 5) << frameType(d);
    EXPECT_FALSE(scriptedNetSocket().broadcast);
}

// A SearchReply from a host behind a router (off the 192.168.0.0/24 link),
// every tick from the first, never beats the phone's, which comes later.
TEST_F(ConnectionTest, OffLinkSprayerLosesToThePhone) {
    REQUIRE_OWN_PROCESS();
    // The phone's answer comes at tick 3, after the others have already sent theirs at ticks 0, 1
    // and 2.
    phone->delay = 3;
    play(phone);
    for (std::uint64_t t = 0; t < 10; ++t) {
        // Three kinds of source that are no host of the link: one in the neighbouring subnet, the
        // loopback address, and the link's own broadcast address.
        inject(reply(Family::Control, SearchReply), ip(192, 168, 1, 50), t);
        inject(reply(Family::Control, SearchReply), ip(127, 0, 0, 1), t);
        inject(reply(Family::Control, SearchReply), ip(192, 168, 0, 255), t);
    }
    ASSERT_TRUE(connectToPhone()) << errorText(clientState().error);
    EXPECT_EQ(clientState().link.phoneAddress, PhoneIp);
    // Also shows that no datagram ever went to one of the sprayers: searches go to the limited
    // broadcast address, and the rest to the phone.
    for (const auto& d : scriptedNetSent())
        EXPECT_EQ(d.address, frameType(d) == SearchRequest ? LimitedBroadcast : PhoneIp) << frameType(d);
}

// A broadcast or multicast address given as the phone's: no reply from it is
// heard and the service-start requests to a broadcast address do not even go
// out; the user sees "IP Phone Service Failed to Start" after the service
// start's two 4-second waits, as with "...". One process per case (threads).
struct ConfiguredCase {
    const char* text;
    std::uint32_t address;
    // False for the two broadcast addresses, whose sends are refused because broadcast is off
    // outside the search. The multicast address does not need that permission, so its requests
    // leave and only the replies are refused.
    bool sendsGoOut;
};
std::ostream& operator<<(std::ostream& o, const ConfiguredCase& c) { return o << c.text; }

class ConfiguredBroadcast : public ConnectionTest, public ::testing::WithParamInterface<ConfiguredCase> {};

TEST_P(ConfiguredBroadcast, FindsNothing) {
    REQUIRE_OWN_PROCESS();
    const ConfiguredCase& c = GetParam();
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "3");
    setConfigText(clientState().config.ipText, IpTextCapacity, c.text);
    // The script answers at the configured address, so the failure comes from the client's refusal
    // and not from a missing phone.
    phone->address = c.address;
    play(phone);
    EXPECT_FALSE(connectToPhone());
    EXPECT_EQ(clientState().error, ServiceStartFailed);
    EXPECT_EQ(virtualNow(), 80u);
    EXPECT_EQ(sentOfType(ServiceStartRequest).size(), c.sendsGoOut ? 3u : 0u);
    // Attempts are counted whether or not they went out, which shows that a refused send still
    // uses up one of the three and its wait.
    EXPECT_EQ(scriptedNetAttempted().size(), 3u);
    EXPECT_EQ(clientState().link.sharingPort, 0);
}

// The cases are named by index because the dots of an address are not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Addresses, ConfiguredBroadcast,
                         ::testing::Values(ConfiguredCase{"192.168.0.255", ip(192, 168, 0, 255), false},
                                           ConfiguredCase{"255.255.255.255", 0xFFFFFFFFu, false},
                                           ConfiguredCase{"224.0.0.1", ip(224, 0, 0, 1), true}),
                         [](const auto& info) { return std::to_string(info.index); });

// Two links, the scripted one (1, 192.168.0.1/24) and a second (2,
// 10.0.0.1/24), and loopback (3). From the start a forger on a link the phone
// is not on sends as the phone's address every tick: a ConnectAccepted of its
// own, a LoginDenied and an empty datagram. None of them counts, whether the
// search found the phone or the IP method routes to it (to our own address:
// through loopback). One process per case (threads).
struct ForgerCase {
    const char* name;
    const char* method;
    const char* ipText;
    // The phone's address, the interface its replies arrive on, the local address the route lookup
    // returns, and the interface the forger sends on. The two interfaces differ in each case, as
    // that is the only thing that tells the senders apart.
    std::uint32_t phone, phoneVia, routeSource, forgerVia;
};
std::ostream& operator<<(std::ostream& o, const ForgerCase& c) { return o << c.name; }

// In the second case the route lookup points to link 1, while the phone answers on link 2 and the
// forger sits on link 1. It passes only if a found phone is pinned to the interface its
// SearchReply arrived on.
const ForgerCase ForgerCases[] = {
    {"Search", "1", "", PhoneIp, 1, ScriptedLocalAddress, 2},
    {"SearchAnsweredOnTheSecondLink", "1", "", ip(10, 0, 0, 7), 2, ScriptedLocalAddress, 1},
    {"ConfiguredAddress", "3", "10.0.0.7", ip(10, 0, 0, 7), 2, ip(10, 0, 0, 1), 1},
    {"ConfiguredOwnAddress", "3", "10.0.0.1", ip(10, 0, 0, 1), 3, ip(10, 0, 0, 1), 2},
};

class ForgerOnAnotherLink : public ConnectionTest, public ::testing::WithParamInterface<ForgerCase> {};

TEST_P(ForgerOnAnotherLink, IsNotThePhone) {
    REQUIRE_OWN_PROCESS();
    const ForgerCase& c = GetParam();
    scriptedNetSetInterfaces({{1, ScriptedLocalAddress, 0xFFFFFF00u, 0, true, false, false},
                              {2, ip(10, 0, 0, 1), 0xFFFFFF00u, 0, true, false, false},
                              {3, ip(127, 0, 0, 1), 0xFF000000u, 0, true, true, false}});
    // Matters for the configured addresses, where no SearchReply shows the interface: the local
    // address chosen by the route tells which one to pin.
    scriptedNetSetRouteSource(c.routeSource);
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, c.method);
    setConfigText(clientState().config.ipText, IpTextCapacity, c.ipText);
    phone->address = c.phone;
    phone->via = c.phoneVia;
    play(phone);
    // Every value differs from the phone's own 240x64 and "Desk 1", so a single forged field taken
    // over would fail the checks below.
    const Bytes forged = reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 999, 111, "Forged"));
    const Bytes denied = reply(Family::Sharing, LoginDenied);
    // Sixty ticks last far longer than this login, which needs about five, so forged datagrams are
    // present in every phase.
    for (std::uint64_t t = 0; t < 60; ++t)
        for (const Bytes* d : {&forged, &denied, static_cast<const Bytes*>(nullptr)})
            scriptedNetInjectVia(d ? d->data() : nullptr, d ? d->size() : 0, c.phone, t, c.forgerVia,
                                 ScriptedLocalAddress);
    ASSERT_TRUE(connectToPhone()) << errorText(clientState().error);
    const LinkState& l = clientState().link;
    EXPECT_EQ(l.phoneAddress, c.phone);
    EXPECT_EQ(l.displayWidth, 240);
    EXPECT_EQ(l.displayHeight, 64);
    EXPECT_EQ(readText(l.phoneName), "Desk 1");
    EXPECT_EQ(l.loginState, LoginState::Accepted);
}

INSTANTIATE_TEST_SUITE_P(TwoLinks, ForgerOnAnotherLink, ::testing::ValuesIn(ForgerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A new lease renumbers the link during the first search round: in the
// second the old subnet no longer counts (a host there answers first), the
// new one does.
TEST_F(ConnectionTest, EachSearchRoundChecksTheInterfacesAsTheyAreNow) {
    REQUIRE_OWN_PROCESS();
    phone->address = ip(10, 0, 0, 20);
    // Leaves a gap of one tick in which the host on the old subnet, answering after 1, gets in
    // first.
    phone->delay = 2;
    phone->answerSearch = false;
    // Shared because the lambda is stored in the script and copied, while the test reads the same
    // count at the end.
    auto searches = std::make_shared<int>(0);
    phone->onSend = [this, searches](const SentDatagram& d) {
        if (frameType(d) != SearchRequest) return;
        if (++*searches == 1) {
            scriptedNetSetInterfaces({{ScriptedInterfaceIndex, ip(10, 0, 0, 1), 0xFFFFFF00u, 0, true, false, false}});
        } else {
            inject(reply(Family::Control, SearchReply), ip(192, 168, 0, 50), d.tick + 1);
            // Takes effect for this very search, since the hook runs before the script chooses its
            // reply.
            phone->answerSearch = true;
        }
    };
    play(phone);
    ASSERT_TRUE(connectToPhone()) << errorText(clientState().error);
    EXPECT_EQ(clientState().link.phoneAddress, ip(10, 0, 0, 20));
    EXPECT_EQ(*searches, 2);
}

TEST_F(ConnectionTest, AfterTheSequenceLateRepliesChangeNothing) {
    REQUIRE_OWN_PROCESS();
    play(phone);
    ASSERT_TRUE(connectToPhone());
    // Sent from the phone's address on the right interface, so the source check would let it pass;
    // it changes nothing because nobody receives any more.
    inject(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(0, 1, 1, "Late")), PhoneIp,
           virtualNow() + 1);
    inject(reply(Family::Sharing, LoginDenied), PhoneIp, virtualNow() + 2);
    // Goes past both due ticks, so that the replies had their chance to be applied before the
    // state is checked.
    virtualAdvance(3);
    virtualSettle();
    EXPECT_EQ(clientState().link.displayWidth, 240);
    EXPECT_EQ(readText(clientState().link.phoneName), "Desk 1");
    EXPECT_EQ(clientState().link.loginState, LoginState::Accepted);
    EXPECT_EQ(virtualLiveThreads(), 1);  // the receiver has ended; the keep-alive runs on
}

// ---- The support trace ---------------------------------------------------------------

TEST_F(ConnectionTest, TraceOfALoginShowsEachStepAndRefusalAndNoSecret) {
    REQUIRE_OWN_PROCESS();
    TempFile file;
    const std::string& path = file.path;
#ifdef _WIN32
    _putenv_s("QUENDRA_TRACE", path.c_str());
#else
    setenv("QUENDRA_TRACE", path.c_str(), 1);
#endif
    // Called after the variable is set, since the trace takes its file name from there, and before
    // the sequence, so that the first steps are recorded.
    startTrace();
    ASSERT_TRUE(traceOn);
    // An off-link host answers the search first, another host of the link
    // plays the login's verdict.
    phone->onSend = [](const SentDatagram& d) {
        // Due at the same tick as the phone's reply but queued before it, so the refusal comes
        // first in the trace.
        if (frameType(d) == SearchRequest) inject(reply(Family::Control, SearchReply), ip(10, 9, 9, 9), d.tick + 1);
        if (frameType(d) == LoginResponse) inject(reply(Family::Sharing, LoginDenied), OtherIp, d.tick + 1);
    };
    play(phone);
    ASSERT_TRUE(connectToPhone()) << errorText(clientState().error);
    // Two characters on purpose: the first is traced, the second must not be, which is checked
    // after the list of steps.
    for (std::uint32_t key : {'q', 'z'}) forwardInput(CharacterEvent, key, 0x03);
    forwardInput(KeyPressEvent, 0x25, 0);
    virtualAdvance(25);  // a keep-alive
    virtualSettle();
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Expected in this order, though other lines may lie between them. They stop short of details
    // that may vary, unless a newline at the end pins the rest of the line.
    const char* const steps[] = {
        "connection: by search",
        "interface 1 192.168.0.1/24 up",
        "discovery: start, 5 attempts of 2 s",
        "sent SearchRequest to 255.255.255.255:5100",
        "received SearchReply from 10.9.9.9:5100 on interface 1, refused: off-link",
        "received SearchReply from 192.168.0.20:5100 on interface 1\n",
        "phone 192.168.0.20 pinned to interface 1",
        "discovery: done",
        "sent ServiceStartRequest to 192.168.0.20:5100",
        "received ServiceStarted from 192.168.0.20:5100",
        "service: done",
        "sent ConnectRequest to 192.168.0.20:5102",
        "received ConnectAccepted from 192.168.0.20:5100",
        "connect: done",
        "received LoginChallenge",
        "login: answering a challenge",
        "sent LoginResponse to 192.168.0.20:5102\n",
        "received LoginDenied from 192.168.0.99:5100 on interface 1, refused: not the phone",
        "received LoginAccepted from 192.168.0.20:5100",
        "login: accepted",
        "connected: phone 192.168.0.20, sharing port 5102, display 240x64, keyboard on, mouse on",
        "keep-alive: started",
        "sent CharacterEvent to 192.168.0.20:5102 (more of its kind are not traced)",
        "sent KeyPressEvent to 192.168.0.20:5102",
        "sent KeepAlive to 192.168.0.20:5102",
    };
    std::size_t at = 0;
    for (const char* step : steps) {
        const std::string want = step;  // a trailing newline: the whole rest of the line
        const std::size_t found = text.find(want, at);
        // Each search starts where the last match ended, so a missing step would make the later
        // offsets meaningless; hence the ASSERT.
        ASSERT_NE(found, std::string::npos) << "no '" << step << "' after offset " << at << " in:\n" << text;
        at = found + want.size();
    }
    // The steps above have proved that there is a first occurrence, so the search starts one
    // character behind it and must find no second.
    EXPECT_EQ(text.find("sent CharacterEvent", text.find("sent CharacterEvent") + 1), std::string::npos) << text;
    // Nothing that holds the password or came from it, the challenge, the
    // phone's name or the line it shows, or a key.
    const std::string h1 = hexDigest(phone->password.data(), phone->password.size());
    const std::string response = expectedResponse(phone->password, challengeField(phone->challenge));
    // The key is looked for in quotes, because a bare q also occurs in ordinary trace words such
    // as SearchRequest.
    for (const std::string& secret :
         {phone->password, h1, response, phone->challenge, std::string("Desk 1"), std::string("'q'")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
    // Catches what the exact texts above would miss, such as part of a digest or of the challenge:
    // no run of 16 lower-case hex digits may appear anywhere.
    EXPECT_FALSE(std::regex_search(text, std::regex("[0-9a-f]{16}"))) << text;
}

}  // namespace
