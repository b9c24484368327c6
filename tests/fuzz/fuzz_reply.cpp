// Reply classification and dispatch (applyReply) over any datagrams from any
// source, each input on a fresh state. What must hold after every datagram:
//  - the shared texts are terminated inside their fields, zeros after;
//  - a datagram from a host other than the phone (its address on the scripted
//    interface) changes nothing, except the first SearchReply while discovery
//    waits from a host on the link it arrived on (the scripted 192.168.0.1/24;
//    that is how the phone is found); nothing arriving on another interface
//    changes anything;
//  - nothing from a broadcast or multicast source changes anything;
//  - a datagram changes only the fields its reply type owns, and the phase
//    state it sets is that type's;
//  - nothing is read past the datagram (it lives in an exact-size buffer).
//
// Input: 8 bytes of setting, then the datagrams. Setting byte 0 picks the
// source (phone, other host, 0.0.0.0, or the address in bytes 4-7), whether
// discovery waits, the search method, and (its top bit) whether the datagrams
// arrive on another interface than the scripted one; byte 1 how long the configured
// identifiers are; bytes 0-3 also seed the phone's address. Datagrams are
// split at "QDQD" (at most 8, each at most 8192 bytes).
#define QUENDRA_TEST_BUILD 1
#include "core/client_state.h"
#include "link/receiver.h"
#include "link/source_check.h"
#include "platform/net/scripted/scripted_net.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t SettingSize = 8, MaxDatagram = 8192, MaxDatagrams = 8;
constexpr char Separator[] = "QDQD";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_reply: %s\n", what);
    std::abort();
}

// The number a phase state field holds.
constexpr int number(PhaseState state) { return static_cast<int>(state); }
constexpr int number(LoginState state) { return static_cast<int>(state); }

struct Snapshot {
    int discovery, service, connect, login;
    int attempts[3], waits[3];
    std::uint32_t phoneAddress;
    std::uint16_t sharingPort, width, height;
    unsigned char phoneName[TextCapacity], displayLine[TextCapacity], challenge[ChallengeSize];
    int keyboard, mouse, idle, error, receiverRunning, keepAliveRunning;
    ClientConfig config;
};

void rawText(const SharedText<TextCapacity>& text, unsigned char* out) { text.readBytes(out, TextCapacity); }

Snapshot snapshot() {
    const ClientState& s = clientState();
    const LinkState& l = s.link;
    Snapshot n{};
    n.discovery = number(l.discoveryState.load());
    n.service = number(l.serviceState.load());
    n.connect = number(l.connectState.load());
    n.login = number(l.loginState.load());
    n.attempts[0] = l.discoveryAttempts, n.attempts[1] = l.serviceAttempts, n.attempts[2] = l.connectAttempts;
    n.waits[0] = l.discoveryWait, n.waits[1] = l.serviceWait, n.waits[2] = l.connectWait;
    n.phoneAddress = l.phoneAddress;
    n.sharingPort = l.sharingPort;
    n.width = l.displayWidth;
    n.height = l.displayHeight;
    rawText(l.phoneName, n.phoneName);
    rawText(l.displayLine, n.displayLine);
    l.challenge.readBytes(n.challenge, ChallengeSize);
    n.keyboard = l.keyboardShared;
    n.mouse = l.mouseShared;
    n.idle = l.idleTicks;
    n.error = s.error;
    n.receiverRunning = l.receiverRunning;
    n.keepAliveRunning = l.keepAliveRunning;
    std::memcpy(&n.config, &s.config, sizeof n.config);
    return n;
}

// Which fields a reply may change, by what its bytes 1, 3 and 9 say
// (missing bytes read as zero).
enum Field : unsigned {
    PhoneAddressField = 1, DiscoveryField = 2, SharingPortField = 4, ServiceField = 8, ConnectFields = 16,
    ChallengeField = 32, LoginField = 64,
};

struct Expected {
    unsigned fields = 0;
    int state = 0;  // the value the announcing phase state takes
};

