// Real UDP socket on Winsock 2. One socket per process, as the client has one.
// Two Winsock habits are undone so that the link sees what it sees on Linux:
// a "port unreachable" of an earlier send is not reported to the next receive
// (SIO_UDP_CONNRESET off), and a datagram longer than the buffer (WSAEMSGSIZE)
// is a cut datagram, not an error. Receives go through WSARecvMsg so that
// each datagram says where it arrived (IP_PKTINFO). The interface list, with
// the indexes IP_PKTINFO names, comes from iphlpapi's GetIpAddrTable, loaded
// at run time from System32 only: the program imports no further DLL.
#include "platform/net/net.h"

#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <mstcpip.h>
#include <mswsock.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <atomic>
#include <cstring>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace {
// Written once by the opening steps on the main thread, read by every thread.
std::atomic<SOCKET> theSocket{INVALID_SOCKET};

std::atomic<LPFN_WSARECVMSG> receiveMessage{nullptr};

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
    // Without the arriving interface no answer to the search could be checked.
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG function = nullptr;
    DWORD on = 1;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &returned, nullptr,
                 nullptr) != 0 ||
        function == nullptr ||
        setsockopt(s, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        ::closesocket(s);
        return false;
    }
    receiveMessage.store(function);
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

bool netSetBroadcast(bool on) {
    BOOL value = on ? TRUE : FALSE;
    return ::setsockopt(current(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value), sizeof value) == 0;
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
    const ULONG limit = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<ULONG>(capacity);
    WSABUF part{limit, static_cast<char*>(buffer)};
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&source);
    message.namelen = sizeof source;
    message.lpBuffers = &part;
    message.dwBufferCount = 1;
    message.Control = {sizeof control, control};
    DWORD got = 0;
    const int result = receiveMessage.load()(current(), &message, &got, nullptr, nullptr);
    NetReceive r{NetReceiveKind::Datagram, 0, false, 0, 0, 0, 0};
    if (result == SOCKET_ERROR) {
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
                return {NetReceiveKind::Interrupted, 0, false, 0, 0, 0, 0};
            default:
                return {NetReceiveKind::Error, 0, false, 0, 0, 0, 0};
        }
    } else {
        r.length = got < limit ? static_cast<std::size_t>(got) : static_cast<std::size_t>(limit);
        r.truncated = (message.dwFlags & MSG_TRUNC) != 0;
    }
    if (message.namelen >= static_cast<int>(sizeof source) && source.sin_family == AF_INET) {
        r.sourceAddress = ntohl(source.sin_addr.s_addr);
        r.sourcePort = ntohs(source.sin_port);
    }
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c != nullptr; c = WSA_CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        IN_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
        r.arrivalInterface = info.ipi_ifindex;
        r.arrivalAddress = ntohl(info.ipi_addr.s_addr);
    }
    return r;
}

namespace {
using GetIpAddrTableFunction = DWORD(WINAPI*)(PMIB_IPADDRTABLE, PULONG, BOOL);

GetIpAddrTableFunction addressTable() {
    static const GetIpAddrTableFunction function = [] {
        const HMODULE module = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return module == nullptr
                   ? nullptr
                   : reinterpret_cast<GetIpAddrTableFunction>(
                         reinterpret_cast<void*>(GetProcAddress(module, "GetIpAddrTable")));
    }();
    return function;
}
}  // namespace

// The table gives no flags: loopback is told by its address, and an address
// Windows marks disconnected or deleted is down. It names no point-to-point
// peer either, so a /32 link matches no one.
std::size_t netInterfaces(NetInterface* out, std::size_t capacity) {
    const GetIpAddrTableFunction function = addressTable();
    if (function == nullptr) return 0;
    ULONG size = 0;
    MIB_IPADDRTABLE* table = nullptr;
    DWORD result = function(nullptr, &size, FALSE);
    // The table may grow between the size and the read: a few tries.
    for (int tries = 0; result == ERROR_INSUFFICIENT_BUFFER && tries < 4; ++tries) {
        if (table != nullptr) HeapFree(GetProcessHeap(), 0, table);
        table = static_cast<MIB_IPADDRTABLE*>(HeapAlloc(GetProcessHeap(), 0, size));
        if (table == nullptr) return 0;
        result = function(table, &size, FALSE);
    }
    std::size_t n = 0;
    if (result == NO_ERROR && table != nullptr) {
        n = table->dwNumEntries;
        for (std::size_t i = 0; i < n && i < capacity; ++i) {
            const MIB_IPADDRROW& row = table->table[i];
            NetInterface e{};
            e.index = row.dwIndex;
            e.address = ntohl(row.dwAddr);
            e.netmask = ntohl(row.dwMask);
            e.up = (row.wType & (MIB_IPADDR_DISCONNECTED | MIB_IPADDR_DELETED)) == 0;
            e.loopback = (e.address >> 24) == 127;
            out[i] = e;
        }
    }
    if (table != nullptr) HeapFree(GetProcessHeap(), 0, table);
    return n;
}

std::uint32_t netRouteSource(std::uint32_t address) {
    // A connected UDP socket takes its source from the route; connecting
    // sends nothing.
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return 0;
    const sockaddr_in peer = ipv4(address, 9);
    sockaddr_in local{};
    int size = sizeof local;
    std::uint32_t source = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) == 0)
        source = ntohl(local.sin_addr.s_addr);
    ::closesocket(s);
    return source;
}

void* netAllocateBuffer(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void netFreeBuffer(void* buffer) {
    if (buffer != nullptr) HeapFree(GetProcessHeap(), 0, buffer);
}
