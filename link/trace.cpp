// The support trace's lines: formatting, message names and the thinning of
// keep-alive and input lines. The sink is platform/trace.
#include "link/trace.h"

#include "link/forwarding.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

bool traceOn = false;

namespace {

std::uint32_t startTick = 0;

const char* knownName(Family family, int type, bool sent) {
    if (family == Family::Control) {
        switch (type) {
            case ServiceStarted: return sent ? nullptr : "ServiceStarted";
            case ServiceRefused: return sent ? nullptr : "ServiceRefused";
            case ServiceStartRequest: return sent ? "ServiceStartRequest" : nullptr;
            case SearchRequest: return sent ? "SearchRequest" : nullptr;
            case SearchReply: return sent ? nullptr : "SearchReply";
            default: return nullptr;
        }
    }
    if (family != Family::Sharing) return nullptr;
    if (sent) {
        switch (type) {
            case KeepAlive: return "KeepAlive";
            case ConnectRequest: return "ConnectRequest";
            case LoginResponse: return "LoginResponse";
            case KeyPressEvent: return "KeyPressEvent";
            case CharacterEvent: return "CharacterEvent";
            case PointerMoveEvent: return "PointerMoveEvent";
            case LeftDownEvent: return "LeftDownEvent";
            case LeftUpEvent: return "LeftUpEvent";
            case LeftDoubleClickEvent: return "LeftDoubleClickEvent";
            default: return nullptr;
        }
    }
    switch (type) {
        case ConnectAccepted: return "ConnectAccepted";
        case LoginChallenge: return "LoginChallenge";
        case LoginAccepted: return "LoginAccepted";
        case LoginDenied: return "LoginDenied";
        default: return nullptr;
    }
}

// The bit of a datagram that is traced only once (keep-alive, input), or -1.
int thinnedBit(Family family, int type) {
    if (family != Family::Sharing) return -1;
    switch (type) {
        case KeepAlive: return 0;
        case KeyPressEvent: return 1;
        case CharacterEvent: return 2;
        case PointerMoveEvent: return 3;
        case LeftDownEvent: return 4;
        case LeftUpEvent: return 5;
        case LeftDoubleClickEvent: return 6;
        default: return -1;
    }
}

// The keep-alive thread and the main thread both send.
std::atomic<unsigned> thinnedSeen{0};
std::atomic<bool> thinnedFailing{false};

}  // namespace

void startTrace() {
    traceOn = traceOpen();
    startTick = tickCount();
}

void traceLine(const char* format, ...) {
    char line[256];
    const std::uint32_t ms = tickCount() - startTick;
    int n = std::snprintf(line, sizeof line, "quendra-km trace %u.%03u ", ms / 1000, ms % 1000);
    if (n < 0) return;
    va_list args;
    va_start(args, format);
    const int body = std::vsnprintf(line + n, sizeof line - static_cast<std::size_t>(n), format, args);
    va_end(args);
    if (body < 0) return;
    n += body;
    if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;  // a cut line still ends
    line[n++] = '\n';
    traceWrite(line, static_cast<std::size_t>(n));
}

AddressText addressText(std::uint32_t a) {
    AddressText t;
    std::snprintf(t.text, sizeof t.text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return t;
}

TypeText typeText(Family family, int type, bool sent) {
    TypeText t;
    if (const char* name = knownName(family, type, sent))
        std::snprintf(t.text, sizeof t.text, "%s", name);
    else
        std::snprintf(t.text, sizeof t.text, "%s %d", family == Family::Control ? "Control" : "Sharing", type);
    return t;
}

void traceSent(Family family, int type, std::uint32_t address, std::uint16_t port, bool ok) {
    const int bit = thinnedBit(family, type);
    if (bit >= 0) {
        if (ok) {
            const bool wasFailing = thinnedFailing.exchange(false);
            if ((thinnedSeen.fetch_or(1u << bit) & (1u << bit)) != 0 && !wasFailing) return;
        } else if (thinnedFailing.exchange(true)) {
            return;
        }
    }
    const char* more = bit < 0 ? "" : ok ? " (more of its kind are not traced)" : " (more failures are not traced)";
    traceLine("%s %s to %s:%u%s", ok ? "sent" : "could not send", typeText(family, type, true).text,
              addressText(address).text, port, more);
}

// Always built, declared only for test builds (QUENDRA_TEST_BUILD).
void forgetTraceForTest();
void forgetTraceForTest() {
    traceOn = false;
    thinnedSeen = 0;
    thinnedFailing = false;
}
