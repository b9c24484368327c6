// The test side of the scripted net backend (platform/net/net.h). Tests
// inject what the socket is to receive - datagrams with a source address,
// receive errors, interruptions - each due at a virtual tick, and read back
// what the client sent. The receive waits on virtual time
// (platform/clock/virtual), so this backend always goes with that clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/net/net.h"

struct SentDatagram {
    std::vector<std::uint8_t> bytes;
    std::uint32_t address;   // destination, host order
    std::uint16_t port;
    std::uint64_t tick;      // virtual tick of the send
    bool broadcastAllowed;   // the socket allowed broadcast at the time
};

enum class ScriptedOpenFailure { None, Startup, Socket, Bind };

// Empties every queue and record and clears every scripted failure.
void scriptedNetReset();

// What the socket receives, in due order (injections with the same due tick
// keep their order). A due tick at or before now is due at once.
// A datagram arrives on ScriptedInterfaceIndex for ScriptedLocalAddress
// unless the call says otherwise.
void scriptedNetInject(const void* bytes, std::size_t length, std::uint32_t source, std::uint64_t dueTick,
                       std::uint16_t sourcePort = 5100);
void scriptedNetInjectVia(const void* bytes, std::size_t length, std::uint32_t source, std::uint64_t dueTick,
                          std::uint32_t arrivalInterface, std::uint32_t arrivalAddress);
void scriptedNetInjectError(std::uint64_t dueTick);
void scriptedNetInjectInterruption(std::uint64_t dueTick);
// Received entries not yet taken by a receive.
std::size_t scriptedNetPending();

// The interface list netInterfaces answers. After a reset it is one
// interface, index ScriptedInterfaceIndex, up, ScriptedLocalAddress/24
// (192.168.0.1/24).
constexpr std::uint32_t ScriptedInterfaceIndex = 1;
constexpr std::uint32_t ScriptedLocalAddress = 0xC0A80001u;
void scriptedNetSetInterfaces(std::vector<NetInterface> list);
// The source address netRouteSource answers for every address; after a
// reset ScriptedLocalAddress (0: no route).
void scriptedNetSetRouteSource(std::uint32_t address);
// How often netInterfaces has been called since the reset.
int scriptedNetInterfaceReads();

// Opening: the given step fails (and the later ones are not reached).
void scriptedNetFailOpen(ScriptedOpenFailure step);
struct ScriptedSocketInfo {
    bool started, created, bound, broadcast;
    std::uint32_t boundAddress;
    std::uint16_t boundPort;
};
ScriptedSocketInfo scriptedNetSocket();

// A send to 255.255.255.255 or to an interface's subnet broadcast fails
// (answers -1) while broadcast is off, as on a real socket.
// Sends: while set, every send answers this byte count (-1 = failure) and
// sends nothing; the default reports the whole datagram sent.
void scriptedNetSetSendResult(long result);
void scriptedNetClearSendResult();

// The receiver's buffer allocation fails while set.
void scriptedNetFailAllocation(bool fail);
// Buffers handed out and not yet freed.
int scriptedNetBuffersInUse();

// Every datagram that went out (a scripted send result sends nothing).
std::vector<SentDatagram> scriptedNetSent();
// Every send tried, whether it went out or not.
std::vector<SentDatagram> scriptedNetAttempted();

// Called on the sending thread after each send that went out, with the
// mutex released, so it may inject replies (a scripted phone).
void scriptedNetSetResponder(std::function<void(const SentDatagram&)> responder);
