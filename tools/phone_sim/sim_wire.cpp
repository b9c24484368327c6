/*
 * Turns one datagram into a line to print and the replies to send, and does no socket work itself.
 * handleDatagram checks the frame layout, the type, the payload length and the port in that order;
 * the handlers rely on it and read payload bytes without length checks. The challenge made at
 * connect is kept per client address and port, the login digest is checked against it, and events
 * from a client that has not logged in are marked so. In counting mode, events of a logged-in
 * client are matched against the load stream instead of printed.
 */
#include "tools/phone_sim/sim_wire.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "digest/md5.h"
#include "tools/phone_sim/load_stream.h"

namespace sim {
namespace {

// Words are big-endian: bytes 0x02 0x01 give 513, a press. The caller must know that two bytes, or
// four for word32, are there.
unsigned word16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }
std::uint32_t word32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The attribute lets the compiler check the arguments against the pattern. It needs this separate
// declaration because GCC refuses it on a definition.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Text as a person reads it in one line: printable ASCII as is, the rest escaped.
std::string quoted(const unsigned char* bytes, std::size_t length) {
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            out += format("\\x%02x", c);
        }
    }
    return out + "\"";
}

std::string characterText(unsigned code) {
    switch (code) {
    case '\r': return "'\\r'";
    case '\n': return "'\\n'";
    case '\t': return "'\\t'";
    case '\b': return "'\\b'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    }
    if (code >= 0x20 && code < 0x7f) return format("'%c'", char(code));
    return format("'\\x%02x'", code & 0xFF);
}

bool allZero(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Length of zero-terminated text inside a fixed field, or n when it has no terminator.
std::size_t fieldTextLength(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] != 0) ++i;
    return i;
}

// payload points into the caller's buffer, so a view lasts only until the next datagram is
// received. checkHeader fills it only when the whole header passes.
struct FrameView {
    int family = 0;
    int type = 0;
    const unsigned char* payload = nullptr;
    std::size_t length = 0;
};

// Checks every byte the client's frame layout fixes; answers the problem or "".
std::string checkHeader(const unsigned char* d, std::size_t size, FrameView& view) {
    if (size != ClientFrameSize) return format("length %zu, not 172", size);
    unsigned family = word16(d), marker = word16(d + 2), peer = word16(d + 4);
    unsigned length = word16(d + 6), type = word16(d + 8), reserved = word16(d + 10);
    if (family != unsigned(ControlFamily) && family != unsigned(SharingFamily))
        return format("family word 0x%04x", family);
    if (marker != 0x0043) return format("marker word 0x%04x, not 0x0043", marker);
    unsigned wantPeer = family == unsigned(ControlFamily) ? ControlPeer : SharingPeer;
    if (peer != wantPeer) return format("peer word 0x%04x, not 0x%04x", peer, wantPeer);
    if (reserved != 0) return format("reserved word 0x%04x", reserved);
    // This must precede the padding check: a larger length would make its unsigned subtraction
    // wrap and read far past the frame.
    if (length > ClientFrameSize - HeaderSize) return format("payload length %u", length);
    if (!allZero(d + HeaderSize + length, ClientFrameSize - HeaderSize - length))
        return "bytes after the payload are not zero";
    view.family = int(family);
    view.type = int(type);
    view.payload = d + HeaderSize;
    view.length = length;
    return "";
}

// The handlers count on these sizes: a search is 2 + 18 + 25 = 45 bytes, a login 32 hex digits and
// an event 8 bytes. An unknown type also gives 0, so knownType must be asked first, and a new type
// belongs in both.
std::size_t expectedLength(int family, int type) {
    if (family == ControlFamily) {
        if (type == 4) return 45;
        if (type == 3) return 10;
        return 0;
    }
    switch (type) {
    case 1: case 256: case 258: case 512: case 513: case 514: case 515: return 8;
    case 2: return 0;
    case 5: return 32;
    }
    return 0;
}

bool knownType(int family, int type) {
    if (family == ControlFamily) return type == 3 || type == 4;
    switch (type) {
    case 1: case 2: case 5: case 256: case 258: case 512: case 513: case 514: case 515: return true;
    }
    return false;
}

Outcome bad(const std::string& problem) { return {"bad frame: " + problem, {}}; }

