// Real UDP socket (POSIX). One socket per process, as the client has one.
// Receives go through recvmsg so that a datagram longer than the buffer is
// flagged (MSG_TRUNC) instead of silently cut, and so that each datagram
// says where it arrived (IP_PKTINFO).
#include "platform/net/net.h"
#include "platform/net/posix/posix_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {
// Written once by the opening steps on the main thread, read by every thread.
std::atomic<int> socketFd{-1};

sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}
}  // namespace

int posixNetSocket() { return socketFd.load(std::memory_order_relaxed); }

// POSIX sockets need no layer start-up (WSAStartup on Windows).
bool netStartup() { return true; }

bool netCreateSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Without the arriving interface no answer to the search could be checked.
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        ::close(fd);
        return false;
    }
    const int old = socketFd.exchange(fd);
    if (old >= 0) ::close(old);
    return true;
}

bool netBind(std::uint32_t address, std::uint16_t port) {
    const sockaddr_in local = ipv4(address, port);
    return ::bind(posixNetSocket(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool netSetBroadcast(bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(posixNetSocket(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

std::uint16_t netLocalPort() {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(posixNetSocket(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

long netSendTo(const void* bytes, std::size_t length, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in peer = ipv4(address, port);
    ssize_t sent;
    do {
        sent = ::sendto(posixNetSocket(), bytes, length, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : static_cast<long>(sent);
}

NetReceive netReceive(void* buffer, std::size_t capacity) {
    sockaddr_in source{};
    iovec part{buffer, capacity};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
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
                return {NetReceiveKind::Interrupted, 0, false, 0, 0, 0, 0};
            default:
                return {NetReceiveKind::Error, 0, false, 0, 0, 0, 0};
        }
    }
    NetReceive r{NetReceiveKind::Datagram, static_cast<std::size_t>(got), (message.msg_flags & MSG_TRUNC) != 0,
                 0, 0, 0, 0};
    if (r.length > capacity) r.length = capacity;  // never happens without MSG_TRUNC in flags; kept as a bound
    if (message.msg_namelen >= sizeof source && source.sin_family == AF_INET) {
        r.sourceAddress = ntohl(source.sin_addr.s_addr);
        r.sourcePort = ntohs(source.sin_port);
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        r.arrivalInterface = info.ipi_ifindex > 0 ? static_cast<std::uint32_t>(info.ipi_ifindex) : 0;
        r.arrivalAddress = ntohl(info.ipi_addr.s_addr);
    }
    return r;
}

namespace {
std::uint32_t hostOrder(const sockaddr* a) {
    if (a == nullptr || a->sa_family != AF_INET) return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr);
}
}  // namespace

std::size_t netInterfaces(NetInterface* out, std::size_t capacity) {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return 0;
    std::size_t n = 0;
    for (const ifaddrs* i = all; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        // An address label ("eth0:1") names its interface before the colon.
        char name[IF_NAMESIZE] = {};
        std::strncpy(name, i->ifa_name, sizeof name - 1);
        if (char* colon = std::strchr(name, ':')) *colon = '\0';
        NetInterface e{};
        e.index = ::if_nametoindex(name);
        e.address = hostOrder(i->ifa_addr);
        e.netmask = hostOrder(i->ifa_netmask);
        e.up = (i->ifa_flags & IFF_UP) != 0;
        e.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        e.pointToPoint = (i->ifa_flags & IFF_POINTOPOINT) != 0;
        if (e.pointToPoint) e.peer = hostOrder(i->ifa_dstaddr);
        if (n < capacity) out[n] = e;
        ++n;
    }
    ::freeifaddrs(all);
    return n;
}

std::uint32_t netRouteSource(std::uint32_t address) {
    // A connected UDP socket takes its source from the route; connecting
    // sends nothing.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    const sockaddr_in peer = ipv4(address, 9);
    sockaddr_in local{};
    socklen_t size = sizeof local;
    std::uint32_t source = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
        source = ntohl(local.sin_addr.s_addr);
    ::close(fd);
    return source;
}

void* netAllocateBuffer(std::size_t size) { return std::malloc(size); }

void netFreeBuffer(void* buffer) { std::free(buffer); }
