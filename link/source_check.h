// Who may answer. A broadcast search is never routed, so a genuine answer to
// it comes from the link it arrived on: a SearchReply is taken only from a
// unicast host inside the subnet of the arriving interface. From then on the
// phone is its address on that interface (with the IP method, the interface
// of the route to it): the same address arriving on another link is a
// forger's. No reply from a broadcast or multicast source is ever applied,
// whatever its type.
#pragma once

#include "platform/net/net.h"

#include <cstddef>
#include <cstdint>

// Where a datagram came from and the interface it arrived on (host order).
struct Arrival {
    std::uint32_t source;
    std::uint32_t interfaceIndex;  // 0 when the platform does not say: then it matches no interface
    std::uint16_t port = 0;        // for the trace only: no rule looks at it
};

// The rules over a given interface list.
bool isBroadcastOrMulticast(std::uint32_t source, const NetInterface* list, std::size_t count);
bool isHostOnArrivalLink(const Arrival& a, const NetInterface* list, std::size_t count);
// The interface of the list a datagram to address leaves by, when the host
// sends it from routeSource (our own address: through loopback); 0 if none.
std::uint32_t routeInterface(std::uint32_t address, std::uint32_t routeSource, const NetInterface* list,
                             std::size_t count);

// The same rules over the host's list. It is read when the receiver starts
// (before its thread exists); from then on only the receiver thread reads
// it again: before the first answer it checks in each search round (a new
// lease may have renumbered an interface), and at most once per 100 ms
// tick when an answer to the search comes from outside it (an interface
// that came up meanwhile).
void readInterfaceList();
// Called as each search round starts, on any thread.
void markInterfaceListStale();
bool searchReplyFromLink(const Arrival& a);
bool broadcastSource(std::uint32_t source);

// The phone's interface: pinned by the receiver when it takes the search's
// answer, or, with the IP method, to the route to the phone, read once
// before the receiver starts. Until then nothing counts as the phone.
void pinPhoneInterface(std::uint32_t interfaceIndex);
void pinRouteTo(std::uint32_t phone);
bool fromPhone(const Arrival& a, std::uint32_t phone);

// For the trace: why searchReplyFromLink or fromPhone refused a datagram, over
// the list as last read. The receiver thread only.
const char* whyNotFromLink(const Arrival& a);
const char* whyNotFromPhone(const Arrival& a, std::uint32_t phone);

#ifdef QUENDRA_TEST_BUILD
// The list counts as never read and no interface is pinned (tests only).
void forgetInterfaceListForTest();
#endif