Outcome handleSearch(const SimConfig& config, const FrameView& f) {
    const unsigned char* p = f.payload;
    unsigned method = word16(p);
    const unsigned char* macField = p + 2;   // 18 bytes
    const unsigned char* e164Field = p + 20; // 25 bytes
    bool matches = false;
    std::string line;
    if (method == 1) {
        if (!allZero(macField, 18)) return bad("search by number with a MAC field");
        std::size_t n = fieldTextLength(e164Field, 25);
        if (n == 25) return bad("number field not terminated");
        if (!allZero(e164Field + n, 25 - n)) return bad("bytes after the number are not zero");
        std::string number(reinterpret_cast<const char*>(e164Field), n);
        // An empty number passes the checks above, so without the first test it would match a
        // phone set up with none.
        matches = !config.e164.empty() && number == config.e164;
        line = "search e164 " + quoted(e164Field, n);
    } else if (method == 2) {
        if (!allZero(e164Field, 25)) return bad("search by MAC with a number field");
        std::size_t n = fieldTextLength(macField, 18);
        // A full field without a closing zero gives 18 and fails here; 17 means the zero stands at
        // index 17.
        if (n != 17) return bad(format("MAC field holds %zu characters, not 17", n));
        if (macField[17] != 0) return bad("MAC field not terminated");
        std::string mac(reinterpret_cast<const char*>(macField), n);
        matches = !config.mac.empty() && sameMac(mac, config.mac);
        line = "search mac " + quoted(macField, n);
    } else {
        return bad(format("search method %u", method));
    }
    Outcome out;
    if (!matches) {
        out.line = line + " (not this phone)";
        return out;
    }
    out.line = line;
    if (!config.silent) out.replies.push_back({buildReply(ControlFamily, 5, nullptr, 0), false});
    return out;
}

// The port fills the low 16 bits and the address the bits above, so two different senders never
// share a key. A client that changes its port gets another session.
std::uint64_t clientKey(const Arrival& from) { return std::uint64_t(from.address) << 16 | from.port; }

Outcome handleServiceStart(const SimConfig& config, SimSession& session, const FrameView& f, const Arrival& from) {
    const unsigned char* p = f.payload;
    if (word16(p) != 6 || word16(p + 6) != 10 || word16(p + 8) != 1)
        return bad(format("service-start constants %u %u %u, not 6 10 1", word16(p), word16(p + 6), word16(p + 8)));
    // A client starts its session with a service start: it holds no challenge yet.
    session.clients[clientKey(from)] = ClientSession{};
    Outcome out{"service-start", {}};
    if (config.silent) return out;
    if (config.refuseService) {
        out.replies.push_back({buildReply(ControlFamily, 2, nullptr, 0), false});
    } else {
        unsigned char port[2] = {static_cast<unsigned char>(config.sharingPort >> 8),
                                 static_cast<unsigned char>(config.sharingPort & 0xFF)};
        out.replies.push_back({buildReply(ControlFamily, 1, port, 2), false});
    }
    return out;
}

std::vector<unsigned char> connectAcceptedPayload(const SimConfig& config) {
    // Six fixed bytes, the first left 0, then the name and a closing zero. Flags 3, a 240 by 64
    // display and a ten-letter name give 00 03 00 F0 00 40, the name and 00: 17 bytes.
    std::vector<unsigned char> p(6);
    p[1] = config.flags;
    p[2] = static_cast<unsigned char>(config.width >> 8);
    p[3] = static_cast<unsigned char>(config.width & 0xFF);
    p[4] = static_cast<unsigned char>(config.height >> 8);
    p[5] = static_cast<unsigned char>(config.height & 0xFF);
    p.insert(p.end(), config.name.begin(), config.name.end());
    p.push_back(0);
    return p;
}

