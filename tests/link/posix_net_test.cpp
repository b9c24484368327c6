// What only the POSIX socket backend has: the largest datagram a socket can
// carry, and a signal during a blocked receive. Loopback only (see
// loopback_peer.h); the shared cases are in loopback_net_test.cpp.
#include "loopback_peer.h"
#include "platform/net/posix/posix_net.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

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

}  // namespace
