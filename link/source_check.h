// Who may answer. A broadcast search is never routed, so a genuine answer to
// it comes from the link it arrived on: a SearchReply is taken only from a
// unicast host inside the subnet of the arriving interface. No reply from a
// broadcast or multicast source is ever applied, whatever its type.
#pragma once

#include "platform/net/net.h"

#include <cstddef>
#include <cstdint>

// Where a datagram came from and arrived (host order).
struct Arrival {
    std::uint32_t source;
    std::uint32_t interfaceIndex;  // 0 when the platform does not say
    std::uint32_t destination;     // the datagram's destination address
};

// The rules over a given interface list.
bool isBroadcastOrMulticast(std::uint32_t source, const NetInterface* list, std::size_t count);
bool isHostOnArrivalLink(const Arrival& a, const NetInterface* list, std::size_t count);

// The same rules over the host's list. It is read when the receiver starts
// (before its thread exists); from then on only the receiver thread reads
// it again, at most once per 100 ms tick, when an answer to the search
// comes from outside it (an interface that came up meanwhile).
void readInterfaceList();
bool searchReplyFromLink(const Arrival& a);
bool broadcastSource(std::uint32_t source);

#ifdef QUENDRA_TEST_BUILD
// The list counts as never read (tests only).
void forgetInterfaceListForTest();
#endif
