// What only the Winsock backend has: WSAEMSGSIZE for a long datagram, and a
// bind to a port in use. Loopback only (see loopback_peer.h), the only
// real-socket test the unit-test wineserver may run; the shared cases are in
// loopback_net_test.cpp.
#include "loopback_peer.h"

#include <vector>

namespace {

// Winsock answers WSAEMSGSIZE for a datagram longer than the buffer: it is a
// cut datagram, flagged, never a receive error.
TEST(WinsockNet, OversizedDatagramIsCutAndFlagged) {
    openOnLoopback();
    Peer peer;
    peer.sendTo(netLocalPort(), std::vector<std::uint8_t>(8000, 0x77));
    std::vector<std::uint8_t> buffer(4096 + 16, 0);
    const NetReceive r = netReceive(buffer.data(), 4096);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 4096u);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(buffer[4095], 0x77);
    EXPECT_EQ(buffer[4096], 0);  // nothing written past the capacity
    EXPECT_EQ(r.sourcePort, peer.port);
}

// Another socket holds the port: the bind fails (the client's BindFailure).
TEST(WinsockNet, BindToAPortInUseFails) {
    ASSERT_TRUE(netStartup());
    ASSERT_TRUE(netCreateSocket());
    Peer holder;
    EXPECT_FALSE(netBind(Loopback, holder.port));
}

}  // namespace
