// Real UDP socket (POSIX). One socket per process, as the client has one.
// Receives go through recvmsg so that a datagram longer than the buffer is
// flagged (MSG_TRUNC) instead of silently cut.
#include "platform/net/net.h"
#include "platform/net/posix/posix_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {
// Written once by the opening steps on the main thread, read by every thread.
std::atomic<int> socketFd{-1};
}  // namespace

int posixNetSocket() { return socketFd.load(std::memory_order_relaxed); }

// POSIX sockets need no layer start-up (WSAStartup on Windows).
bool netStartup() { return true; }

bool netCreateSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int old = socketFd.exchange(fd);
    if (old >= 0) ::close(old);
    return true;
}

bool netBind(std::uint32_t address, std::uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    return ::bind(posixNetSocket(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool netEnableBroadcast() {
    const int on = 1;
    return ::setsockopt(posixNetSocket(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

std::uint16_t netLocalPort() {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(posixNetSocket(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

long netSendTo(const void* bytes, std::size_t length, std::uint32_t address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    ssize_t sent;
    do {
        sent = ::sendto(posixNetSocket(), bytes, length, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : static_cast<long>(sent);
}

NetReceive netReceive(void* buffer, std::size_t capacity) {
    sockaddr_in source{};
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(posixNetSocket(), &message, 0);
    if (got < 0) {
        // A signal, or an ICMP report of an earlier send (port unreachable
        // and its kin): nothing was received, and it is no receive error.
        switch (errno) {
            case EINTR:
            case ECONNREFUSED:
            case EHOSTUNREACH:
            case ENETUNREACH:
            case EHOSTDOWN:
                return {NetReceiveKind::Interrupted, 0, false, 0, 0};
            default:
                return {NetReceiveKind::Error, 0, false, 0, 0};
        }
    }
    NetReceive r{NetReceiveKind::Datagram, static_cast<std::size_t>(got), (message.msg_flags & MSG_TRUNC) != 0, 0, 0};
    if (r.length > capacity) r.length = capacity;  // never happens without MSG_TRUNC in flags; kept as a bound
    if (message.msg_namelen >= sizeof source && source.sin_family == AF_INET) {
        r.sourceAddress = ntohl(source.sin_addr.s_addr);
        r.sourcePort = ntohs(source.sin_port);
    }
    return r;
}

void* netAllocateBuffer(std::size_t size) { return std::malloc(size); }

void netFreeBuffer(void* buffer) { std::free(buffer); }
