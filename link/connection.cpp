// The connection sequence. Each request-reply phase is one row of the phase
// table below, run by runPhase; the main thread moves a phase state only by
// compare-and-set (Send -> Waiting before a send, Waiting -> Send after a
// wait) so that a value the receiver has stored is never overwritten, and
// reads it only at the phase's start and after each sleep.
#include "link/connection.h"

#include "core/checks.h"
#include "digest/md5.h"
#include "core/client_state.h"
#include "link/endpoint.h"
#include "link/forwarding.h"
#include "link/receiver.h"
#include "link/source_check.h"
#include "link/trace.h"
#include "platform/clock/clock.h"
#include "platform/secure/secure.h"

#include <cstring>

namespace {

enum class Sent { Yes, No, NotBuilt };

// One request-reply phase: its fields in LinkState, its failure and request.
struct Phase {
    const char* name;  // for the trace
    std::atomic<PhaseState> LinkState::*state;
    std::atomic<int> LinkState::*attempts;
    std::atomic<int> LinkState::*waitSeconds;
    ErrorCode failure;
    Sent (*send)();
    bool unsentEndsPhase = false;  // an unsent request ends the phase with SendError
    bool canBeRefused = false;     // Refused is final too, and fails
};

bool runPhase(const Phase& phase) {
    ClientState& s = clientState();
    std::atomic<PhaseState>& state = s.link.*phase.state;
    std::atomic<int>& attempts = s.link.*phase.attempts;
    std::atomic<int>& waitSeconds = s.link.*phase.waitSeconds;
    int sent = 0, ticks = 0;
    if (attempts.load() <= 0) {
        if (traceOn) traceLine("%s: no attempts, error %d", phase.name, phase.failure);
        s.error = phase.failure;
        return false;
    }
    PhaseState value = state.load();
    if (traceOn) traceLine("%s: start, %d attempts of %d s", phase.name, attempts.load(), waitSeconds.load());
    while (sent < attempts.load()) {
        if (value == PhaseState::Done) {
            if (traceOn) traceLine("%s: done", phase.name);
            return true;
        }
        if (value == PhaseState::Refused && phase.canBeRefused) {
            if (traceOn) traceLine("%s: refused by the phone, error %d", phase.name, phase.failure);
            s.error = phase.failure;
            return false;
        }
        if (value == PhaseState::Send) {
            PhaseState expected = PhaseState::Send;
            if (!state.compare_exchange_strong(expected, PhaseState::Waiting)) {
                value = expected;  // the receiver stored a final value: it decides the next pass
                continue;
            }
            value = PhaseState::Waiting;
            if (traceOn) traceLine("%s: attempt %d of %d", phase.name, sent + 1, attempts.load());
            const Sent result = phase.send();
            if (result == Sent::NotBuilt) {
                if (traceOn) traceLine("%s: nothing to send, error %d", phase.name, s.error.load());
                return false;  // error already set
            }
            ++sent;
            ticks = 0;
            if (result == Sent::No && phase.unsentEndsPhase) {
                if (traceOn) traceLine("%s: not sent, error %d", phase.name, s.error.load());
                return false;  // error is SendError
            }
        } else if (value == PhaseState::Waiting) {
            sleepTick();
            ++ticks;
            value = state.load();
            if (ticks >= waitSeconds.load() * 10 && value == PhaseState::Waiting) {
                PhaseState expected = PhaseState::Waiting;
                value = state.compare_exchange_strong(expected, PhaseState::Send) ? PhaseState::Send : expected;
                if (traceOn && value == PhaseState::Send)
                    traceLine("%s: no answer in %d s", phase.name, waitSeconds.load());
            }
        } else {
            break;  // no value the receiver stores for this phase: treat it as no answer
        }
    }
    if (traceOn) traceLine("%s: failed, error %d", phase.name, phase.failure);
    s.error = phase.failure;
    return false;
}

Sent sendSearch() {
    ClientState& s = clientState();
    const SearchMethod method = searchMethodOf(s.config);
    if (method != SearchMethod::ByE164 && method != SearchMethod::ByMac) {
        s.error = InvalidConfiguration;
        return Sent::NotBuilt;
    }
    std::uint8_t payload[SearchPayloadSize];
    buildSearchPayload(payload, method, s.config.mac, s.config.e164);
    // Each round checks its answers against the interfaces as they are now:
    // after a new lease the old subnet no longer counts.
    markInterfaceListStale();
    return sendBroadcastFrame(Family::Control, SearchRequest, payload, sizeof payload, ControlPort) ? Sent::Yes
                                                                                                    : Sent::No;
}

Sent sendServiceStart() {
    ClientState& s = clientState();
    std::uint8_t payload[ServiceStartPayloadSize];
    buildServiceStartPayload(payload, tickCount());
    return sendFrame(Family::Control, ServiceStartRequest, payload, sizeof payload, s.link.phoneAddress.load(),
                     ControlPort) ? Sent::Yes : Sent::No;
}

Sent sendConnect() {
    ClientState& s = clientState();
    return sendFrame(Family::Sharing, ConnectRequest, nullptr, 0, s.link.phoneAddress.load(),
                     s.link.sharingPort.load()) ? Sent::Yes : Sent::No;
}

// toHex(md5(toHex(md5(password)) + the 32 challenge bytes)). Everything that
// held the password or was derived from it is wiped before returning.
void answerChallenge() {
    ClientState& s = clientState();
    Md5 ctx;
    std::uint8_t digest[Md5DigestSize];
    unsigned char m[Md5HexSize + ChallengeSize];  // h1, then the challenge
    md5Init(&ctx);
    md5Update(&ctx, s.config.password, strnlen(s.config.password, PasswordCapacity));
    md5Final(&ctx, digest);
    toHex(digest, reinterpret_cast<char*>(m));
    s.link.challenge.readBytes(m + Md5HexSize, ChallengeSize);
    md5Init(&ctx);
    md5Update(&ctx, m, sizeof m);
    md5Final(&ctx, digest);
    char response[LoginResponsePayloadSize];
    toHex(digest, response);
    secureWipe(&ctx, sizeof ctx);
    secureWipe(digest, sizeof digest);
    secureWipe(m, sizeof m);
    // Whether it went out is not acted on: the phase waits for its verdict anyway.
    (void)sendFrame(Family::Sharing, LoginResponse, response, sizeof response, s.link.phoneAddress.load(),
                    s.link.sharingPort.load());
}

void wipePassword() { secureWipe(clientState().config.password, PasswordCapacity); }

// The phase table. Attempts and waits are read from LinkState each time they are used.
constexpr Phase DiscoveryPhase{
    .name = "discovery",
    .state = &LinkState::discoveryState,
    .attempts = &LinkState::discoveryAttempts,
    .waitSeconds = &LinkState::discoveryWait,
    .failure = PhoneNotFound,
    .send = sendSearch,
    .unsentEndsPhase = true,
};
constexpr Phase ServiceStartPhase{
    .name = "service",
    .state = &LinkState::serviceState,
    .attempts = &LinkState::serviceAttempts,
    .waitSeconds = &LinkState::serviceWait,
    .failure = ServiceStartFailed,
    .send = sendServiceStart,
    .canBeRefused = true,
};
constexpr Phase SharingConnectPhase{
    .name = "connect",
    .state = &LinkState::connectState,
    .attempts = &LinkState::connectAttempts,
    .waitSeconds = &LinkState::connectWait,
    .failure = ServiceFailed,
    .send = sendConnect,
};

}  // namespace

