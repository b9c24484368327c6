// The interface rules, the list the receiver holds and the phone's pinned
// interface. The list is written by readInterfaceList before the receiver
// thread starts and afterwards only by that thread, so it needs no lock;
// other threads only mark it stale.
#include "link/source_check.h"

#include "link/trace.h"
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

int prefixLength(std::uint32_t mask) {
    int n = 0;
    for (; mask & 0x80000000u; mask <<= 1) ++n;
    return n;
}

bool sameEntry(const NetInterface& a, const NetInterface& b) {
    return a.index == b.index && a.address == b.address && a.netmask == b.netmask && a.peer == b.peer &&
           a.up == b.up && a.loopback == b.loopback && a.pointToPoint == b.pointToPoint;
}

// The list as it was last traced: a list read again unchanged (each search
// round, a sprayer's tick) adds no lines.
std::vector<NetInterface>& tracedList() {
    static auto* entries = new std::vector<NetInterface>();
    return *entries;
}

void traceList() {
    std::vector<NetInterface>& traced = tracedList();
    const NetInterface* entries = list().data();
    bool same = traced.size() == listCount;
    for (std::size_t i = 0; same && i < listCount; ++i) same = sameEntry(traced[i], entries[i]);
    if (same && !traced.empty()) return;
    traced.assign(entries, entries + listCount);
    traceLine("interfaces: %u", static_cast<unsigned>(listCount));
    for (const NetInterface& e : traced)
        traceLine("interface %u %s/%d%s%s%s%s%s", e.index, addressText(e.address).text, prefixLength(e.netmask),
                  e.up ? " up" : " down", e.loopback ? " loopback" : "", e.pointToPoint ? " point-to-point" : "",
                  e.peer != AnyAddress ? " peer " : "", e.peer != AnyAddress ? addressText(e.peer).text : "");
}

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
    if (traceOn) traceList();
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
    const std::uint32_t source = netRouteSource(phone);
    const std::uint32_t index = routeInterface(phone, source, list().data(), listCount);
    if (traceOn)
        traceLine("route to %s: from %s, interface %u%s", addressText(phone).text, addressText(source).text, index,
                  index == 0 ? " (none: no reply will count)" : "");
    pinPhoneInterface(index);
}

bool fromPhone(const Arrival& a, std::uint32_t phone) {
    const std::uint32_t pinned = phoneInterface.load(std::memory_order_relaxed);
    return a.source != AnyAddress && a.source == phone && pinned != 0 && a.interfaceIndex == pinned;
}

const char* whyNotFromLink(const Arrival& a) {
    const NetInterface* entries = list().data();
    if (a.source == AnyAddress) return "source 0.0.0.0";
    if (isLoopback(a.source)) return "loopback source";
    if (isBroadcastOrMulticast(a.source, entries, listCount)) return "broadcast or multicast source";
    for (std::size_t i = 0; i < listCount; ++i)
        if (entries[i].address == a.source) return "one of this host's own addresses";
    if (a.interfaceIndex == 0) return "the arrival interface is unknown";
    for (std::size_t i = 0; i < listCount; ++i) {
        const NetInterface& e = entries[i];
        if (!isArrival(e, a)) continue;
        if (!e.up) return "the arrival interface is down";
        if (e.loopback) return "arrived on loopback";
    }
    for (std::size_t i = 0; i < listCount; ++i)
        if (isArrival(entries[i], a)) return "off-link: not a host of the arrival interface's subnet";
    return "the arrival interface is not in the interface list";
}

const char* whyNotFromPhone(const Arrival& a, std::uint32_t phone) {
    if (isBroadcastOrMulticast(a.source, list().data(), listCount)) return "broadcast or multicast source";
    if (phone == AnyAddress) return "no phone found yet";
    if (a.source != phone) return "not the phone";
    if (phoneInterface.load(std::memory_order_relaxed) == 0) return "no interface pinned for the phone";
    return "the phone's address on another interface than the pinned one";
}

// Always built, declared only for test builds (QUENDRA_TEST_BUILD).
void forgetInterfaceListForTest();
void forgetInterfaceListForTest() {
    listCount = 0;
    listRead = false;
    listStale = false;
    phoneInterface = 0;
    tracedList().clear();
}