Expected expectedFor(const std::uint8_t* d, std::size_t length, bool discoveryWaits) {
    auto at = [&](std::size_t i) { return i < length ? d[i] : 0; };
    const int type = at(9);
    if (at(1) == 5 && at(3) == 6) {
        if (type == 5 && discoveryWaits) return {PhoneAddressField | DiscoveryField, number(PhaseState::Done)};
        if (type == 1) return {SharingPortField | ServiceField, number(PhaseState::Done)};
        if (type == 2) return {ServiceField, number(PhaseState::Refused)};
    } else if (at(1) == 20 && at(3) == 21) {
        if (type == 3) return {ConnectFields, number(PhaseState::Done)};
        if (type == 4) return {ChallengeField | LoginField, number(LoginState::Challenged)};
        if (type == 6) return {LoginField, number(LoginState::Accepted)};
        if (type == 7) return {LoginField, number(LoginState::Denied)};
    }
    return {};
}

void checkTerminated(const unsigned char* field, const char* what) {
    const void* zero = std::memchr(field, 0, TextCapacity);
    if (zero == nullptr) fail(what);
    for (auto* p = static_cast<const unsigned char*>(zero); p < field + TextCapacity; ++p)
        if (*p != 0) fail(what);
}

void checkDatagram(const Snapshot& before, const Snapshot& after, const std::uint8_t* d, std::size_t length,
                   std::uint32_t source, std::uint32_t arrival) {
    checkTerminated(after.phoneName, "phoneName not terminated in its field, or bytes after its end");
    checkTerminated(after.displayLine, "displayLine not terminated in its field, or bytes after its end");

    if (std::memcmp(&before.config, &after.config, sizeof before.config) != 0) fail("a datagram changed the configuration");
    if (before.error != after.error) fail("a datagram changed the error code");
    if (std::memcmp(before.attempts, after.attempts, sizeof before.attempts) != 0 ||
        std::memcmp(before.waits, after.waits, sizeof before.waits) != 0)
        fail("a datagram changed an attempt limit or wait");
    if (before.idle != after.idle || before.receiverRunning != after.receiverRunning ||
        before.keepAliveRunning != after.keepAliveRunning)
        fail("a datagram changed a thread field");

    const Expected e = expectedFor(d, length, before.discovery == number(PhaseState::Waiting));
    const bool searchReply = (e.fields & DiscoveryField) != 0;
    // Only the phone may change anything, apart from the SearchReply that finds
    // it; 0.0.0.0 (a host without an address) is never the phone.
    // The scripted link is 192.168.0.1/24: its hosts are .2 to .254.
    const bool onLink = (source >> 8) == 0xC0A800u && (source & 255) > 1 && (source & 255) < 255;
    const bool broadcast = source == 0xFFFFFFFFu || (source >> 28) == 0xEu || source == 0xC0A800FFu;
    const bool applies = e.fields != 0 && source != 0 && !broadcast && arrival == ScriptedInterfaceIndex &&
                         (searchReply ? onLink : source == before.phoneAddress);
    const unsigned allowed = applies ? e.fields : 0;

    if (!(allowed & PhoneAddressField) && after.phoneAddress != before.phoneAddress)
        fail("phoneAddress changed by a datagram that may not set it");
    if ((allowed & PhoneAddressField) && after.phoneAddress != source)
        fail("a SearchReply did not take its source as the phone's address");
    if (!(allowed & DiscoveryField) && after.discovery != before.discovery) fail("discoveryState changed");
    if (!(allowed & SharingPortField) && after.sharingPort != before.sharingPort) fail("sharingPort changed");
    if (!(allowed & ServiceField) && after.service != before.service) fail("serviceState changed");
    if (!(allowed & ConnectFields) &&
        (after.connect != before.connect || after.width != before.width || after.height != before.height ||
         after.keyboard != before.keyboard || after.mouse != before.mouse ||
         std::memcmp(after.phoneName, before.phoneName, TextCapacity) != 0 ||
         std::memcmp(after.displayLine, before.displayLine, TextCapacity) != 0))
        fail("a connect field changed by a datagram that may not set it");
    if (!(allowed & ChallengeField) && std::memcmp(after.challenge, before.challenge, ChallengeSize) != 0)
        fail("challenge changed");
    if (!(allowed & LoginField) && after.login != before.login) fail("loginState changed");

    if (!applies) return;
    const int state = searchReply ? after.discovery
                      : (e.fields & ServiceField) ? after.service
                      : (e.fields & ConnectFields) ? after.connect
                                                   : after.login;
    if (state != e.state) fail("the phase state is not the one the reply announces");
    if ((e.fields & ConnectFields) && ((before.keyboard && !after.keyboard) || (before.mouse && !after.mouse)))
        fail("a ConnectAccepted cleared a sharing flag");
    // Texts come from the datagram itself: up to their terminator or the datagram's end, cut to fit.
    auto textLength = [&](std::size_t from, std::size_t limit) {
        std::size_t n = 0;
        while (from + n < length && n < limit && d[from + n] != 0) ++n;
        return n;
    };
    if (e.fields & ConnectFields) {
        const std::size_t nameLength = textLength(18, TextCapacity - 1);
        if (std::strlen(reinterpret_cast<const char*>(after.phoneName)) != nameLength ||
            (nameLength > 0 && std::memcmp(after.phoneName, d + 18, nameLength) != 0))
            fail("phoneName is not the datagram's name text");
    }
    if (e.fields & ChallengeField) {
        // The text replaces the first bytes; every later byte keeps its value.
        const std::size_t n = textLength(12, ChallengeSize);
        if ((n > 0 && std::memcmp(after.challenge, d + 12, n) != 0) ||
            std::memcmp(after.challenge + n, before.challenge + n, ChallengeSize - n) != 0)
            fail("challenge is not the datagram's text over the earlier challenge");
    }
}

