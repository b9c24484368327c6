// The POSIX socket backend on loopback only: the backend's socket and a peer
// socket, both on 127.0.0.1 with ephemeral ports. Never port 5100, never a
// broadcast, so it is safe in the machine's own network namespace.
#include "platform/net/net.h"
#include "platform/net/posix/posix_net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;

struct Peer {
    int fd = -1;
    std::uint16_t port = 0;
    Peer() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(Loopback);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Peer() { ::close(fd); }
    void sendTo(std::uint16_t to, const std::vector<std::uint8_t>& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(Loopback);
        a.sin_port = htons(to);
        ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
                  static_cast<ssize_t>(bytes.size()));
    }
};

void openOnLoopback() {
    ASSERT_TRUE(netStartup());
    ASSERT_TRUE(netCreateSocket());
    ASSERT_TRUE(netBind(Loopback, 0));
    EXPECT_TRUE(netEnableBroadcast());
    ASSERT_NE(netLocalPort(), 0);
}

TEST(PosixNet, SendsAndReceivesWithTheSourceAddress) {
    openOnLoopback();
    Peer peer;
    std::vector<std::uint8_t> frame(172, 0x5A);
    EXPECT_EQ(netSendTo(frame.data(), frame.size(), Loopback, peer.port), 172);
    std::uint8_t got[200];
    EXPECT_EQ(::recv(peer.fd, got, sizeof got, 0), 172);
    peer.sendTo(netLocalPort(), {1, 2, 3});
    std::uint8_t buffer[4096];
    const NetReceive r = netReceive(buffer, sizeof buffer);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 3u);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.sourceAddress, Loopback);
    EXPECT_EQ(r.sourcePort, peer.port);
}

TEST(PosixNet, EmptyDatagramIsADatagramOfZeroBytes) {
    openOnLoopback();
    Peer peer;
    peer.sendTo(netLocalPort(), {});
    std::uint8_t buffer[16];
    const NetReceive r = netReceive(buffer, sizeof buffer);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 0u);
}

TEST(PosixNet, OversizedDatagramIsCutAndFlagged) {
    openOnLoopback();
    Peer peer;
    int size = 1 << 20;
    ::setsockopt(posixNetSocket(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    peer.sendTo(netLocalPort(), std::vector<std::uint8_t>(65507, 0x77));
    std::vector<std::uint8_t> buffer(4096 + 16, 0);
    const NetReceive r = netReceive(buffer.data(), 4096);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 4096u);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(buffer[4095], 0x77);
    EXPECT_EQ(buffer[4096], 0);  // nothing written past the capacity
}

TEST(PosixNet, PortUnreachableIsNoReceiveError) {
    openOnLoopback();
    // A send to a closed port draws an ICMP port-unreachable; on Linux a
    // socket may report it as ECONNREFUSED on its next receive.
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
    NetReceive r;
    do r = netReceive(buffer, sizeof buffer);
    while (r.kind == NetReceiveKind::Interrupted);
    EXPECT_EQ(r.kind, NetReceiveKind::Datagram);
    EXPECT_EQ(r.length, 1u);
}

std::atomic<bool> handled{false};
void onSignal(int) { handled = true; }

TEST(PosixNet, SignalDuringReceiveIsAnInterruption) {
    openOnLoopback();
    struct sigaction action{};
    action.sa_handler = onSignal;  // no SA_RESTART: recvmsg returns EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0);
    std::atomic<int> kind{-1};
    std::thread receiver([&kind] {
        std::uint8_t buffer[16];
        kind = static_cast<int>(netReceive(buffer, sizeof buffer).kind);
    });
    // Keep signalling until the blocked receive has returned (bounded: 5 s).
    for (int i = 0; i < 500 && kind.load() < 0; ++i) {
        ::pthread_kill(receiver.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (kind.load() < 0) {
        Peer peer;
        peer.sendTo(netLocalPort(), {1});  // unblock it so the test can end
    }
    receiver.join();
    EXPECT_TRUE(handled);
    EXPECT_EQ(kind.load(), static_cast<int>(NetReceiveKind::Interrupted));
}

TEST(PosixNet, SendWithoutSocketFails) {
    // A bound socket exists from earlier tests in this process only; make one
    // that cannot send: a destination port 0 is refused by the kernel.
    openOnLoopback();
    std::uint8_t byte = 0;
    EXPECT_EQ(netSendTo(&byte, 1, Loopback, 0), -1);
}

}  // namespace
