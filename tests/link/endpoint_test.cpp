// Opening, sending and the receiver thread on the scripted socket. Tests that
// start the receiver need their own process (REQUIRE_OWN_PROCESS).
#include "link/endpoint.h"
#include "link/receiver.h"

#include "platform/net/net.h"
#include "resources/version.h"
#include "tests/link/link_test_support.h"

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

namespace {

using EndpointTest = LinkTest;

// Broadcast stays off until the search's own send (sendBroadcastFrame).
TEST_F(EndpointTest, OpensOnAnyAddressPort5100WithBroadcastOff) {
    ASSERT_TRUE(openEndpoint());
    const ScriptedSocketInfo info = scriptedNetSocket();
    EXPECT_TRUE(info.started && info.created && info.bound);
    EXPECT_FALSE(info.broadcast);
    EXPECT_EQ(info.boundAddress, 0u);
    EXPECT_EQ(info.boundPort, 5100);
    EXPECT_EQ(clientState().error, NoError);
}

TEST_F(EndpointTest, EachOpeningStepHasItsCode) {
    const struct {
        ScriptedOpenFailure step;
        ErrorCode code;
    } cases[] = {{ScriptedOpenFailure::Startup, WinsockFailure},
                 {ScriptedOpenFailure::Socket, SocketFailure},
                 {ScriptedOpenFailure::Bind, BindFailure}};
    for (const auto& c : cases) {
        scriptedNetReset();
        clientState().error = NoError;
        scriptedNetFailOpen(c.step);
        EXPECT_FALSE(openEndpoint());
        EXPECT_EQ(clientState().error, c.code);
        EXPECT_FALSE(scriptedNetSocket().broadcast);
    }
}

TEST_F(EndpointTest, SendFrameSendsAll172BytesAndResetsIdleTicks) {
    LinkState& l = clientState().link;
    l.idleTicks = 17;
    const std::uint8_t payload[InputPayloadSize] = {0, 0x25, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(sendFrame(Family::Sharing, 256, payload, sizeof payload, PhoneIp, PhoneSharingPort));
    EXPECT_EQ(l.idleTicks, 0);
    const auto sent = scriptedNetSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes.size(), FrameSize);
    EXPECT_EQ(sent[0].address, PhoneIp);
    EXPECT_EQ(sent[0].port, PhoneSharingPort);
    EXPECT_EQ(frameType(sent[0]), 256);
    EXPECT_EQ(clientState().error, NoError);
}

TEST_F(EndpointTest, SendFrameFailsUnlessEveryByteWentOut) {
    LinkState& l = clientState().link;
    for (long result : {-1L, 0L, 171L}) {
        l.idleTicks = 17;
        clientState().error = NoError;
        scriptedNetSetSendResult(result);
        EXPECT_FALSE(sendFrame(Family::Sharing, KeepAlive, nullptr, 0, PhoneIp, PhoneSharingPort)) << result;
        EXPECT_EQ(clientState().error, SendError) << result;
        EXPECT_EQ(l.idleTicks, 17) << result;
    }
}

TEST_F(EndpointTest, ThreadNotCreatedIsThreadFailure) {
    const int threadsBefore = virtualLiveThreads();
    virtualClockFailNextThreadStart();
    EXPECT_FALSE(startReceiver());
    EXPECT_EQ(clientState().error, ThreadFailure);
    EXPECT_EQ(virtualLiveThreads(), threadsBefore);
}

class ReceiverTest : public LinkTest {
protected:
    void start() {
        ASSERT_TRUE(openEndpoint());
        ASSERT_TRUE(startReceiver());
        virtualSettle();
    }
    bool receiverEnded() { return virtualLiveThreads() == 0; }
};

TEST_F(ReceiverTest, AppliesRepliesAsTheyArrive) {
    REQUIRE_OWN_PROCESS();
    start();
    LinkState& l = clientState().link;
    l.discoveryState = PhaseState::Waiting;
    inject(reply(Family::Control, SearchReply), PhoneIp, 3);
    inject(reply(Family::Control, ServiceStarted, {0x13, 0xEE}), PhoneIp, 5);
    virtualAdvance(3);
    virtualSettle();
    EXPECT_EQ(l.discoveryState, PhaseState::Done);
    EXPECT_EQ(l.serviceState, PhaseState::Send);
    virtualAdvance(2);
    virtualSettle();
    EXPECT_EQ(l.sharingPort, 5102);
    EXPECT_EQ(l.serviceState, PhaseState::Done);
    EXPECT_FALSE(receiverEnded());
}

TEST_F(ReceiverTest, ReceiveErrorShowsTheBoxWithoutOwnerFromTheReceiverAndEnds) {
    REQUIRE_OWN_PROCESS();
    start();
    scriptedNetInjectError(2);
    virtualAdvance(2);
    virtualSettle();
    EXPECT_TRUE(receiverEnded());
    EXPECT_EQ(clientState().error, ReceiveFailure);
    const auto boxes = recordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, "     Communications Error.\nPlease restart the application.");
    EXPECT_EQ(boxes[0].caption, MainWindowTitle);
    EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION | MB_OK);
    EXPECT_NE(boxes[0].thread, std::this_thread::get_id());
    EXPECT_EQ(scriptedNetBuffersInUse(), 0);
}

