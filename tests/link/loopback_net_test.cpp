// The socket-backend cases that hold on every backend, on loopback only: the
// backend's socket and a peer socket, both on 127.0.0.1 with ephemeral ports.
// Built into each backend's test program; NET_TEST_SUITE names the backend
// (PosixNet, WinsockNet) so a failure says which one it was.
#include "loopback_peer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifndef NET_TEST_SUITE
#error "NET_TEST_SUITE names the backend under test"
#endif

namespace {

TEST(NET_TEST_SUITE, SendsAndReceivesWithTheSourceAddress) {
    openOnLoopback();
    Peer peer;
    std::vector<std::uint8_t> frame(172, 0x5A);
    EXPECT_EQ(netSendTo(frame.data(), frame.size(), Loopback, peer.port), 172);
    EXPECT_EQ(peer.receiveLength(), 172);
    peer.sendTo(netLocalPort(), {1, 2, 3});
    std::uint8_t buffer[4096];
    const NetReceive r = netReceive(buffer, sizeof buffer);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 3u);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.sourceAddress, Loopback);
    EXPECT_EQ(r.sourcePort, peer.port);
    // Where it arrived, and the interface list naming that interface: what
    // the answer to the search is checked against.
    EXPECT_EQ(r.arrivalAddress, Loopback);
    NetInterface list[64];
    const std::size_t count = std::min<std::size_t>(netInterfaces(list, 64), 64);
    bool named = false;
    for (std::size_t i = 0; i < count; ++i)
        if (list[i].address == Loopback) {
            named = true;
            EXPECT_TRUE(list[i].up && list[i].loopback);
            EXPECT_EQ(list[i].netmask, 0xFF000000u);
            EXPECT_NE(list[i].index, 0u);
            EXPECT_EQ(list[i].index, r.arrivalInterface);
        }
    EXPECT_TRUE(named) << count << " addresses listed, none of them 127.0.0.1";
    // The route to our own address goes through loopback, and is read from it.
    EXPECT_EQ(netRouteSource(Loopback), Loopback);
}

TEST(NET_TEST_SUITE, EmptyDatagramIsADatagramOfZeroBytes) {
    openOnLoopback();
    Peer peer;
    peer.sendTo(netLocalPort(), {});
    std::uint8_t buffer[16];
    const NetReceive r = netReceive(buffer, sizeof buffer);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 0u);
}

// A send to a closed port draws an ICMP port-unreachable, which the next
// receive may report: ECONNREFUSED on Linux, WSAECONNRESET on Windows unless
// SIO_UDP_CONNRESET is off. Either way it is no receive error. (Wine never
// reports it, so under Wine this pins only the outcome.)
TEST(NET_TEST_SUITE, PortUnreachableIsNoReceiveError) {
    openOnLoopback();
    std::uint16_t closedPort;
    {
        Peer gone;
        closedPort = gone.port;
    }
    std::vector<std::uint8_t> frame(172, 0);
    netSendTo(frame.data(), frame.size(), Loopback, closedPort);
    Peer peer;
    peer.sendTo(netLocalPort(), {9});
    std::uint8_t buffer[16];
    NetReceive r{};
    for (int i = 0; i < 10; ++i) {
        r = netReceive(buffer, sizeof buffer);
        if (r.kind != NetReceiveKind::Interrupted) break;
    }
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 1u);
}

// The kernel refuses a destination port 0: the send answers -1.
TEST(NET_TEST_SUITE, SendToPortZeroFails) {
    openOnLoopback();
    std::uint8_t byte = 0;
    EXPECT_EQ(netSendTo(&byte, 1, Loopback, 0), -1);
}

}  // namespace
