// Real UDP socket on Winsock 2. One socket per process, as the client has one.
// Two Winsock habits are undone so that the link sees what it sees on Linux:
// a "port unreachable" of an earlier send is not reported to the next receive
// (SIO_UDP_CONNRESET off), and a datagram longer than the buffer (WSAEMSGSIZE)
// is a cut datagram, not an error.
#include "platform/net/net.h"

#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <mstcpip.h>
#include <windows.h>

#include <atomic>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace {
// Written once by the opening steps on the main thread, read by every thread.
std::atomic<SOCKET> theSocket{INVALID_SOCKET};

SOCKET current() { return theSocket.load(std::memory_order_relaxed); }

sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}
}  // namespace

bool netStartup() {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

bool netCreateSocket() {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    // Not inherited by programs this one might start.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    const SOCKET old = theSocket.exchange(s);
    if (old != INVALID_SOCKET) ::closesocket(old);
    return true;
}

bool netBind(std::uint32_t address, std::uint16_t port) {
    // Exclusive: no other program can bind the same port beside this one.
    BOOL exclusive = TRUE;
    setsockopt(current(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    const sockaddr_in local = ipv4(address, port);
    return ::bind(current(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool netEnableBroadcast() {
    BOOL on = TRUE;
    return ::setsockopt(current(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

std::uint16_t netLocalPort() {
    sockaddr_in local{};
    int size = sizeof local;
    if (::getsockname(current(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

long netSendTo(const void* bytes, std::size_t length, std::uint32_t address, std::uint16_t port) {
    if (length > 0x7FFFFFFF) return -1;
    const sockaddr_in peer = ipv4(address, port);
    const int sent = ::sendto(current(), static_cast<const char*>(bytes), static_cast<int>(length), 0,
                              reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return sent == SOCKET_ERROR ? -1 : static_cast<long>(sent);
}

NetReceive netReceive(void* buffer, std::size_t capacity) {
    sockaddr_in source{};
    int sourceSize = sizeof source;
    const int limit = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
    const int got = ::recvfrom(current(), static_cast<char*>(buffer), limit, 0, reinterpret_cast<sockaddr*>(&source),
                               &sourceSize);
    NetReceive r{NetReceiveKind::Datagram, 0, false, 0, 0};
    if (got == SOCKET_ERROR) {
        switch (WSAGetLastError()) {
            case WSAEMSGSIZE:  // the buffer holds the first `capacity` bytes
                r.length = static_cast<std::size_t>(limit);
                r.truncated = true;
                break;
            case WSAEINTR:
            case WSAECONNRESET:  // an ICMP report of an earlier send
            case WSAENETRESET:
            case WSAEHOSTUNREACH:
            case WSAENETUNREACH:
                return {NetReceiveKind::Interrupted, 0, false, 0, 0};
            default:
                return {NetReceiveKind::Error, 0, false, 0, 0};
        }
    } else {
        r.length = static_cast<std::size_t>(got);
    }
    if (sourceSize >= static_cast<int>(sizeof source) && source.sin_family == AF_INET) {
        r.sourceAddress = ntohl(source.sin_addr.s_addr);
        r.sourcePort = ntohs(source.sin_port);
    }
    return r;
}

void* netAllocateBuffer(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void netFreeBuffer(void* buffer) {
    if (buffer != nullptr) HeapFree(GetProcessHeap(), 0, buffer);
}
