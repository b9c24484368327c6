// What the socket-backend tests share: the loopback address, a peer socket on
// an ephemeral loopback port, and opening the backend's socket beside it.
// Never port 5100, never a broadcast.
#pragma once

#include "platform/net/net.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <vector>

constexpr std::uint32_t Loopback = 0x7F000001;

// Owns one UDP socket from constructor to destructor. Copying is deleted because a second owner
// would close the same descriptor again.
class Peer {
public:
#ifdef _WIN32
    using Socket = SOCKET;
    using AddressLength = int;
#else
    using Socket = int;
    using AddressLength = socklen_t;
#endif

    Socket fd;
    std::uint16_t port = 0;

    Peer() {
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        // Port 0 lets the system pick a free port; getsockname can name it only after the bind.
        sockaddr_in a = loopback(0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        AddressLength n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Peer() {
#ifdef _WIN32
        ::closesocket(fd);
#else
        ::close(fd);
#endif
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Returns void because gtest's ASSERT macros can only leave a void function. For an empty
    // vector the expected count is 0: a datagram without bytes is still sent.
    void sendTo(std::uint16_t to, const std::vector<std::uint8_t>& bytes) const {
        const sockaddr_in a = loopback(to);
        ASSERT_EQ(static_cast<long>(::sendto(fd, reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), 0,
                                             reinterpret_cast<const sockaddr*>(&a), sizeof a)),
                  static_cast<long>(bytes.size()));
    }

    // Receives one datagram and answers its length (-1 on failure).
    long receiveLength() const {
        // Larger than the 172-byte frame the tests send, so the length of that frame comes back
        // whole.
        char got[200];
        return static_cast<long>(::recv(fd, got, sizeof got, 0));
    }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(Loopback);
        a.sin_port = htons(port);
        return a;
    }
};

inline void openOnLoopback() {
    ASSERT_TRUE(netStartup());
    ASSERT_TRUE(netCreateSocket());
    ASSERT_TRUE(netBind(Loopback, 0));
    EXPECT_TRUE(netSetBroadcast(true));
    EXPECT_TRUE(netSetBroadcast(false));
    ASSERT_NE(netLocalPort(), 0);
}
