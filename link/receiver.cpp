// The receiver: its thread, and what each datagram does to the client
// state. The receiver stores a reply's data with relaxed stores and then the
// phase state that announces it with a release store; the main thread's
// (sequentially consistent) loads of the state acquire it.
#include "link/receiver.h"

#include "core/client_state.h"
#include "link/frame.h"
#include "link/source_check.h"
#include "link/trace.h"
#include "link/warning.h"
#include "platform/net/net.h"
#include "platform/thread/thread.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;
constexpr auto Release = std::memory_order_release;
constexpr std::uint32_t AnyAddress = 0;

// 1 while the receiver applies a reply; the receiver and stopReceiver only.
std::atomic<int> replyApplying{0};

void applySearchReply(ClientState& s, const Reply&, const Arrival& from) {
    if (traceOn) traceLine("phone %s pinned to interface %u", addressText(from.source).text, from.interfaceIndex);
    pinPhoneInterface(from.interfaceIndex);
    s.link.phoneAddress.store(from.source, Relaxed);
    s.link.discoveryState.store(PhaseState::Done, Release);
}

void applyServiceStarted(ClientState& s, const Reply& r, const Arrival&) {
    s.link.sharingPort.store(payloadU16(r, 0), Relaxed);
    s.link.serviceState.store(PhaseState::Done, Release);
}

void applyServiceRefused(ClientState& s, const Reply&, const Arrival&) {
    s.link.serviceState.store(PhaseState::Refused, Release);
}

// The main window's line: the phone's name and the configured identifier.
void rebuildDisplayLine(ClientState& s, const char* name, std::size_t nameLength) {
    const char* identifier;
    std::size_t capacity;
    switch (searchMethodOf(s.config)) {
        case SearchMethod::ByE164: identifier = s.config.e164; capacity = E164Capacity; break;
        case SearchMethod::ByMac: identifier = s.config.mac; capacity = MacCapacity; break;
        case SearchMethod::ByAddress: identifier = s.config.ipText; capacity = IpTextCapacity; break;
        default: return;  // the line stays as it was
    }
    // "%s %s", cut at the end of the 100-byte field (the identifier's tail goes first).
    char line[TextCapacity];
    std::size_t n = nameLength < TextCapacity - 1 ? nameLength : TextCapacity - 1;
    std::memcpy(line, name, n);
    if (n < TextCapacity - 1) line[n++] = ' ';
    const std::size_t idLength = strnlen(identifier, capacity);
    const std::size_t room = TextCapacity - 1 - n;
    const std::size_t take = idLength < room ? idLength : room;
    std::memcpy(line + n, identifier, take);
    n += take;
    s.link.displayLine.write(line, n);
}

void applyConnectAccepted(ClientState& s, const Reply& r, const Arrival&) {
    const std::uint8_t flags = payloadByte(r, ConnectFlagsOffset);
    // A clear bit leaves the flag as it was.
    if (flags & ConnectKeyboardFlag) s.link.keyboardShared.store(1, Relaxed);
    if (flags & ConnectMouseFlag) s.link.mouseShared.store(1, Relaxed);
    s.link.displayWidth.store(payloadU16(r, ConnectWidthOffset), Relaxed);
    s.link.displayHeight.store(payloadU16(r, ConnectHeightOffset), Relaxed);
    const std::size_t nameLength = payloadTextLength(r, ConnectNameOffset, TextCapacity - 1);
    const char* name = reinterpret_cast<const char*>(r.payload) + (nameLength > 0 ? ConnectNameOffset : 0);
    s.link.phoneName.write(name, nameLength);
    rebuildDisplayLine(s, name, nameLength);
    s.link.connectState.store(PhaseState::Done, Release);
}

void applyLoginChallenge(ClientState& s, const Reply& r, const Arrival&) {
    const std::size_t length = payloadTextLength(r, 0, ChallengeSize);
    s.link.challenge.replacePrefix(r.payload, length);
    s.link.loginState.store(LoginState::Challenged, Release);
}

void applyLoginAccepted(ClientState& s, const Reply&, const Arrival&) {
    s.link.loginState.store(LoginState::Accepted, Release);
}

void applyLoginDenied(ClientState& s, const Reply&, const Arrival&) {
    s.link.loginState.store(LoginState::Denied, Release);
}

using Apply = void (*)(ClientState&, const Reply&, const Arrival&);

// The dispatch table, indexed by the type byte; a null entry is ignored.
constexpr int TypeCount = 8;
constexpr Apply ControlTable[TypeCount] = {
    nullptr, applyServiceStarted, applyServiceRefused, nullptr, nullptr, applySearchReply, nullptr, nullptr,
};
constexpr Apply SharingTable[TypeCount] = {
    nullptr, nullptr, nullptr, applyConnectAccepted, applyLoginChallenge, nullptr, applyLoginAccepted, applyLoginDenied,
};

