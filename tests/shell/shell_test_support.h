// Pieces shared by the main-window and start-up tests: the events the
// scripted socket saw, decoded, and a scripted phone that answers the handshake.
#pragma once

#include "platform/net/scripted/scripted_net.h"

#include <cstdint>
#include <ostream>
#include <vector>

// One InputEvent as it left the socket.
struct SentEvent {
    int type;
    std::uint32_t word;
    std::uint32_t value;
    bool operator==(const SentEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SentEvent& e) {
    return out << "{" << e.type << ", 0x" << std::hex << e.word << ", 0x" << e.value << std::dec << "}";
}

inline unsigned be16(const std::vector<std::uint8_t>& b, std::size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }
inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}

// Input events (and nothing else) the client sent, in order.
inline std::vector<SentEvent> sentEvents() {
    std::vector<SentEvent> events;
    for (const SentDatagram& d : scriptedNetSent()) {
        if (d.bytes.size() != 172 || be16(d.bytes, 0) != 20) continue;
        const int type = static_cast<int>(be16(d.bytes, 8));
        if (type < 256) continue;
        events.push_back({type, be16(d.bytes, 12), be32(d.bytes, 16)});
    }
    return events;
}

struct ScriptedPhone {
    std::uint32_t address;
    std::uint16_t sharingPort;
    std::uint8_t flags;
    std::uint16_t width, height;
    const char* name;
    bool answersConnect = true;  // false: silent from the connect request on
    bool acceptsLogin = true;    // false: LoginDenied for every response
};

// Answers search, service start, connect and login on the sending thread, as
// a phone on the client's own link would (the scripted interface list is
// set to the phone's /24), each reply due at once.
void answerAsPhone(const ScriptedPhone& phone);
