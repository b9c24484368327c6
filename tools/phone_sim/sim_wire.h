// The phone's side of the wire, written apart from the client's frame code so
// that a layout fault in the client shows up here instead of being mirrored.
// Pure functions only: no sockets, no clock; phone_sim.cpp does the I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

constexpr int ControlFamily = 5, ControlPeer = 6;
constexpr int SharingFamily = 20, SharingPeer = 21;
constexpr std::size_t ClientFrameSize = 172, HeaderSize = 12, ChallengeBytes = 32;

// What the phone was told to be and how it misbehaves.
struct SimConfig {
    std::string e164;                   // empty: never matches a search by number
    std::string mac;                    // empty: never matches a search by MAC
    std::string password;               // the login digest is always checked against it
    std::string name = "Desk Phone";
    std::uint16_t sharingPort = 5102;
    std::uint8_t flags = 3;
    std::uint16_t width = 240, height = 64;
    std::size_t challengeLength = 32;
    bool silent = false;
    bool refuseService = false;
    bool noConnectReply = false;
    bool denyLogin = false;
    bool neverChallenge = false;
    bool countEvents = false;           // count the load stream instead of a line per event
};

// What the phone keeps for one client, known by its address and port.
struct ClientSession {
    // The 32 challenge bytes this client holds: a shorter challenge replaces
    // only its first bytes, so the rest stay from its earlier ones (zeros at first).
    unsigned char heldChallenge[ChallengeBytes] = {};
    bool loggedIn = false;
};

// The load stream (load_stream.h) as it arrived.
struct LoadCount {
    std::uint64_t received = 0;
    std::uint64_t next = 0;             // index of the event due next
    std::string firstFault;             // the first gap, repeat or stranger; empty while none
};

// Every client on its own: a client that starts holds zeros, whatever another one was sent.
struct SimSession {
    std::map<std::uint64_t, ClientSession> clients;  // by address << 16 | port
    LoadCount load;
};

struct Reply {
    std::vector<unsigned char> bytes;
    bool toSharingSocket = false;       // sent from the sharing port, else from 5100
};

struct Outcome {
    std::string line;                   // one readable line, no newline
    std::vector<Reply> replies;
};

// Where a datagram came from and on which of the phone's sockets it arrived.
struct Arrival {
    std::uint32_t address = 0;          // host order
    std::uint16_t port = 0;
    bool onSharingSocket = false;
};

// Handles one datagram as the phone would. `makeChallenge` gives the text of a
// new challenge of the configured length (random in the program, fixed in tests).
Outcome handleDatagram(const SimConfig& config, SimSession& session, const unsigned char* data,
                       std::size_t size, const Arrival& from, std::string (*makeChallenge)(std::size_t));

// Login digest: lowercase hex of MD5(hex MD5(password) + the 32 held bytes).
std::string expectedLoginResponse(const std::string& password, const unsigned char* held);

// A reply in the phone's header layout (0x00 family, 0x00 peer, type at byte 9).
std::vector<unsigned char> buildReply(int family, int type, const unsigned char* payload, std::size_t length);

bool sameMac(const std::string& a, const std::string& b);

// One line: the count of load events received and the first gap or repeat, if any.
std::string loadSummary(const LoadCount& count);

}  // namespace sim
