// The interface rules and the list the receiver holds. The list is written
// by readInterfaceList before the receiver thread starts and afterwards only
// by that thread, so it needs no lock.
#include "link/source_check.h"

#include "platform/clock/clock.h"

namespace {

constexpr std::uint32_t LimitedBroadcastAddress = 0xFFFFFFFFu;
constexpr std::uint32_t AnyAddress = 0;
constexpr std::uint32_t HostMask = 0xFFFFFFFFu;
constexpr std::uint32_t PairMask = 0xFFFFFFFEu;  // a /31: both addresses are hosts

bool isMulticast(std::uint32_t a) { return (a >> 28) == 0xE; }
bool isLoopback(std::uint32_t a) { return (a >> 24) == 127; }

// A subnet with a network and a broadcast address of its own (/30 or wider).
bool hasBroadcast(const NetInterface& e) { return !e.pointToPoint && e.netmask < PairMask; }

bool isArrival(const NetInterface& e, const Arrival& a) {
    // Matched by index where the platform gives one, else by the address the
    // datagram was sent to.
    return e.index != 0 ? e.index == a.interfaceIndex : (a.destination != AnyAddress && e.address == a.destination);
}

bool inSubnet(const NetInterface& e, std::uint32_t source) {
    if (e.pointToPoint || e.netmask == HostMask) return e.peer != AnyAddress && source == e.peer;
    if ((source & e.netmask) != (e.address & e.netmask)) return false;
    if (e.netmask == PairMask) return true;
    const std::uint32_t network = e.address & e.netmask;
    return source != network && source != (network | ~e.netmask);
}

constexpr std::size_t ListCapacity = 64;
NetInterface list[ListCapacity];
std::size_t listCount = 0;
bool listRead = false;
std::uint32_t listTick = 0;  // the 100 ms tick of the last read

std::uint32_t currentTick() { return tickCount() / 100; }

}  // namespace

bool isBroadcastOrMulticast(std::uint32_t source, const NetInterface* interfaces, std::size_t count) {
    if (source == LimitedBroadcastAddress || isMulticast(source)) return true;
    for (std::size_t i = 0; i < count; ++i) {
        const NetInterface& e = interfaces[i];
        if (hasBroadcast(e) && source == (e.address | ~e.netmask)) return true;
    }
    return false;
}

bool isHostOnArrivalLink(const Arrival& a, const NetInterface* interfaces, std::size_t count) {
    if (a.source == AnyAddress || isLoopback(a.source) || isBroadcastOrMulticast(a.source, interfaces, count))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (interfaces[i].address == a.source) return false;  // one of our own
    for (std::size_t i = 0; i < count; ++i) {
        const NetInterface& e = interfaces[i];
        if (e.up && !e.loopback && isArrival(e, a) && inSubnet(e, a.source)) return true;
    }
    return false;
}

void readInterfaceList() {
    listCount = netInterfaces(list, ListCapacity);
    listRead = true;
    listTick = currentTick();
}

bool searchReplyFromLink(const Arrival& a) {
    if (listRead && isHostOnArrivalLink(a, list, listCount)) return true;
    // From outside the list as read: it may be out of date, but a sprayer
    // makes it read again at most once per tick.
    const std::uint32_t now = currentTick();
    if (listRead && now == listTick) return false;
    readInterfaceList();
    return isHostOnArrivalLink(a, list, listCount);
}

bool broadcastSource(std::uint32_t source) {
    if (!listRead) readInterfaceList();
    return isBroadcastOrMulticast(source, list, listCount);
}

// Always built, declared only for test builds (QUENDRA_TEST_BUILD).
void forgetInterfaceListForTest();
void forgetInterfaceListForTest() {
    listCount = 0;
    listRead = false;
}
