// The Winsock backend on loopback only: the backend's socket and a peer
// socket, both on 127.0.0.1 with ephemeral ports. Never port 5100, never a
// broadcast: the only real-socket test the unit-test wineserver may run.
#include "platform/net/net.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;

struct Peer {
    SOCKET fd = INVALID_SOCKET;
    std::uint16_t port = 0;
    Peer() {
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(Loopback);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Peer() { ::closesocket(fd); }
    void sendTo(std::uint16_t to, const std::vector<char>& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(Loopback);
        a.sin_port = htons(to);
        ASSERT_EQ(::sendto(fd, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&a),
                           sizeof a),
                  static_cast<int>(bytes.size()));
    }
};

void openOnLoopback() {
    ASSERT_TRUE(netStartup());
    ASSERT_TRUE(netCreateSocket());
    ASSERT_TRUE(netBind(Loopback, 0));
    EXPECT_TRUE(netEnableBroadcast());
    ASSERT_NE(netLocalPort(), 0);
}

TEST(WinsockNet, SendsAndReceivesWithTheSourceAddress) {
    openOnLoopback();
    Peer peer;
    std::vector<char> frame(172, 0x5A);
    EXPECT_EQ(netSendTo(frame.data(), frame.size(), Loopback, peer.port), 172);
    char got[200];
    EXPECT_EQ(::recv(peer.fd, got, sizeof got, 0), 172);
    peer.sendTo(netLocalPort(), {1, 2, 3});
    char buffer[4096];
    const NetReceive r = netReceive(buffer, sizeof buffer);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 3u);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.sourceAddress, Loopback);
    EXPECT_EQ(r.sourcePort, peer.port);
}

TEST(WinsockNet, EmptyDatagramIsADatagramOfZeroBytes) {
    openOnLoopback();
    Peer peer;
    peer.sendTo(netLocalPort(), {});
    char buffer[16];
    const NetReceive r = netReceive(buffer, sizeof buffer);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 0u);
}

// Winsock answers WSAEMSGSIZE for a datagram longer than the buffer: it is a
// cut datagram, flagged, never a receive error.
TEST(WinsockNet, OversizedDatagramIsCutAndFlagged) {
    openOnLoopback();
    Peer peer;
    peer.sendTo(netLocalPort(), std::vector<char>(8000, 0x77));
    std::vector<char> buffer(4096 + 16, 0);
    const NetReceive r = netReceive(buffer.data(), 4096);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 4096u);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(buffer[4095], 0x77);
    EXPECT_EQ(buffer[4096], 0);  // nothing written past the capacity
    EXPECT_EQ(r.sourcePort, peer.port);
}

// Windows reports a port-unreachable of an earlier send to the next receive
// (WSAECONNRESET) unless SIO_UDP_CONNRESET is off; either way it is no error.
// (Wine never reports it, so under Wine this pins only the outcome.)
TEST(WinsockNet, PortUnreachableIsNoReceiveError) {
    openOnLoopback();
    std::uint16_t closedPort;
    {
        Peer gone;
        closedPort = gone.port;
    }
    std::vector<char> frame(172, 0);
    netSendTo(frame.data(), frame.size(), Loopback, closedPort);
    Peer peer;
    peer.sendTo(netLocalPort(), {9});
    char buffer[16];
    NetReceive r{};
    for (int i = 0; i < 10; ++i) {
        r = netReceive(buffer, sizeof buffer);
        if (r.kind != NetReceiveKind::Interrupted) break;
    }
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 1u);
}

// Another socket holds the port: the bind fails (the client's BindFailure).
TEST(WinsockNet, BindToAPortInUseFails) {
    ASSERT_TRUE(netStartup());
    ASSERT_TRUE(netCreateSocket());
    Peer holder;
    EXPECT_FALSE(netBind(Loopback, holder.port));
}

TEST(WinsockNet, SendToPortZeroFails) {
    openOnLoopback();
    char byte = 0;
    EXPECT_EQ(netSendTo(&byte, 1, Loopback, 0), -1);
}

}  // namespace