// Answers with the acceptance and then a challenge, each only if the scenario allows it. The
// challenge must be stored in the client's session here, as handleLogin has nothing else to check
// the digest against.
Outcome handleConnect(const SimConfig& config, ClientSession& client, std::string (*makeChallenge)(std::size_t)) {
    Outcome out{"connect", {}};
    if (config.silent || config.noConnectReply) return out;
    std::vector<unsigned char> accepted = connectAcceptedPayload(config);
    out.replies.push_back({buildReply(SharingFamily, 3, accepted.data(), accepted.size()), true});
    if (config.neverChallenge) return out;
    std::string text = makeChallenge(config.challengeLength);
    // A challenge may have up to 64 characters. It is sent whole, but no more than ChallengeBytes
    // of it are kept for the digest.
    std::memcpy(client.heldChallenge, text.data(), text.size() < ChallengeBytes ? text.size() : ChallengeBytes);
    std::vector<unsigned char> challenge(text.begin(), text.end());
    challenge.push_back(0);
    out.replies.push_back({buildReply(SharingFamily, 4, challenge.data(), challenge.size()), true});
    return out;
}

Outcome handleLogin(const SimConfig& config, ClientSession& client, const FrameView& f) {
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned char c = f.payload[i];
        // An uppercase digest is a bad frame, not a denied login, and leaves the client's login
        // state as it was.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return bad("login response is not 32 lowercase hex digits");
    }
    std::string expected = expectedLoginResponse(config.password, client.heldChallenge);
    // Compared over every byte so the time taken says nothing about the digest.
    unsigned difference = 0;
    for (std::size_t i = 0; i < 32; ++i) difference |= unsigned(f.payload[i] ^ static_cast<unsigned char>(expected[i]));
    Outcome out;
    // --deny-login outweighs a right digest. A failed attempt also ends an earlier login, since
    // the flag is overwritten.
    bool accepted = difference == 0 && !config.denyLogin;
    client.loggedIn = accepted;
    if (accepted) {
        out.line = "login ok";
    } else {
        out.line = config.denyLogin ? "login denied" : "login denied (wrong digest)";
    }
    if (!config.silent) out.replies.push_back({buildReply(SharingFamily, accepted ? 6 : 7, nullptr, 0), true});
    return out;
}

// An empty answer means the payload breaks a rule of its type, and handleDatagram reports it as a
// bad frame.
std::string eventLine(const FrameView& f) {
    const unsigned char* p = f.payload;
    unsigned word = word16(p);
    std::uint32_t value = word32(p + 4);
    if (word16(p + 2) != 0) return "";
    // Positions are signed 16-bit halves: 0xFFFE0005 is x=5, y=-2.
    auto x = static_cast<std::int16_t>(value & 0xFFFF), y = static_cast<std::int16_t>(value >> 16);
    switch (f.type) {
    case 1: return allZero(p, 8) ? "keepalive" : "";
    case 256: return value == 0 ? format("key 0x%02x", word) : "";
    case 258: return format("char %s 0x%02x flags 0x%02x", characterText(word).c_str(), word, unsigned(value));
    case 512: return format("move x=%d y=%d buttons 0x%04x", x, y, word);
    case 513: return format("down x=%d y=%d buttons 0x%04x", x, y, word);
    case 514: return format("up x=%d y=%d buttons 0x%04x", x, y, word);
    case 515: return format("double x=%d y=%d buttons 0x%04x", x, y, word);
    }
    return "";
}

bool isLoadEvent(const FrameView& f, std::uint64_t index) {
    const load::Event e = load::event(index);
    return e.code == f.type && e.word == word16(f.payload) && word16(f.payload + 2) == 0 &&
           e.value == word32(f.payload + 4);
}

// Where an event belongs in the stream: the nearest index that matches it, ahead of the one
// due (a gap) or behind it (a repeat). Moves and presses carry their index, so they match once.
void countLoadEvent(LoadCount& c, const FrameView& f) {
    ++c.received;
    if (isLoadEvent(f, c.next)) {
        ++c.next;
        return;
    }
    // After the first fault only a short search keeps the count going.
    const std::uint64_t reach = c.firstFault.empty() ? 1u << 16 : 64;
    std::string fault;
    std::uint64_t d = 1;
    // Tries the distances outward, ahead before behind. With event 4 due, event 6 matches at d 2:
    // events 4..5 are missing and next becomes 7. If event 6 comes once more, it matches at d 1
    // behind, a repeat, and next stays 7.
    for (; d <= reach; ++d) {
        if (isLoadEvent(f, c.next + d)) {
            fault = format("gap: events %llu..%llu missing, event %llu came next", (unsigned long long)c.next,
                           (unsigned long long)(c.next + d - 1), (unsigned long long)(c.next + d));
            c.next += d + 1;
            break;
        }
        // The first test keeps next - d from wrapping below zero near the start.
        if (d <= c.next && isLoadEvent(f, c.next - d)) {
            fault = format("repeat: event %llu again after event %llu", (unsigned long long)(c.next - d),
                           (unsigned long long)(c.next - 1));
            break;
        }
    }
    if (d > reach) fault = format("event of type %d not of the stream after event %llu", f.type,
                                  (unsigned long long)c.next - 1);
    if (c.firstFault.empty()) c.firstFault = fault;
}

}  // namespace