TEST_F(ReceiverTest, ReceiveErrorAfterTheStopStillShowsItsBox) {
    REQUIRE_OWN_PROCESS();
    start();
    stopReceiver();
    scriptedNetInjectError(1);
    virtualAdvance(1);
    virtualSettle();
    EXPECT_TRUE(receiverEnded());
    EXPECT_EQ(recordedBoxes().size(), 1u);
}

TEST_F(ReceiverTest, InterruptionsAreRetriedNotReported) {
    REQUIRE_OWN_PROCESS();
    start();
    havePhoneAt(PhoneIp);
    scriptedNetInjectInterruption(1);
    scriptedNetInjectInterruption(1);
    inject(reply(Family::Sharing, LoginAccepted), PhoneIp, 1);
    virtualAdvance(1);
    virtualSettle();
    EXPECT_EQ(clientState().link.loginState, LoginState::Accepted);
    EXPECT_EQ(clientState().error, NoError);
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_FALSE(receiverEnded());
}

// An empty datagram ends the receiver only from the phone (its address on
// its interface), or from anyone once the stop is asked; otherwise any host
// could end the handshake. A LoginDenied from the phone follows it: applied
// only by a receiver that lives on.
struct EmptyDatagramCase {
    const char* name;
    std::uint32_t source;
    bool afterTheStop;
    bool ends;
    LoginState loginStateAfter;
    std::uint32_t via = ScriptedInterfaceIndex;
};

std::ostream& operator<<(std::ostream& out, const EmptyDatagramCase& c) { return out << c.name; }

const EmptyDatagramCase EmptyDatagramCases[] = {
    {"FromAnotherHostIsIgnored", OtherIp, false, false, LoginState::Denied},
    {"FromThePhoneEndsTheReceiverSilently", PhoneIp, false, true, LoginState::Waiting},
    {"FromThePhonesAddressOnAnotherLinkIsIgnored", PhoneIp, false, false, LoginState::Denied, 2},
    {"FromAnyHostEndsItAfterTheStop", OtherIp, true, true, LoginState::Waiting},
    {"FromThePhoneEndsItAfterTheStop", PhoneIp, true, true, LoginState::Waiting},
};

class EmptyDatagramTable : public ReceiverTest, public ::testing::WithParamInterface<EmptyDatagramCase> {};

