// The wire format and nothing else: building the 172-byte frames
// the client sends, recognising replies by bytes 1, 3 and 9, and reading their
// payloads. No sockets here: link/endpoint.cpp sends, link/receiver.cpp receives.
#pragma once

#include "core/client_state.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t FrameSize = 172, FrameHeaderSize = 12, MaxPayloadSize = 160;
constexpr std::uint16_t FrameMarker = 67;
constexpr std::uint16_t ControlPort = 5100;
constexpr std::uint32_t LimitedBroadcast = 0xFFFFFFFFu;  // 255.255.255.255

// The message families; each fixes both codes of the header. None is only
// what classifyReply says of a datagram of neither family: nothing is built
// or sent as None.
enum class Family { None, Control, Sharing };
constexpr std::uint16_t ControlFamilyCode = 5, ControlPeerCode = 6, SharingFamilyCode = 20, SharingPeerCode = 21;

// Control messages, to and from port 5100.
enum ControlMessage : int {
    ServiceStarted = 1,       // in: payload 0-1 the sharing port
    ServiceRefused = 2,       // in
    ServiceStartRequest = 3,  // out: 10 bytes
    SearchRequest = 4,        // out: 45 bytes, to the limited broadcast
    SearchReply = 5,          // in: the source address is the phone's
};

// Sharing messages, to and from the phone's sharing port.
enum SharingMessage : int {
    KeepAlive = 1,        // out: 8 zero bytes
    ConnectRequest = 2,   // out: no payload
    ConnectAccepted = 3,  // in: flags, display size, name
    LoginChallenge = 4,   // in: challenge text
    LoginResponse = 5,    // out: 32 hex characters, no terminator
    LoginAccepted = 6,    // in
    LoginDenied = 7,      // in
    // Input events (256, 258, 512-515) carry the event code as their type: link/forwarding.h.
};

constexpr std::size_t SearchPayloadSize = 45, ServiceStartPayloadSize = 10, InputPayloadSize = 8,
                      KeepAlivePayloadSize = 8, LoginResponsePayloadSize = 32;

struct Frame {
    std::uint8_t bytes[FrameSize];
};

// The whole 172 bytes: header, payload (cut to 160 bytes), zeros to the end.
// payload may be null when length is 0.
void buildFrame(Frame* frame, Family family, int type, const void* payload, std::size_t length);

// ---- Payload builders (each writes its whole payload) ------------------------------

// The first word is the method's digit: 1 by E.164 (e164 text at 20..44),
// 2 by MAC (mac text at 2..19). Texts are taken up to their terminator and
// cut to fit (24 and 17 characters).
void buildSearchPayload(std::uint8_t out[SearchPayloadSize], SearchMethod method, const char* mac, const char* e164);
void buildServiceStartPayload(std::uint8_t out[ServiceStartPayloadSize], std::uint32_t tickCount);
void buildInputPayload(std::uint8_t out[InputPayloadSize], std::uint32_t word, std::uint32_t value);

// ---- Replies -----------------------------------------------------------------------

// A received datagram seen through its classification. Every read below
// stays inside the datagram: a byte past its end reads as zero (never as a
// stale byte of an earlier, longer datagram in the same buffer).
struct Reply {
    Family family;                 // None: not a reply of the phone
    int type;                      // byte 9
    const std::uint8_t* payload;   // byte 12 of the datagram (its end when shorter)
    std::size_t payloadLength;     // bytes of payload actually received
};

Reply classifyReply(const std::uint8_t* bytes, std::size_t length);

// Payload readers: big-endian, zeros past the end.
std::uint8_t payloadByte(const Reply& reply, std::size_t offset);
std::uint16_t payloadU16(const Reply& reply, std::size_t offset);
// Length of the text at offset: up to its terminator, the datagram's end or
// limit bytes, whichever comes first. The text itself is reply.payload + offset.
std::size_t payloadTextLength(const Reply& reply, std::size_t offset, std::size_t limit);

// ConnectAccepted payload offsets and flags.
constexpr std::size_t ConnectFlagsOffset = 1, ConnectWidthOffset = 2, ConnectHeightOffset = 4, ConnectNameOffset = 6;
constexpr std::uint8_t ConnectKeyboardFlag = 0x01, ConnectMouseFlag = 0x02;
