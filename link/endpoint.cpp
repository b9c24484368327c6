// The client's UDP endpoint: the socket on port 5100 and every send.
#include "link/endpoint.h"

#include "core/client_state.h"
#include "link/trace.h"
#include "platform/net/net.h"

namespace {

constexpr std::uint32_t AnyAddress = 0;

}  // namespace

bool openEndpoint() {
    ClientState& s = clientState();
    if (!netStartup()) {
        s.error = WinsockFailure;
        return false;
    }
    if (!netCreateSocket()) {
        s.error = SocketFailure;
        return false;
    }
    if (!netBind(AnyAddress, ControlPort)) {
        s.error = BindFailure;
        return false;
    }
    // Broadcast stays off: only the search turns it on, around its own send.
    return true;
}

bool sendBroadcastFrame(Family family, int type, const void* payload, std::size_t length, std::uint16_t port) {
    // Not a failure of its own: a socket that refused broadcast fails the
    // send, and that is the answer. Off again at once, so that no later
    // datagram (a configured broadcast address, a forged source) can go to a
    // whole subnet.
    (void)netSetBroadcast(true);
    const bool sent = sendFrame(family, type, payload, length, LimitedBroadcast, port);
    (void)netSetBroadcast(false);
    return sent;
}

bool sendFrame(Family family, int type, const void* payload, std::size_t length, std::uint32_t address,
               std::uint16_t port) {
    Frame frame;
    buildFrame(&frame, family, type, payload, length);
    ClientState& s = clientState();
    const bool sent = netSendTo(frame.bytes, FrameSize, address, port) == static_cast<long>(FrameSize);
    if (traceOn) traceSent(family, type, address, port, sent);
    if (sent) {
        s.link.idleTicks.store(0);
        return true;
    }
    s.error = SendError;
    return false;
}