// One line per datagram: its type, where it came from and arrived, and why
// it was refused (reason null: taken).
void traceReceived(const Reply& r, std::size_t length, const Arrival& from, const char* reason) {
    char type[40];
    if (r.family == Family::None)
        std::snprintf(type, sizeof type, "a datagram of %u bytes", static_cast<unsigned>(length));
    else
        std::snprintf(type, sizeof type, "%s", typeText(r.family, r.type, false).text);
    traceLine("received %s from %s:%u on interface %u%s%s", type, addressText(from.source).text, from.port,
              from.interfaceIndex, reason ? ", refused: " : "", reason ? reason : "");
}

// Why a datagram is not applied, or null. The checks, in order: what the
// client knows, the source, then where it came from. Without the trace the
// source check's reasons are not worked out ("").
const char* refusal(const Reply& r, const Arrival& from, Apply& apply) {
    if (r.family == Family::None) return "not a phone's frame";
    apply = r.type >= 0 && r.type < TypeCount ? (r.family == Family::Control ? ControlTable : SharingTable)[r.type]
                                              : nullptr;
    if (apply == nullptr) return "a type the client does not take";
    ClientState& s = clientState();
    // 0.0.0.0 is never the phone: Linux hands this socket a limited broadcast
    // from a host that has no address yet, and before the phone is found (or
    // with the address "...") phoneAddress is 0 too, so the check below would
    // let such a sender play the phone.
    if (from.source == AnyAddress) return "source 0.0.0.0";
    // Source check: the first SearchReply while discovery waits may come from
    // any host on the link the search went out on (that is how the phone is
    // found, and its interface pinned); everything else only from the phone's
    // address on that interface.
    if (r.family == Family::Control && r.type == SearchReply) {
        if (s.link.discoveryState.load() != PhaseState::Waiting) return "discovery is not waiting";
        if (!searchReplyFromLink(from)) return traceOn ? whyNotFromLink(from) : "";
    } else if (!fromPhone(from, s.link.phoneAddress.load(Relaxed))) {
        return traceOn ? whyNotFromPhone(from, s.link.phoneAddress.load(Relaxed)) : "";
    }
    // A configured address may be a broadcast one; a source can be one only
    // in a forged frame, and its answers would go to the whole subnet.
    if (broadcastSource(from.source)) return "broadcast source";
    return nullptr;
}

}  // namespace

void applyReply(const std::uint8_t* bytes, std::size_t length, const Arrival& from) {
    const Reply r = classifyReply(bytes, length);
    Apply apply = nullptr;
    const char* reason = refusal(r, from, apply);
    if (traceOn) traceReceived(r, length, from, reason);
    if (reason == nullptr) apply(clientState(), r, from);
}

// ---- The receiver thread ----------------------------------------------------------

namespace {

void receiverLoop() {
    ClientState& s = clientState();
    auto* buffer = static_cast<std::uint8_t*>(netAllocateBuffer(ReceiveBufferSize));
    if (buffer == nullptr) {
        s.error = MemoryFailure;  // no box: the waiting phase runs out and reports its own code
        return;
    }
    while (s.link.receiverRunning.load() == 1) {
        NetReceive got;
        do {
            got = netReceive(buffer, ReceiveBufferSize);  // a signal's interruption is retried at once
        } while (got.kind == NetReceiveKind::Interrupted);
        if (got.kind == NetReceiveKind::Error) {
            if (traceOn) traceLine("receive error: the receiver ends");
            s.error = ReceiveFailure;
            showError(nullptr, ReceiveFailure);  // its own text, whatever is in error by now
            break;
        }
        const Arrival from{got.sourceAddress, got.arrivalInterface, got.sourcePort};
        if (got.length == 0) {
            // Only the phone, as the replies count it (or anyone, once the stop is
            // requested), may end the receiver with an empty datagram; otherwise
            // any host could.
            const bool ends = fromPhone(from, s.link.phoneAddress.load(Relaxed)) || s.link.receiverRunning.load() != 1;
            if (traceOn)
                traceLine("received an empty datagram from %s:%u on interface %u, %s", addressText(from.source).text,
                          from.port, from.interfaceIndex, ends ? "the receiver ends" : "ignored: not the phone");
            if (ends) break;
            continue;
        }
        replyApplying = 1;  // before the look at receiverRunning: see stopReceiver
        const bool running = s.link.receiverRunning.load() == 1;
        // A datagram cut at 4096 bytes (got.truncated) is applied like any
        // other: nothing the client reads lies that far in.
        if (running) applyReply(buffer, got.length, from);
        replyApplying = 0;
        if (!running) break;
    }
    netFreeBuffer(buffer);
}

}  // namespace

bool startReceiver() {
    // Read here, before the thread exists; from then on only the thread reads it.
    readInterfaceList();
    if (startRunningThread(clientState().link.receiverRunning, receiverLoop)) return true;
    clientState().error = ThreadFailure;
    return false;
}

// Once this returns no reply is applied any more: the receiver marks a reply
// it is about to apply (replyApplying) before it looks at receiverRunning, and
// the stop clears receiverRunning before it looks at the mark (both
// sequentially consistent). So either the receiver sees the stop and applies
// nothing, or the stop sees the mark and waits until that one reply is
// applied; it never waits for a receive, and the receive path takes no lock.
void stopReceiver() {
    clientState().link.receiverRunning = 0;
    while (replyApplying.load() == 1) std::this_thread::yield();
}