// A loss at the very end leaves no fault, as no later event shows the gap: 98 received with "none"
// after 100 sent means the last two are missing.
std::string loadSummary(const LoadCount& c) {
    return format("load: received %llu events; first gap or repeat: %s", (unsigned long long)c.received,
                  c.firstFault.empty() ? "none" : c.firstFault.c_str());
}

bool sameMac(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A reply's header is not the client's: the peer code sits in the second word, there is no 0x0043
// marker, and the datagram is not padded to 172 bytes.
std::vector<unsigned char> buildReply(int family, int type, const unsigned char* payload, std::size_t length) {
    std::vector<unsigned char> d(HeaderSize + length, 0);
    d[1] = static_cast<unsigned char>(family);
    d[3] = static_cast<unsigned char>(family == ControlFamily ? ControlPeer : SharingPeer);
    d[6] = static_cast<unsigned char>(length >> 8);
    d[7] = static_cast<unsigned char>(length & 0xFF);
    d[9] = static_cast<unsigned char>(type);
    if (length) std::memcpy(d.data() + HeaderSize, payload, length);
    return d;
}

// Hashes the password, writes that digest as 32 hex characters, appends 32 held challenge bytes
// and hashes the 64 bytes again. held must have at least 32 bytes; the 33rd byte of hex is not
// hashed.
std::string expectedLoginResponse(const std::string& password, const unsigned char* held) {
    unsigned char digest[16];
    char hex[33];
    md5Digest(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    toHex(digest, hex);
    unsigned char m[64];
    std::memcpy(m, hex, 32);
    std::memcpy(m + 32, held, 32);
    md5Digest(m, sizeof m, digest);
    toHex(digest, hex);
    return std::string(hex, 32);
}

Outcome handleDatagram(const SimConfig& config, SimSession& session, const unsigned char* data, std::size_t size,
                       const Arrival& from, std::string (*makeChallenge)(std::size_t)) {
    if (size == 0) return bad("empty datagram");
    FrameView f;
    std::string problem = checkHeader(data, size, f);
    if (!problem.empty()) return bad(problem);
    if (!knownType(f.family, f.type))
        return bad(format("unknown %s type %d", f.family == ControlFamily ? "control" : "sharing", f.type));
    if (f.length != expectedLength(f.family, f.type))
        return bad(format("type %d with payload length %zu, not %zu", f.type, f.length, expectedLength(f.family, f.type)));
    bool sharing = f.family == SharingFamily;
    // With the sharing port set to 5100 one socket serves both families.
    bool sameSocket = config.sharingPort == 5100;
    if (!sameSocket && sharing != from.onSharingSocket)
        return bad(sharing ? "sharing frame on the control port" : "control frame on the sharing port");

    // knownType left only types 3 and 4 for control, so whatever is not a search is a service
    // start.
    if (!sharing) return f.type == 4 ? handleSearch(config, f) : handleServiceStart(config, session, f, from);
    ClientSession& client = session.clients[clientKey(from)];
    // A connect or login ends here; the types left all carry 8 bytes, which the quoted dump below
    // relies on.
    switch (f.type) {
    case 2: return handleConnect(config, client, makeChallenge);
    case 5: return handleLogin(config, client, f);
    }
    std::string line = eventLine(f);
    if (line.empty()) return bad(format("type %d payload %s", f.type, quoted(f.payload, 8).c_str()));
    // Events before login are printed even in counting mode and do not enter the count, so a run
    // must log in first.
    if (!client.loggedIn) return {line + " (not logged in)", {}};
    // Keepalives are not part of the stream; counting one would be taken for a fault.
    if (config.countEvents && f.type != 1) {
        countLoadEvent(session.load, f);
        return {};
    }
    return {line, {}};
}

}  // namespace sim
