// The wire format as literal bytes: each case states the whole 172-byte
// frame (header and payload written out, zeros to the end implied by
// frameOf) and compares every byte.
#include "link/frame.h"

#include "tests/link/link_test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Turns space-separated hex pairs into bytes, so the expected frames can be written as they appear
// on the wire. A piece that is not hex makes std::stoul throw, and one above FF would lose its
// upper bits in the cast.
Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string piece;
    while (in >> piece) out.push_back(static_cast<std::uint8_t>(std::stoul(piece, nullptr, 16)));
    return out;
}

// Header and payload as given, zero bytes to 172.
Bytes frameOf(const Bytes& headerAndPayload) {
    Bytes f = headerAndPayload;
    // resize would also cut a longer input to 172, so the literals must not exceed the frame size.
    f.resize(FrameSize, 0);
    return f;
}

// Builds a frame the way callers do and returns all 172 bytes. An empty payload is passed as a
// null pointer with length 0, which also covers that form of the call.
Bytes built(Family family, int type, const Bytes& payload) {
    Frame f;
    std::memset(f.bytes, 0xEE, sizeof f.bytes);  // a stale buffer: every byte must be written
    buildFrame(&f, family, type, payload.empty() ? nullptr : payload.data(), payload.size());
    return Bytes(f.bytes, f.bytes + FrameSize);
}

// The 0xEE filling stands for stale memory: any byte buildSearchPayload left unwritten would
// differ from the expected zeros. The payload is 45 bytes: 2 for the method, 18 for the MAC field
// and 25 for the E.164 field, so 24 digits still leave a zero at the end.
Bytes searchPayload(SearchMethod method, const char* mac, const char* e164) {
    Bytes p(SearchPayloadSize, 0xEE);
    buildSearchPayload(p.data(), method, mac, e164);
    return p;
}

// Same filling as in searchPayload. The tick count lands in bytes 2-5, most significant byte
// first.
Bytes serviceStartPayload(std::uint32_t tick) {
    Bytes p(ServiceStartPayloadSize, 0xEE);
    buildServiceStartPayload(p.data(), tick);
    return p;
}

// Same filling again, so the two zero bytes between word and value are shown to be written, not
// just left over.
Bytes inputPayload(std::uint32_t word, std::uint32_t value) {
    Bytes p(InputPayloadSize, 0xEE);
    buildInputPayload(p.data(), word, value);
    return p;
}

// Both sides are complete frames by the time the table is built; the test only compares them.
struct FrameCase {
    const char* name;
    Bytes actual;
    Bytes expected;
};