void configure(const std::uint8_t* setting) {
    resetClientStateForTest();
    forgetInterfaceListForTest();
    ClientState& s = clientState();
    const unsigned choice = setting[0];
    const char methods[] = {'1', '2', '3', 'x'};
    s.config.searchMethod[0] = methods[(choice >> 3) & 3];
    // Identifiers from empty to full, so a display line of any length is built.
    const std::size_t fill = setting[1];
    std::memset(s.config.e164, 'e', std::min<std::size_t>(fill % E164Capacity, E164Capacity - 1));
    std::memset(s.config.mac, 'm', std::min<std::size_t>(fill % MacCapacity, MacCapacity - 1));
    std::memset(s.config.ipText, 'i', std::min<std::size_t>(fill, IpTextCapacity - 1));
    std::memcpy(s.config.password, "fuzz-password", 14);
    std::uint32_t phone = 0;
    std::memcpy(&phone, setting, 4);
    if ((choice & 4) != 0) s.link.discoveryState = PhaseState::Waiting;
    else if ((choice & 0x20) != 0) s.link.discoveryState = PhaseState::Done;
    s.link.phoneAddress = (choice & 0x40) != 0 ? phone : 0xC0A80002u;  // 192.168.0.2, on the scripted link
    pinPhoneInterface(ScriptedInterfaceIndex);
}

// Interface 2 is not in the scripted list: another link.
std::uint32_t arrivalFor(const std::uint8_t* setting) { return (setting[0] & 0x80) != 0 ? 2 : ScriptedInterfaceIndex; }

std::uint32_t sourceFor(const std::uint8_t* setting) {
    std::uint32_t given;
    std::memcpy(&given, setting + 4, 4);
    switch (setting[0] & 3) {
        case 0: return clientState().link.phoneAddress;
        case 1: return clientState().link.phoneAddress ^ 0x00000001u;  // a neighbour on the same link
        case 2: return 0;
        default: return given;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < SettingSize) return 0;
    configure(data);
    const std::uint8_t* rest = data + SettingSize;
    std::size_t left = size - SettingSize;
    for (std::size_t count = 0; count < MaxDatagrams; ++count) {
        const std::uint8_t* cut = nullptr;
        for (std::size_t i = 0; i + 4 <= left && cut == nullptr; ++i)
            if (std::memcmp(rest + i, Separator, 4) == 0) cut = rest + i;
        const std::size_t length = cut != nullptr ? static_cast<std::size_t>(cut - rest) : left;
        if (length <= MaxDatagram) {
            // Exact size: a read past the datagram is a sanitizer report, not a stale byte.
            std::vector<std::uint8_t> datagram(rest, rest + length);
            const std::uint32_t source = sourceFor(data);
            const Snapshot before = snapshot();
            const std::uint32_t arrival = arrivalFor(data);
            applyReply(datagram.data(), datagram.size(), {source, arrival});
            checkDatagram(before, snapshot(), datagram.data(), datagram.size(), source, arrival);
        }
        if (cut == nullptr) break;
        rest = cut + 4;
        left -= length + 4;
    }
    return 0;
}
