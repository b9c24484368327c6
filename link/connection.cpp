// The connection sequence. Each request-reply phase is the one
// scheme of runPhase; the main thread moves a phase state only by
// compare-and-set (1 -> 2 before a send, 2 -> 1 after a wait) so that a value
// the receiver has stored is never overwritten, and reads it only at the
// phase's start and after each sleep.
#include "link/connection.h"

#include "core/checks.h"
#include "digest/md5.h"
#include "core/client_state.h"
#include "link/endpoint.h"
#include "link/forwarding.h"
#include "platform/clock/clock.h"
#include "platform/secure/secure.h"

#include <cstring>

namespace {

enum class Sent { Yes, No, NotBuilt };

struct Phase {
    std::atomic<int>& state;
    std::atomic<int>& attempts;
    std::atomic<int>& waitSeconds;
    ErrorCode failure;
    bool stopWhenUnsent;  // discovery: an unsent request ends the phase with SendError
    bool refusable;       // service start: 4 is final too, and fails
    Sent (*send)();
};

bool runPhase(const Phase& phase) {
    ClientState& s = clientState();
    int sent = 0, ticks = 0;
    if (phase.attempts.load() <= 0) {
        s.error = phase.failure;
        return false;
    }
    int value = phase.state.load();
    while (sent < phase.attempts.load()) {
        if (value == 3) return true;
        if (value == 4 && phase.refusable) {
            s.error = phase.failure;
            return false;
        }
        if (value == 1) {
            int expected = 1;
            if (!phase.state.compare_exchange_strong(expected, 2)) {
                value = expected;  // the receiver stored a final value: it decides the next pass
                continue;
            }
            value = 2;
            const Sent result = phase.send();
            if (result == Sent::NotBuilt) return false;  // error already set
            ++sent;
            ticks = 0;
            if (result == Sent::No && phase.stopWhenUnsent) return false;  // error is SendError
        } else if (value == 2) {
            sleepTick();
            ++ticks;
            value = phase.state.load();
            if (ticks >= phase.waitSeconds.load() * 10 && value == 2) {
                int expected = 2;
                value = phase.state.compare_exchange_strong(expected, 1) ? 1 : expected;
            }
        } else {
            break;  // no value the receiver stores for this phase: treat it as no answer
        }
    }
    s.error = phase.failure;
    return false;
}

Sent sendSearch() {
    ClientState& s = clientState();
    const char method = s.config.searchMethod[0];
    if (method != '1' && method != '2') {
        s.error = InvalidConfiguration;
        return Sent::NotBuilt;
    }
    std::uint8_t payload[SearchPayloadSize];
    buildSearchPayload(payload, method - '0', s.config.mac, s.config.e164);
    return sendFrame(Family::Control, SearchRequest, payload, sizeof payload, LimitedBroadcast, ControlPort)
               ? Sent::Yes : Sent::No;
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

}  // namespace

bool runDiscovery() {
    LinkState& l = clientState().link;
    return runPhase({l.discoveryState, l.discoveryAttempts, l.discoveryWait, PhoneNotFound, true, false, sendSearch});
}

bool runServiceStart() {
    LinkState& l = clientState().link;
    return runPhase({l.serviceState, l.serviceAttempts, l.serviceWait, ServiceStartFailed, false, true,
                     sendServiceStart});
}

bool runSharingConnect() {
    LinkState& l = clientState().link;
    return runPhase({l.connectState, l.connectAttempts, l.connectWait, ServiceFailed, false, false, sendConnect});
}

bool runLogin() {
    ClientState& s = clientState();
    std::atomic<int>& state = s.link.loginState;
    // The 100 ticks cover the whole phase; every challenge seen within them is answered.
    int ticks = 0;
    for (int value = state.load(); (value == LoginWaiting || value == LoginChallenged) && ticks < 100;
         value = state.load()) {
        sleepTick();
        ++ticks;
        if (state.load() == LoginChallenged) {
            int expected = LoginChallenged;
            if (state.compare_exchange_strong(expected, LoginWaiting)) answerChallenge();
        }
    }
    wipePassword();  // no later phase needs it
    if (state.load() == LoginAcceptedState) return true;
    s.error = LoginRejected;
    return false;
}

bool connectToPhone() {
    ClientState& s = clientState();
    if (s.config.searchMethod[0] == '3') {
        s.link.discoveryState = DiscoveryFound;
        std::uint32_t address = 0;
        if (parseIpv4(s.config.ipText, &address) != Valid) {
            s.error = InvalidConfiguration;
            wipePassword();
            return false;
        }
        s.link.phoneAddress = address;
    }
    if (!openEndpoint() || !startReceiver()) {
        wipePassword();
        return false;
    }
    const bool connected = runDiscovery() && runServiceStart() && runSharingConnect() && runLogin();
    stopReceiver();
    // The sequence runs once per process: the password is never needed again.
    wipePassword();
    if (!connected) return false;
    return startKeepAlive();
}