TEST_P(EmptyDatagramTable, Case) {
    REQUIRE_OWN_PROCESS();
    const EmptyDatagramCase& c = GetParam();
    start();
    havePhoneAt(PhoneIp);
    if (c.afterTheStop) stopReceiver();
    scriptedNetInjectVia(nullptr, 0, c.source, 1, c.via, ScriptedLocalAddress);
    inject(reply(Family::Sharing, LoginDenied), PhoneIp, 2);
    virtualAdvance(2);
    virtualSettle();
    EXPECT_EQ(receiverEnded(), c.ends);
    EXPECT_EQ(clientState().link.loginState, c.loginStateAfter);
    EXPECT_TRUE(recordedBoxes().empty());
    EXPECT_EQ(clientState().error, NoError);
    if (c.ends) {
        EXPECT_EQ(scriptedNetBuffersInUse(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EmptyDatagram, EmptyDatagramTable, ::testing::ValuesIn(EmptyDatagramCases),
                         [](const ::testing::TestParamInfo<EmptyDatagramCase>& info) { return std::string(info.param.name); });

// Before the phone is found phoneAddress is 0, the source of a limited
// broadcast from a host without an address: that must not end the receiver.
TEST_F(ReceiverTest, EmptyDatagramFromZeroNeverEndsItBeforeTheStop) {
    REQUIRE_OWN_PROCESS();
    start();
    LinkState& l = clientState().link;
    l.discoveryState = PhaseState::Waiting;
    inject({}, 0, 1);
    inject(reply(Family::Control, SearchReply), PhoneIp, 2);
    inject({}, 0, 3);
    inject(reply(Family::Control, ServiceStarted, {0x13, 0xEE}), PhoneIp, 4);
    virtualAdvance(4);
    virtualSettle();
    EXPECT_FALSE(receiverEnded());
    EXPECT_EQ(l.phoneAddress, PhoneIp);
    EXPECT_EQ(l.serviceState, PhaseState::Done);
    // After the stop request any datagram ends it, 0.0.0.0's too.
    stopReceiver();
    inject({}, 0, 5);
    virtualAdvance(1);
    virtualSettle();
    EXPECT_TRUE(receiverEnded());
}

TEST_F(ReceiverTest, AfterTheStopTheNextDatagramEndsItUnapplied) {
    REQUIRE_OWN_PROCESS();
    start();
    LinkState& l = clientState().link;
    havePhoneAt(PhoneIp);
    stopReceiver();
    EXPECT_EQ(l.receiverRunning, 0);
    inject(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 240, 64, "Desk")), PhoneIp, 1);
    inject(reply(Family::Sharing, LoginAccepted), PhoneIp, 1);
    virtualAdvance(1);
    virtualSettle();
    EXPECT_TRUE(receiverEnded());
    EXPECT_EQ(scriptedNetPending(), 1u);  // it received exactly one more
    EXPECT_EQ(l.connectState, PhaseState::Send);
    EXPECT_EQ(l.displayWidth, 100);
    EXPECT_EQ(l.keyboardShared, 0);
    EXPECT_EQ(readText(l.phoneName), "");
    EXPECT_EQ(l.loginState, LoginState::Waiting);
}

// Another thread storing its own code in `error` (a failed send, a phase that
// ran out) must not change the text of the receiver's box. A race, so it is
// tried many times against a thread that stores SendError all along.
TEST_F(ReceiverTest, TheReceiveErrorBoxShowsItsOwnTextWhateverErrorHolds) {
    REQUIRE_OWN_PROCESS();
    ASSERT_TRUE(openEndpoint());
    std::atomic<bool> done{false};
    std::thread sender([&done] {
        while (!done.load()) clientState().error = SendError;
    });
    constexpr int Rounds = 1000;
    for (int i = 0; i < Rounds; ++i) {
        ASSERT_TRUE(startReceiver());
        virtualSettle();
        scriptedNetInjectError(virtualNow());
        virtualSettle();
        ASSERT_EQ(virtualLiveThreads(), 0) << "round " << i;
    }
    done = true;
    sender.join();
    int other = 0;
    for (const RecordedBox& box : recordedBoxes()) other += box.text != errorText(ReceiveFailure);
    EXPECT_EQ(recordedBoxes().size(), static_cast<std::size_t>(Rounds));
    EXPECT_EQ(other, 0) << "boxes with another code's text";
}

// A reply the receiver is applying when the stop comes is finished before
// stopReceiver returns, and none is applied after: what the caller reads
// next (start-up sizes the window from it) stays. A race, so it is tried
// many times, the stop landing at random points of a stream of replies.
TEST_F(ReceiverTest, NoReplyIsAppliedOnceTheStopHasReturned) {
    REQUIRE_OWN_PROCESS();
    ASSERT_TRUE(openEndpoint());
    LinkState& l = clientState().link;
    havePhoneAt(PhoneIp);
    constexpr int Rounds = 1500, Stream = 40;
    int changed = 0;
    for (int round = 0; round < Rounds; ++round) {
        ASSERT_TRUE(startReceiver());
        virtualSettle();
        for (int i = 1; i <= Stream; ++i) {
            const auto size = static_cast<std::uint16_t>(round * Stream + i);
            inject(reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, size, size, "Late")), PhoneIp,
                   virtualNow());
        }
        stopReceiver();
        // Read at once (the width is the first field a ConnectAccepted writes), the rest after.
        const std::uint16_t width = l.displayWidth;
        const std::string seen = replyFields();
        inject({}, OtherIp, virtualNow());  // ends the receiver should the stream be used up
        virtualSettle();
        ASSERT_EQ(virtualLiveThreads(), 0) << "round " << round;
        changed += l.displayWidth != width || replyFields() != seen;
        while (scriptedNetPending() > 0) {  // what the ended receiver left
            std::uint8_t drop[ReceiveBufferSize];
            (void)netReceive(drop, sizeof drop);
        }
    }
    EXPECT_EQ(changed, 0) << "rounds in which a reply was applied after stopReceiver returned";
}

