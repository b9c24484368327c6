// Frames are built whole into a caller's buffer (no allocation): the send
// path of every keystroke goes through buildFrame.
#include "link/frame.h"

#include <cstring>

namespace {

void putU16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    putU16(at, value >> 16);
    putU16(at + 2, value);
}

std::size_t textLength(const char* text, std::size_t limit) { return text == nullptr ? 0 : strnlen(text, limit); }

}  // namespace

void buildFrame(Frame* frame, Family family, int type, const void* payload, std::size_t length) {
    if (length > MaxPayloadSize) length = MaxPayloadSize;
    if (payload == nullptr) length = 0;
    std::uint8_t* b = frame->bytes;
    const bool control = family == Family::Control;
    putU16(b + 0, control ? ControlFamilyCode : SharingFamilyCode);
    putU16(b + 2, FrameMarker);
    putU16(b + 4, control ? ControlPeerCode : SharingPeerCode);
    putU16(b + 6, static_cast<std::uint32_t>(length));
    putU16(b + 8, static_cast<std::uint32_t>(type));
    putU16(b + 10, 0);
    if (length > 0) std::memcpy(b + FrameHeaderSize, payload, length);
    std::memset(b + FrameHeaderSize + length, 0, MaxPayloadSize - length);
}

void buildSearchPayload(std::uint8_t out[SearchPayloadSize], SearchMethod method, const char* mac, const char* e164) {
    std::memset(out, 0, SearchPayloadSize);
    putU16(out, static_cast<std::uint32_t>(static_cast<char>(method) - '0'));
    if (method == SearchMethod::ByMac) std::memcpy(out + 2, mac, textLength(mac, 17));     // 18 bytes: 17 and a zero
    if (method == SearchMethod::ByE164) std::memcpy(out + 20, e164, textLength(e164, 24));  // 25 bytes, zero-terminated
}

void buildServiceStartPayload(std::uint8_t out[ServiceStartPayloadSize], std::uint32_t tickCount) {
    // The constants 6, 10 and 1 mean something to the phone only.
    putU16(out, 6);
    putU32(out + 2, tickCount);
    putU16(out + 6, 10);
    putU16(out + 8, 1);
}

void buildInputPayload(std::uint8_t out[InputPayloadSize], std::uint32_t word, std::uint32_t value) {
    putU16(out, word & 0xFFFF);
    putU16(out + 2, 0);
    putU32(out + 4, value);
}

Reply classifyReply(const std::uint8_t* bytes, std::size_t length) {
    auto at = [bytes, length](std::size_t i) -> std::uint8_t { return i < length ? bytes[i] : 0; };
    // The payload pointer never goes past the datagram's end (a fuzzer's
    // exact-size buffer included); past the end only the length says "none".
    const std::size_t start = length < FrameHeaderSize ? length : FrameHeaderSize;
    Reply r{Family::None, at(9), bytes + start, length - start};
    // Only the low bytes of the first two words: byte 3 of the client's own
    // frames is the marker 0x43, so its own broadcast never counts as a reply.
    if (at(1) == ControlFamilyCode && at(3) == ControlPeerCode) r.family = Family::Control;
    else if (at(1) == SharingFamilyCode && at(3) == SharingPeerCode) r.family = Family::Sharing;
    return r;
}

std::uint8_t payloadByte(const Reply& reply, std::size_t offset) {
    return offset < reply.payloadLength ? reply.payload[offset] : 0;
}

std::uint16_t payloadU16(const Reply& reply, std::size_t offset) {
    return static_cast<std::uint16_t>(payloadByte(reply, offset) << 8 | payloadByte(reply, offset + 1));
}

std::size_t payloadTextLength(const Reply& reply, std::size_t offset, std::size_t limit) {
    if (offset >= reply.payloadLength) return 0;
    const std::size_t available = reply.payloadLength - offset;
    const auto* text = reinterpret_cast<const char*>(reply.payload + offset);
    return strnlen(text, available < limit ? available : limit);
}
