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

// Where a request-reply phase (discovery, service start, sharing connect)
// stands. The phase moves itself between Send and Waiting; only the receiver
// stores Done (found, started, accepted) or Refused (service start only).
enum class PhaseState : int { Send = 1, Waiting = 2, Done = 3, Refused = 4 };

// Where the login stands. The receiver stores every value but Waiting's
// return after a challenge, which the login makes itself.
enum class LoginState : int { Waiting = 5, Accepted = 6, Denied = 7, Challenged = 8 };

// How the phone is found. The configuration holds the enumerator's own
// character ('1', '2', '3'), stored as it is; an empty field or any other
// byte names no method, so every switch over it needs its default.
enum class SearchMethod : char { ByE164 = '1', ByMac = '2', ByAddress = '3' };

constexpr std::size_t E164Capacity = 25, MacCapacity = 18, IpTextCapacity = 256, SearchMethodCapacity = 2,
                      PasswordCapacity = 24, TextCapacity = 100, ChallengeSize = 32;

struct ClientConfig {
    char e164[E164Capacity];
    char mac[MacCapacity];
    char ipText[IpTextCapacity];
    char searchMethod[SearchMethodCapacity];  // a SearchMethod's character, or empty
    char password[PasswordCapacity];          // memory only
};

// The configured method: any byte, a SearchMethod only when it is one of its three.
inline SearchMethod searchMethodOf(const ClientConfig& config) {
    return static_cast<SearchMethod>(config.searchMethod[0]);
}
// Stores the method's character and its terminator.
inline void setSearchMethod(ClientConfig& config, SearchMethod method) {
    config.searchMethod[0] = static_cast<char>(method);
    config.searchMethod[1] = '\0';
}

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
    std::atomic<PhaseState> discoveryState{PhaseState::Send};
    std::atomic<int> discoveryAttempts{5};
    std::atomic<int> discoveryWait{2};
    std::atomic<PhaseState> serviceState{PhaseState::Send};
    std::atomic<int> serviceAttempts{3};
    std::atomic<int> serviceWait{4};
    std::atomic<PhaseState> connectState{PhaseState::Send};
    std::atomic<int> connectAttempts{3};
    std::atomic<int> connectWait{4};
    std::atomic<LoginState> loginState{LoginState::Waiting};
    std::atomic<std::uint32_t> phoneAddress{0};
    std::atomic<std::uint16_t> sharingPort{0};
    // The phone's display as ConnectAccepted reports it (100 x 100 before);
    // the shell sizes the main window from it and never writes it.
    std::atomic<std::uint16_t> displayWidth{100};
    std::atomic<std::uint16_t> displayHeight{100};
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