// To read the literals: the header is 12 bytes, with the payload length big-endian in bytes 6-7
// and the type big-endian in bytes 8-9. A search payload of 45 bytes shows as 00 2D, and input
// type 258 as 01 02. Everything after the written bytes must be zero up to byte 171.
TEST(Frame, EveryOutboundFrameByteForByte) {
    const FrameCase cases[] = {
        {"ConnectRequest: length 0, bytes 12-171 zero", built(Family::Sharing, ConnectRequest, {}),
         frameOf(hex("00 14 00 43 00 15 00 00 00 02 00 00"))},
        {"KeepAlive: 8 zero bytes", built(Family::Sharing, KeepAlive, Bytes(8, 0)),
         frameOf(hex("00 14 00 43 00 15 00 08 00 01 00 00"))},
        {"SearchRequest by MAC 00:1A:2b:3C:4d:5E",
         built(Family::Control, SearchRequest, searchPayload(SearchMethod::ByMac, "00:1A:2b:3C:4d:5E", "")),
         frameOf(hex("00 05 00 43 00 06 00 2D 00 04 00 00"
                     " 00 02 30 30 3A 31 41 3A 32 62 3A 33 43 3A 34 64 3A 35 45"))},
        {"SearchRequest by E.164 42", built(Family::Control, SearchRequest, searchPayload(SearchMethod::ByE164, "", "42")),
         frameOf(hex("00 05 00 43 00 06 00 2D 00 04 00 00 00 01"
                     " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // mac field: zeros
                     " 34 32"))},
        {"SearchRequest by E.164 ignores the MAC field", built(Family::Control, SearchRequest,
                                                               searchPayload(SearchMethod::ByE164, "00:11:22:33:44:55", "7")),
         frameOf(hex("00 05 00 43 00 06 00 2D 00 04 00 00 00 01"
                     " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 37"))},
        {"SearchRequest cuts a 30-character E.164 to 24",
         built(Family::Control, SearchRequest, searchPayload(SearchMethod::ByE164, "", "123456789012345678901234567890")),
         frameOf(hex("00 05 00 43 00 06 00 2D 00 04 00 00 00 01"
                     " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                     " 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39 30 31 32 33 34"))},
        {"ServiceStartRequest: tick count big-endian",
         built(Family::Control, ServiceStartRequest, serviceStartPayload(0x01020304)),
         frameOf(hex("00 05 00 43 00 06 00 0A 00 03 00 00 00 06 01 02 03 04 00 0A 00 01"))},
        {"ServiceStartRequest at a wrapped tick count",
         built(Family::Control, ServiceStartRequest, serviceStartPayload(0xFFFFFFFF)),
         frameOf(hex("00 05 00 43 00 06 00 0A 00 03 00 00 00 06 FF FF FF FF 00 0A 00 01"))},
        {"LoginResponse: 32 characters, no terminator",
         built(Family::Sharing, LoginResponse, textBytes("0123456789abcdef0123456789abcdef", false)),
         frameOf(hex("00 14 00 43 00 15 00 20 00 05 00 00"
                     " 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"
                     " 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"))},
        {"InputEvent 256 Delete", built(Family::Sharing, 256, inputPayload(0x2E, 0)),
         frameOf(hex("00 14 00 43 00 15 00 08 01 00 00 00 00 2E 00 00 00 00 00 00"))},
        {"InputEvent 258 'A' with Caps Lock", built(Family::Sharing, 258, inputPayload(0x41, 0x40)),
         frameOf(hex("00 14 00 43 00 15 00 08 01 02 00 00 00 41 00 00 00 00 00 40"))},
        {"InputEvent 512 at x=5 y=7: y in the high half", built(Family::Sharing, 512, inputPayload(0, 7u << 16 | 5)),
         frameOf(hex("00 14 00 43 00 15 00 08 02 00 00 00 00 00 00 00 00 07 00 05"))},
        {"InputEvent word keeps its low 16 bits only", built(Family::Sharing, 513, inputPayload(0x12345, 0xFFFEFFFF)),
         frameOf(hex("00 14 00 43 00 15 00 08 02 01 00 00 23 45 00 00 FF FE FF FF"))},
        {"A payload longer than 160 bytes is cut to 160", built(Family::Sharing, 1, Bytes(200, 0xAB)),
         [] {
             // The length field must state the 160 bytes really carried (00 A0), not the 200 asked
             // for.
             Bytes f = hex("00 14 00 43 00 15 00 A0 00 01 00 00");
             // Fills bytes 12-171 with the payload value, so the cut payload reaches the frame's
             // last byte.
             f.resize(FrameSize, 0xAB);
             return f;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.actual.size(), FrameSize);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// The E.164 text is passed on purpose: in a search by MAC it must leave no trace in the payload.
TEST(Frame, SearchPayloadByMacHasZerosAfterTheAddress) {
    const Bytes p = searchPayload(SearchMethod::ByMac, "00:1A:2b:3C:4d:5E", "should not appear");
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[1], 0x02);
    EXPECT_EQ(Bytes(p.begin() + 2, p.begin() + 19), textBytes("00:1A:2b:3C:4d:5E", false));
    // The address takes 17 characters from offset 2, so it ends at 19. The remaining 26 bytes are
    // the last byte of the MAC field and the 25 of the E.164 field.
    EXPECT_EQ(Bytes(p.begin() + 19, p.end()), Bytes(26, 0));
}

// A raw datagram and what classifyReply must make of it, whatever its length.
struct ClassifyCase {
    const char* name;
    Bytes datagram;
    Family family;
    int type;
    std::size_t payloadLength;
};

// Bytes 1 and 3 must match as a pair: 05 with 06 is Control, 14 with 15 is Sharing, and all else
// is None, though the type is still read. payloadLength comes from the bytes received beyond the
// 12-byte header, not from the length field: the 14-byte Sharing row gives 2 although its field
// says 0. A datagram shorter than the header gives 0 instead of wrapping below zero.
TEST(Frame, ClassifiesRepliesByBytes1And3And9) {
    const ClassifyCase cases[] = {
        {"Control whatever bytes 0 and 2 hold", hex("FF 05 FF 06 AA AA AA AA AA 05 AA AA"), Family::Control, 5, 0},
        {"Sharing", hex("00 14 00 15 00 00 00 00 00 03 00 00 01 02"), Family::Sharing, 3, 2},
        {"the client's own SearchRequest is no reply", hex("00 05 00 43 00 06 00 2D 00 04 00 00"),
         Family::None, 4, 0},
        {"the client's own Sharing frame is no reply", hex("00 14 00 43 00 15 00 00 00 02 00 00"),
         Family::None, 2, 0},
        {"mixed codes", hex("00 05 00 15 00 00 00 00 00 01"), Family::None, 1, 0},
        {"empty", Bytes{}, Family::None, 0, 0},
        {"4 bytes: the type reads as 0", hex("00 05 00 06"), Family::Control, 0, 0},
        {"3 bytes: byte 3 reads as 0, so no reply", hex("00 05 00"), Family::None, 0, 0},
        {"10 bytes", hex("00 14 00 15 00 00 00 00 00 06"), Family::Sharing, 6, 0},
        {"type byte is byte 9 only", hex("00 14 00 15 00 00 00 00 01 07 00 00"), Family::Sharing, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the empty case data() may be null, so classifyReply must not read through it when
        // the length is 0.
        const Reply r = classifyReply(c.datagram.data(), c.datagram.size());
        EXPECT_EQ(r.family, c.family);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.payloadLength, c.payloadLength);
    }
}

// The receive buffer is reused, so bytes beyond the received length belong to an older datagram.
// The readers must go by the length held in the Reply and give zeros or empty text there.
TEST(Frame, ShortDatagramReadsZerosNotStaleBytes) {
    // A buffer that held a longer datagram before: only `length` bytes are new.
    Bytes buffer = reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 240, 64, "Stale"));
    // 15 bytes count as received: the header, the two flag bytes and the high byte of the width.
    // The low byte of 240 still lies next in the buffer, and reading it would give 240 instead of
    // 0.
    const Reply r = classifyReply(buffer.data(), FrameHeaderSize + 3);  // flags and one width byte
    EXPECT_EQ(payloadByte(r, ConnectFlagsOffset), 3);
    EXPECT_EQ(payloadU16(r, ConnectWidthOffset), 0x0000);  // 00 received, the second byte missing: 0
    EXPECT_EQ(payloadU16(r, ConnectHeightOffset), 0);
    EXPECT_EQ(payloadTextLength(r, ConnectNameOffset, 99), 0u);
    // Length 9 covers bytes 0-8, so the type in byte 9 is just outside and reads as 0, although
    // the buffer still holds it.
    const Reply cutInByte9 = classifyReply(buffer.data(), 9);
    EXPECT_EQ(cutInByte9.type, 0);
}

// The length excludes the terminator and is the smallest of three bounds: the first zero byte, the
// end of the datagram and the caller's limit. Text from the network may lack a terminator, so
// callers can't rely on finding one.
TEST(Frame, TextEndsAtTerminatorDatagramEndOrLimit) {
    Bytes d = reply(Family::Sharing, LoginChallenge, textBytes("abcdef", false));
    EXPECT_EQ(payloadTextLength(classifyReply(d.data(), d.size()), 0, 32), 6u);  // runs to the end
    d = reply(Family::Sharing, LoginChallenge, textBytes("abc"));
    // A byte behind the terminator: counting to the end of the datagram would give 5 instead of 3.
    d.push_back('x');
    EXPECT_EQ(payloadTextLength(classifyReply(d.data(), d.size()), 0, 32), 3u);  // its terminator
    d = reply(Family::Sharing, LoginChallenge, Bytes(40, 'q'));
    EXPECT_EQ(payloadTextLength(classifyReply(d.data(), d.size()), 0, 32), 32u);  // the limit
    // Offset 45 lies beyond the 40 payload bytes. The result must be 0; an unsigned 40 - 45 would
    // wrap to a huge remaining length.
    EXPECT_EQ(payloadTextLength(classifyReply(d.data(), d.size()), 45, 32), 0u);  // past the end
}

}  // namespace
