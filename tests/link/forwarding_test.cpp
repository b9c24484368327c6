// Input forwarding (thinning, payloads) and the keep-alive thread on virtual
// time: its 2-second idle rule, postponement by other sends, and retries
// every tick while sends fail.
#include "link/forwarding.h"

#include "link/endpoint.h"
#include "tests/link/link_test_support.h"

namespace {

class ForwardingTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        havePhoneAt(PhoneIp);
        clientState().link.sharingPort = PhoneSharingPort;
    }
    std::vector<int> sentTypes() {
        std::vector<int> t;
        for (auto& d : scriptedNetSent()) t.push_back(frameType(d));
        return t;
    }
    Bytes payloadOf(const SentDatagram& d) { return Bytes(d.bytes.begin() + 12, d.bytes.begin() + 20); }
};

using Types = std::vector<int>;
using Ticks = std::vector<std::uint64_t>;

// A move is dropped when lastEventCode is already 512, and the drop stores 0, so the following
// move goes out again. Moves 1, 3 and 5 are therefore sent and 2, 4 and 6 dropped.
TEST_F(ForwardingTest, SixMovesInARowSendTheFirstThirdAndFifth) {
    for (int i = 1; i <= 6; ++i) forwardInput(PointerMoveEvent, 0, static_cast<std::uint32_t>(i));
    const auto sent = scriptedNetSent();
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frameType(sent[i]), 512);
        // Byte 19 is the last payload byte and so the low byte of the big-endian value, here the
        // move's number: i = 2 gives 5.
        EXPECT_EQ(sent[i].bytes[19], 2 * i + 1);  // moves 1, 3, 5
        EXPECT_EQ(sent[i].address, PhoneIp);
        EXPECT_EQ(sent[i].port, PhoneSharingPort);
    }
}

// The event codes fed in, in order, and the frame types that must come out.
struct ThinningCase {
    const char* name;
    std::vector<int> codes;
    Types sent;
};

TEST_F(ForwardingTest, AnyOtherEventRestartsTheThinning) {
    const ThinningCase cases[] = {
        {"move, press, move", {512, 513, 512}, {512, 513, 512}},
        {"move, move, press, move, move", {512, 512, 513, 512, 512}, {512, 513, 512}},
        {"key between moves", {512, 256, 512, 512}, {512, 256, 512}},
        {"character between moves", {512, 512, 512, 258, 512}, {512, 512, 258, 512}},
        {"release and double click", {514, 512, 515, 512, 512, 512}, {514, 512, 515, 512, 512}},
        {"no moves", {256, 256, 258, 513, 514}, {256, 256, 258, 513, 514}},
    };
    for (const auto& c : cases) {
        scriptedNetReset();
        clientState().link.lastEventCode = 0;
        for (int code : c.codes) forwardInput(static_cast<EventCode>(code), 0, 0);
        EXPECT_EQ(sentTypes(), c.sent) << c.name;
    }
}

TEST_F(ForwardingTest, ThinningCountsEventsNotSendsAndNotTime) {
    scriptedNetSetSendResult(-1);
    EXPECT_FALSE(forwardInput(PointerMoveEvent, 0, 0));  // unsent, but it counts
    EXPECT_EQ(clientState().link.lastEventCode, 512);
    EXPECT_EQ(clientState().error, SendError);
    scriptedNetClearSendResult();
    virtualAdvance(1000);  // however far apart
    // forwardInput returns false for a dropped move as well as for a failed send. Sends work again
    // by now, so the empty list below shows that this one was dropped.
    EXPECT_FALSE(forwardInput(PointerMoveEvent, 0, 0));
    EXPECT_TRUE(scriptedNetSent().empty());
    // The drop has stored 0, which is what lets the next move through.
    EXPECT_EQ(clientState().link.lastEventCode, 0);
    EXPECT_TRUE(forwardInput(PointerMoveEvent, 0, 0));
}

