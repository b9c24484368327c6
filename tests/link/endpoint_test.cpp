// Opening, sending and the receiver thread on the scripted socket. Tests that
// start the receiver need their own process (REQUIRE_OWN_PROCESS).
#include "link/endpoint.h"
#include "link/receiver.h"

#include "tests/link/link_test_support.h"

#include <ostream>
#include <string>
#include <thread>

namespace {

using EndpointTest = LinkTest;

TEST_F(EndpointTest, OpensOnAnyAddressPort5100WithBroadcast) {
    ASSERT_TRUE(openEndpoint());
    const ScriptedSocketInfo info = scriptedNetSocket();
    EXPECT_TRUE(info.started && info.created && info.bound && info.broadcast);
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
    EXPECT_EQ(boxes[0].caption, "Quendra K&M Client - Version 1.03");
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
    clientState().link.phoneAddress = PhoneIp;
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

// An empty datagram ends the receiver only from the phone, or from anyone
// once the stop is asked; otherwise any host could end the handshake. A
// LoginDenied from the phone follows it: applied only by a receiver that lives on.
struct EmptyDatagramCase {
    const char* name;
    std::uint32_t source;
    bool afterTheStop;
    bool ends;
    LoginState loginStateAfter;
};

std::ostream& operator<<(std::ostream& out, const EmptyDatagramCase& c) { return out << c.name; }

const EmptyDatagramCase EmptyDatagramCases[] = {
    {"FromAnotherHostIsIgnored", OtherIp, false, false, LoginState::Denied},
    {"FromThePhoneEndsTheReceiverSilently", PhoneIp, false, true, LoginState::Waiting},
    {"FromAnyHostEndsItAfterTheStop", OtherIp, true, true, LoginState::Waiting},
    {"FromThePhoneEndsItAfterTheStop", PhoneIp, true, true, LoginState::Waiting},
};

class EmptyDatagramTable : public ReceiverTest, public ::testing::WithParamInterface<EmptyDatagramCase> {};

TEST_P(EmptyDatagramTable, Case) {
    REQUIRE_OWN_PROCESS();
    const EmptyDatagramCase& c = GetParam();
    start();
    clientState().link.phoneAddress = PhoneIp;
    if (c.afterTheStop) stopReceiver();
    inject({}, c.source, 1);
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

TEST_F(ReceiverTest, AfterTheStopTheNextDatagramEndsItUnapplied) {
    REQUIRE_OWN_PROCESS();
    start();
    LinkState& l = clientState().link;
    l.phoneAddress = PhoneIp;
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
    l.phoneAddress = PhoneIp;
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
