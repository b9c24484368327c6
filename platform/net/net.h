// The client's one UDP socket (IPv4). The endpoint (link/endpoint.cpp) calls
// the opening steps in order and maps each failure to its ErrorCode; every
// thread sends on the same socket; the receiver thread receives on it.
// Backends, chosen at link time: posix/ (BSD sockets) and winsock/ (Windows
// sockets) for the program, scripted/ for unit tests on either build.
// Addresses are IPv4 in host order, ports in host order.
#pragma once

#include <cstddef>
#include <cstdint>

// Opening, in this order (each answers false on failure; nothing is reported):
bool netStartup();                                          // the socket layer (WinsockFailure)
bool netCreateSocket();                                     // the socket (SocketFailure)
bool netBind(std::uint32_t address, std::uint16_t port);    // (BindFailure); port 0: ephemeral
// Broadcast is allowed only around the search's own send: with it off, a send
// to a broadcast address fails, so no later datagram can reach a whole subnet.
bool netSetBroadcast(bool on);                              // a refusal shows in the broadcast send

// The bound local port (useful after binding port 0); 0 when not bound.
std::uint16_t netLocalPort();

// Sends one datagram. Answers the number of bytes the platform reports sent,
// or -1 on failure. Callable from any thread.
long netSendTo(const void* bytes, std::size_t length, std::uint32_t address, std::uint16_t port);

enum class NetReceiveKind {
    Datagram,     // length bytes are in the buffer (0 for an empty datagram)
    Interrupted,  // nothing received, try again: a signal (EINTR) or an ICMP report (ECONNREFUSED)
    Error,        // a real receive error
};

struct NetReceive {
    NetReceiveKind kind;
    std::size_t length;           // bytes placed in the buffer, at most its capacity
    bool truncated;               // the datagram was longer than the buffer and was cut
    std::uint32_t sourceAddress;  // host order
    std::uint16_t sourcePort;
    // Where it arrived: the interface (its index, 0 when the platform does
    // not say) and the datagram's destination address, host order.
    std::uint32_t arrivalInterface;
    std::uint32_t arrivalAddress;
};

// Blocks for one datagram. Never writes more than capacity bytes.
NetReceive netReceive(void* buffer, std::size_t capacity);

// The receiver's buffer (kernel memory on Windows). Null when it cannot be had.
void* netAllocateBuffer(std::size_t size);
void netFreeBuffer(void* buffer);

// One IPv4 address of one interface of this host.
struct NetInterface {
    std::uint32_t index;    // as in NetReceive::arrivalInterface
    std::uint32_t address;  // host order
    std::uint32_t netmask;
    std::uint32_t peer;     // the other end of a point-to-point link, 0 when none is known
    bool up, loopback, pointToPoint;
};

// The host's IPv4 addresses as they are now, at most capacity of them;
// answers how many there are (which may exceed capacity), 0 when the list
// cannot be had.
std::size_t netInterfaces(NetInterface* out, std::size_t capacity);

// The local address the host's routes would send from to address, 0 when
// there is no route. Sends nothing.
std::uint32_t netRouteSource(std::uint32_t address);
