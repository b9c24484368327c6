// The interface rules, the list the receiver holds and the phone's pinned
// interface. The list is written by readInterfaceList before the receiver
// thread starts and afterwards only by that thread, so it needs no lock;
// other threads only mark it stale.
#include "link/source_check.h"

#include "platform/clock/clock.h"

#include <atomic>
#include <vector>

namespace {

constexpr std::uint32_t LimitedBroadcastAddress = 0xFFFFFFFFu;
constexpr std::uint32_t AnyAddress = 0;
constexpr std::uint32_t HostMask = 0xFFFFFFFFu;
constexpr std::uint32_t PairMask = 0xFFFFFFFEu;  // a /31: both addresses are hosts

bool isMulticast(std::uint32_t a) { return (a >> 28) == 0xE; }
bool isLoopback(std::uint32_t a) { return (a >> 24) == 127; }

// A subnet with a network and a broadcast address of its own (/30 or wider).
bool hasBroadcast(const NetInterface& e) { return !e.pointToPoint && e.netmask < PairMask; }

// By index on every platform: a reply sent to a subnet's broadcast or to
// 255.255.255.255 names no address of ours, and a weak-host interface takes
// datagrams for another's address.
bool isArrival(const NetInterface& e, const Arrival& a) { return e.index != 0 && e.index == a.interfaceIndex; }

bool inSubnet(const NetInterface& e, std::uint32_t source) {
    if (e.pointToPoint || e.netmask == HostMask) return e.peer != AnyAddress && source == e.peer;
    if ((source & e.netmask) != (e.address & e.netmask)) return false;
    if (e.netmask == PairMask) return true;
    const std::uint32_t network = e.address & e.netmask;
    return source != network && source != (network | ~e.netmask);
}

// Never destroyed: a detached receiver may still check a datagram at exit.
std::vector<NetInterface>& list() {
    static auto* entries = new std::vector<NetInterface>(64);
    return *entries;
}
std::size_t listCount = 0;
bool listRead = false;
std::uint32_t listTick = 0;  // the 100 ms tick of the last read
std::atomic<bool> listStale{false};
std::atomic<std::uint32_t> phoneInterface{0};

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

std::uint32_t routeInterface(std::uint32_t address, std::uint32_t routeSource, const NetInterface* interfaces,
                             std::size_t count) {
    if (routeSource == AnyAddress) return 0;
    for (std::size_t i = 0; i < count; ++i) {
        const NetInterface& e = interfaces[i];
        if (routeSource == address ? e.loopback && e.up : e.address == routeSource) return e.index;
    }
    return 0;
}

void readInterfaceList() {
    std::vector<NetInterface>& entries = list();
    std::size_t n = netInterfaces(entries.data(), entries.size());
    // More than the room: grow and read again (a list may change in between).
    for (int tries = 0; n > entries.size() && tries < 4; ++tries) {
        entries.resize(n + 16);
        n = netInterfaces(entries.data(), entries.size());
    }
    listCount = n < entries.size() ? n : entries.size();
    listRead = true;
    listTick = currentTick();
}

void markInterfaceListStale() { listStale = true; }

bool searchReplyFromLink(const Arrival& a) {
    if (listStale.exchange(false) || !listRead) readInterfaceList();
    if (isHostOnArrivalLink(a, list().data(), listCount)) return true;
    // From outside the list as read: it may be out of date, but a sprayer
    // makes it read again at most once per tick.
    if (currentTick() == listTick) return false;
    readInterfaceList();
    return isHostOnArrivalLink(a, list().data(), listCount);
}

bool broadcastSource(std::uint32_t source) {
    if (!listRead) readInterfaceList();
    return isBroadcastOrMulticast(source, list().data(), listCount);
}

void pinPhoneInterface(std::uint32_t interfaceIndex) { phoneInterface.store(interfaceIndex, std::memory_order_relaxed); }

void pinRouteTo(std::uint32_t phone) {
    readInterfaceList();
    pinPhoneInterface(routeInterface(phone, netRouteSource(phone), list().data(), listCount));
}

bool fromPhone(const Arrival& a, std::uint32_t phone) {
    const std::uint32_t pinned = phoneInterface.load(std::memory_order_relaxed);
    return a.source != AnyAddress && a.source == phone && pinned != 0 && a.interfaceIndex == pinned;
}

// Always built, declared only for test builds (QUENDRA_TEST_BUILD).
void forgetInterfaceListForTest();
void forgetInterfaceListForTest() {
    listCount = 0;
    listRead = false;
    listStale = false;
    phoneInterface = 0;
}