TEST_F(ReceiverTest, NoBufferIsMemoryFailureWithoutABox) {
    REQUIRE_OWN_PROCESS();
    scriptedNetFailAllocation(true);
    start();
    EXPECT_TRUE(receiverEnded());
    EXPECT_EQ(clientState().error, MemoryFailure);
    EXPECT_TRUE(recordedBoxes().empty());
}

TEST_F(ReceiverTest, OversizedDatagramIsCutAt4096WithoutOverrun) {
    REQUIRE_OWN_PROCESS();
    start();
    LinkState& l = clientState().link;
    havePhoneAt(PhoneIp);
    setConfigText(clientState().config.searchMethod, SearchMethodCapacity, "1");
    setConfigText(clientState().config.e164, E164Capacity, "42");
    // 65,507 bytes (the largest UDP payload) of a name with no terminator.
    Bytes big = reply(Family::Sharing, ConnectAccepted, {0, 0x01, 0, 240, 0, 64});
    big.resize(65507, 'N');
    inject(big, PhoneIp, 1);
    virtualAdvance(1);
    virtualSettle();
    EXPECT_EQ(l.connectState, PhaseState::Done);
    EXPECT_EQ(l.displayWidth, 240);
    EXPECT_EQ(readText(l.phoneName), std::string(99, 'N'));
    EXPECT_EQ(readText(l.displayLine), std::string(99, 'N'));
    EXPECT_FALSE(receiverEnded());
    EXPECT_TRUE(recordedBoxes().empty());
}

TEST_F(ReceiverTest, OwnBroadcastEchoChangesNothing) {
    REQUIRE_OWN_PROCESS();
    start();
    LinkState& l = clientState().link;
    l.discoveryState = PhaseState::Waiting;
    // The socket on 5100 hears its own SearchRequest, from a local address.
    Frame own;
    std::uint8_t payload[SearchPayloadSize];
    buildSearchPayload(payload, SearchMethod::ByE164, "", "42");
    buildFrame(&own, Family::Control, SearchRequest, payload, sizeof payload);
    scriptedNetInject(own.bytes, FrameSize, ip(10, 0, 0, 1), 1);
    virtualAdvance(1);
    virtualSettle();
    EXPECT_EQ(l.discoveryState, PhaseState::Waiting);
    EXPECT_EQ(l.phoneAddress, 0u);
}

}  // namespace
