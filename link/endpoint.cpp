// The client's UDP endpoint: the socket on port 5100 and every send.
#include "link/endpoint.h"

#include "core/client_state.h"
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
    // Not a failure of its own: only the search is broadcast, and a socket
    // that refused broadcast fails that send, which ends discovery with
    // SendError. A phone at a configured address needs no broadcast at all.
    (void)netEnableBroadcast();
    return true;
}

bool sendFrame(Family family, int type, const void* payload, std::size_t length, std::uint32_t address,
               std::uint16_t port) {
    Frame frame;
    buildFrame(&frame, family, type, payload, length);
    ClientState& s = clientState();
    if (netSendTo(frame.bytes, FrameSize, address, port) == static_cast<long>(FrameSize)) {
        s.link.idleTicks.store(0);
        return true;
    }
    s.error = SendError;
    return false;
}
