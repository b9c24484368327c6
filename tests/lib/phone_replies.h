// Datagrams as a phone sends them, for every test that plays the phone on the
// scripted socket: the family's two codes in bytes 1 and 3, the payload length
// in byte 7, the type in byte 9, the payload from byte 12. Written out byte by
// byte rather than through link/frame.h, so that a fault in the client's own
// frame code cannot hide in the tests' replies.
#pragma once

#include "link/frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes reply(Family family, int type, const Bytes& payload = {}) {
    constexpr std::size_t header = 12;
    // Sized once and filled by index: GCC 12 misreports vector::insert here (-Warray-bounds).
    Bytes b(header + payload.size(), 0);
    b[1] = family == Family::Control ? 5 : 20;
    b[3] = family == Family::Control ? 6 : 21;
    b[7] = static_cast<std::uint8_t>(payload.size());
    b[9] = static_cast<std::uint8_t>(type);
    for (std::size_t i = 0; i < payload.size(); ++i) b[header + i] = payload[i];
    return b;
}

inline Bytes textBytes(const char* text, bool terminate = true) {
    Bytes b(text, text + std::strlen(text));
    if (terminate) b.push_back(0);
    return b;
}

// Byte 0 unread, byte 1 the sharing flags, then width and height big-endian
// and the zero-terminated name.
inline Bytes connectAcceptedPayload(std::uint8_t flags, std::uint16_t width, std::uint16_t height, const char* name) {
    Bytes p = {0, flags, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
               static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height)};
    Bytes n = textBytes(name);
    p.insert(p.end(), n.begin(), n.end());
    return p;
}