bool runDiscovery() { return runPhase(DiscoveryPhase); }

bool runServiceStart() { return runPhase(ServiceStartPhase); }

bool runSharingConnect() { return runPhase(SharingConnectPhase); }

bool runLogin() {
    ClientState& s = clientState();
    std::atomic<LoginState>& state = s.link.loginState;
    // The 100 ticks cover the whole phase; every challenge seen within them is answered.
    int ticks = 0;
    if (traceOn) traceLine("login: waiting for a challenge");
    for (LoginState value = state.load();
         (value == LoginState::Waiting || value == LoginState::Challenged) && ticks < 100; value = state.load()) {
        sleepTick();
        ++ticks;
        if (state.load() == LoginState::Challenged) {
            LoginState expected = LoginState::Challenged;
            if (state.compare_exchange_strong(expected, LoginState::Waiting)) {
                if (traceOn) traceLine("login: answering a challenge");
                answerChallenge();
            }
        }
    }
    wipePassword();  // no later phase needs it
    const LoginState verdict = state.load();
    if (verdict == LoginState::Accepted) {
        if (traceOn) traceLine("login: accepted");
        return true;
    }
    if (traceOn)
        traceLine("login: %s, error %d", verdict == LoginState::Denied ? "denied" : "no verdict in 10 s",
                  LoginRejected);
    s.error = LoginRejected;
    return false;
}

bool connectToPhone() {
    ClientState& s = clientState();
    const bool byAddress = searchMethodOf(s.config) == SearchMethod::ByAddress;
    if (traceOn) traceLine("connection: %s", byAddress ? "to a configured address" : "by search");
    if (byAddress) {
        s.link.discoveryState = PhaseState::Done;
        std::uint32_t address = 0;
        if (parseIpv4(s.config.ipText, &address) != Valid) {
            s.error = InvalidConfiguration;
            wipePassword();
            return false;
        }
        s.link.phoneAddress = address;
    }
    if (!openEndpoint()) {
        if (traceOn) traceLine("connection: the endpoint did not open, error %d", s.error.load());
        wipePassword();
        return false;
    }
    // With the IP method the phone is whoever answers from its address on
    // the interface of the route to it, as that route is now.
    if (byAddress) pinRouteTo(s.link.phoneAddress.load());
    if (!startReceiver()) {
        wipePassword();
        return false;
    }
    const bool connected = runDiscovery() && runServiceStart() && runSharingConnect() && runLogin();
    stopReceiver();
    // The sequence runs once per process: the password is never needed again.
    wipePassword();
    if (!connected) return false;
    if (traceOn)
        traceLine("connected: phone %s, sharing port %u, display %dx%d, keyboard %s, mouse %s",
                  addressText(s.link.phoneAddress.load()).text, s.link.sharingPort.load(), s.link.displayWidth.load(),
                  s.link.displayHeight.load(), s.link.keyboardShared.load() ? "on" : "off",
                  s.link.mouseShared.load() ? "on" : "off");
    return startKeepAlive();
}