// Both arguments of forwardInput and the 8 bytes they must become: word in bytes 0-1, zeros in
// 2-3, value in 4-7, all big-endian.
struct PayloadCase {
    const char* name;
    int code;
    std::uint32_t word, value;
    Bytes payload;
};

TEST_F(ForwardingTest, EventPayloads) {
    const PayloadCase cases[] = {
        {"left arrow", 256, 0x25, 0, {0x00, 0x25, 0, 0, 0, 0, 0, 0}},
        {"Delete", 256, 0x2E, 0, {0x00, 0x2E, 0, 0, 0, 0, 0, 0}},
        {"keypad Enter", 256, 0x0D, 0, {0x00, 0x0D, 0, 0, 0, 0, 0, 0}},
        {"'A' with Caps Lock", 258, 0x41, 0x40, {0x00, 0x41, 0, 0, 0, 0, 0, 0x40}},
        {"'x' with Shift", 258, 0x78, 0x03, {0x00, 0x78, 0, 0, 0, 0, 0, 0x03}},
        {"move at x=5 y=7", 512, 0x0000, 7u << 16 | 5, {0, 0, 0, 0, 0x00, 0x07, 0x00, 0x05}},
        {"press with MK_LBUTTON at x=-1 y=300", 513, 0x0001, 300u << 16 | 0xFFFF,
         {0x00, 0x01, 0, 0, 0x01, 0x2C, 0xFF, 0xFF}},
        {"word keeps its low 16 bits", 514, 0xABCD1234, 0x01020304, {0x12, 0x34, 0, 0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        scriptedNetReset();
        clientState().link.lastEventCode = 0;
        ASSERT_TRUE(forwardInput(static_cast<EventCode>(c.code), c.word, c.value)) << c.name;
        const auto sent = scriptedNetSent();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(frameType(sent[0]), c.code) << c.name;
        EXPECT_EQ(sent[0].bytes[7], 8) << c.name;
        EXPECT_EQ(payloadOf(sent[0]), c.payload) << c.name;
    }
}

// The same key four times gives four frames: a repeated code is thinned only when it is a move, so
// a held arrow key keeps its full repeat rate.
TEST_F(ForwardingTest, AutoRepeatSendsEveryPress) {
    for (int i = 0; i < 4; ++i) forwardInput(KeyPressEvent, 0x27, 0);
    EXPECT_EQ(sentTypes(), Types({256, 256, 256, 256}));
}

TEST_F(ForwardingTest, KeepAliveNotStartedIsThreadFailure) {
    virtualClockFailNextThreadStart();
    EXPECT_FALSE(startKeepAlive());
    EXPECT_EQ(clientState().error, ThreadFailure);
}

// A tick is 100 ms, so two idle seconds are 20 ticks. Each keep-alive is itself a successful send
// that restarts the count, giving 20, 40 and 60; the next would fall on tick 80, beyond the 70
// advanced here.
TEST_F(ForwardingTest, KeepAliveEveryTwoIdleSeconds) {
    REQUIRE_OWN_PROCESS();
    ASSERT_TRUE(startKeepAlive());
    EXPECT_EQ(clientState().link.keepAliveRunning, 1);
    virtualAdvance(70);
    virtualSettle();
    const auto sent = sentOfType(KeepAlive);
    Ticks ticks;
    for (auto& d : sent) {
        ticks.push_back(d.tick);
        EXPECT_EQ(d.address, PhoneIp);
        EXPECT_EQ(d.port, PhoneSharingPort);
        EXPECT_EQ(d.bytes[7], 8);
        // The 160 bytes after the header are the 8 zero payload bytes plus the filling, so nothing
        // from an earlier frame may remain in them.
        EXPECT_EQ(Bytes(d.bytes.begin() + 12, d.bytes.end()), Bytes(160, 0));
    }
    EXPECT_EQ(ticks, Ticks({20, 40, 60}));
}

// Six rounds of 15 ticks make 90 ticks. A keep-alive that ignored input would have gone out at 20,
// 40, 60 and 80, so an empty list proves that the sends reset the count. Characters are used
// because they are not thinned, so every round really sends.
TEST_F(ForwardingTest, InputPostponesTheKeepAlive) {
    REQUIRE_OWN_PROCESS();
    ASSERT_TRUE(startKeepAlive());
    // Typing every 1.5 s: no keep-alive at all.
    for (int i = 0; i < 6; ++i) {
        virtualAdvance(15);
        forwardInput(CharacterEvent, 'x', 0);
    }
    virtualSettle();
    EXPECT_TRUE(sentOfType(KeepAlive).empty());
    // Then idle: the keep-alive comes on the 20th of the thread's own ticks
    // after the last send. The send happened at a tick the thread also wakes
    // at (after the main thread), so that wake is its first: 1.9 s, the early
    // end of the 1.9 to 2 second window a keep-alive may leave in.
    const std::uint64_t last = virtualNow();
    // Long enough for the keep-alive at last + 19 but too short for a second one, which would come
    // 20 ticks later.
    virtualAdvance(25);
    virtualSettle();
    const auto keepAlives = sentOfType(KeepAlive);
    ASSERT_EQ(keepAlives.size(), 1u);
    EXPECT_EQ(keepAlives[0].tick, last + 19);
}

// The postponement lies in sendFrame, not in forwardInput: a direct ConnectRequest at tick 10
// moves the keep-alive from tick 20 to 29. The test stops at tick 35, before the next one at 49.
TEST_F(ForwardingTest, AnySuccessfulSendPostponesIt) {
    REQUIRE_OWN_PROCESS();
    ASSERT_TRUE(startKeepAlive());
    virtualAdvance(10);
    ASSERT_TRUE(sendFrame(Family::Sharing, ConnectRequest, nullptr, 0, PhoneIp, PhoneSharingPort));
    virtualAdvance(25);
    virtualSettle();
    EXPECT_EQ(sentOfType(KeepAlive).size(), 1u);
    EXPECT_EQ(sentOfType(KeepAlive)[0].tick, 29u);  // 19 ticks: see InputPostponesTheKeepAlive
}

TEST_F(ForwardingTest, FailingSendsRetryEveryTick) {
    REQUIRE_OWN_PROCESS();
    ASSERT_TRUE(startKeepAlive());
    // One tick short of the limit, so the very first keep-alive attempt already meets the failing
    // socket.
    virtualAdvance(19);
    scriptedNetSetSendResult(-1);
    virtualAdvance(5);  // ticks 20..24 each try, none goes out
    virtualSettle();
    EXPECT_TRUE(scriptedNetSent().empty());
    Ticks tried;
    // Attempts are recorded with their tick even when the send fails, which is how the retries can
    // be seen while nothing goes out.
    for (auto& d : scriptedNetAttempted()) tried.push_back(d.tick);
    EXPECT_EQ(tried, Ticks({20, 21, 22, 23, 24}));
    // Only a successful send resets idleTicks. It therefore keeps growing past 20 during the
    // failures, and that is why every further tick tries again instead of waiting another two
    // seconds.
    EXPECT_GE(clientState().link.idleTicks, 24);
    EXPECT_EQ(clientState().error, SendError);
    scriptedNetClearSendResult();
    virtualAdvance(1);  // tick 25 goes out and resets the count
    virtualSettle();
    EXPECT_EQ(sentOfType(KeepAlive).size(), 1u);
    EXPECT_EQ(sentOfType(KeepAlive)[0].tick, 25u);
    EXPECT_EQ(clientState().link.idleTicks, 0);
    virtualAdvance(20);
    virtualSettle();
    EXPECT_EQ(sentOfType(KeepAlive).size(), 2u);
    // A full 20 ticks after 25, not 19: here the keep-alive thread made the resetting send itself,
    // so its next wake is a tick later and counts as the first.
    EXPECT_EQ(sentOfType(KeepAlive)[1].tick, 45u);
}

}  // namespace
