// The one process-wide client state: what the user configured, what the
// handshake has learnt, the current error code and the title. The link and
// the configuration both read and write these fields directly, so they live
// below both; start at `clientState()`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>


enum ErrorCode : int {
    NoError = 0,
    WinsockFailure = 1,
    SocketFailure = 2,
    BindFailure = 3,
    ThreadFailure = 4,
    MemoryFailure = 5,
    ReceiveFailure = 6,
    PhoneNotFound = 7,
    ServiceStartFailed = 8,
    ServiceFailed = 9,
    InvalidConfiguration = 10,
    SendError = 11,
    LoginRejected = 12,
};

// Phase state values
enum : int {
    DiscoverySend = 1, DiscoveryWaiting = 2, DiscoveryFound = 3,
    ServiceSend = 1, ServiceWaiting = 2, ServiceStartedState = 3, ServiceRefusedState = 4,
    ConnectSend = 1, ConnectWaiting = 2, ConnectAcceptedState = 3,
    LoginWaiting = 5, LoginAcceptedState = 6, LoginDeniedState = 7, LoginChallenged = 8,
};

constexpr std::size_t E164Capacity = 25, MacCapacity = 18, IpTextCapacity = 256, SearchMethodCapacity = 2,
                      PasswordCapacity = 24, TextCapacity = 100, ChallengeSize = 32;

struct ClientConfig {
    char e164[E164Capacity];
    char mac[MacCapacity];
    char ipText[IpTextCapacity];
    char searchMethod[SearchMethodCapacity];  // '1' E.164, '2' MAC, '3' IP address, or empty
    char password[PasswordCapacity];          // memory only
};

// Text the receiver thread writes while other threads read it: relaxed atomic
// bytes, published by the release store of the phase state that announces them.
template <std::size_t N>
struct SharedText {
    // Held as whole words: a dozen relaxed stores per text instead of a
    // hundred byte stores keeps applying a ConnectAccepted well under 100 ns.
    static constexpr std::size_t WordCount = (N + 7) / 8;
    std::atomic<std::uint64_t> words[WordCount];
    // Copies out the text up to its terminator, at most capacity - 1 bytes,
    // terminates it and zero-fills the rest of out.
    void read(char* out, std::size_t capacity) const;
    // Stores text cut to N - 1 bytes (and at an embedded zero) with zeros in
    // every byte after it, so the field is always terminated and zero-filled.
    void write(const char* text, std::size_t length);
    // Raw bytes (the challenge, which is not text): count is at most N.
    void readBytes(unsigned char* out, std::size_t count) const;
    // Replaces the first count bytes (at most N); the others keep their values.
    void replacePrefix(const unsigned char* in, std::size_t count);
    unsigned char byteAt(std::size_t index) const;
};

struct LinkState {
    std::atomic<int> discoveryState{DiscoverySend};
    std::atomic<int> discoveryAttempts{5};
    std::atomic<int> discoveryWait{2};
    std::atomic<int> serviceState{ServiceSend};
    std::atomic<int> serviceAttempts{3};
    std::atomic<int> serviceWait{4};
    std::atomic<int> connectState{ConnectSend};
    std::atomic<int> connectAttempts{3};
    std::atomic<int> connectWait{4};
    std::atomic<int> loginState{LoginWaiting};
    std::atomic<std::uint32_t> phoneAddress{0};
    std::atomic<std::uint16_t> sharingPort{0};
    std::atomic<std::uint16_t> windowWidth{100};
    std::atomic<std::uint16_t> windowHeight{100};
    SharedText<TextCapacity> phoneName{};
    SharedText<TextCapacity> displayLine{};
    SharedText<ChallengeSize> challenge{};  // raw bytes, not terminated
    std::atomic<int> keyboardShared{0};
    std::atomic<int> mouseShared{0};
    std::atomic<int> idleTicks{0};
    int lastEventCode = 0;                   // main thread only
    std::atomic<int> receiverRunning{0};
    std::atomic<int> keepAliveRunning{0};
};

struct ClientState {
    ClientConfig config;
    LinkState link;
    std::atomic<int> error{NoError};
    char title[TextCapacity];                // set once at start-up, before any other thread
};

// The process-wide instance, with the start values, living until the process ends.
ClientState& clientState();

const char* errorText(int code);

// Copies text into a fixed field: clears the whole field first, then copies
// at most capacity - 1 bytes, so the field is always terminated.
void setTextField(char* field, std::size_t capacity, const char* text, std::size_t length);

#ifdef QUENDRA_TEST_BUILD
// Back to the start values (tests only; a process normally never does this).
void resetClientStateForTest();
#endif
