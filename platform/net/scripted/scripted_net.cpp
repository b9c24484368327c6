// Scripted UDP socket: an in-memory queue of due receive entries and a record
// of sends. All state sits under the virtual clock's mutex, so that a receive
// can wait on virtual time and a settle sees it waiting.
#include "platform/net/scripted/scripted_net.h"

#include "platform/clock/virtual/virtual_clock.h"
#include "platform/net/net.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// Filled by position in the enqueue calls below, so the order of the members matters. The two
// arrival members come last with defaults, so a call may leave them out.
struct Entry {
    NetReceiveKind kind;
    std::vector<std::uint8_t> bytes;
    std::uint32_t source;
    std::uint16_t sourcePort;
    // An absolute virtual tick, not a delay from the moment of injection.
    std::uint64_t due;
    std::uint32_t arrivalInterface = ScriptedInterfaceIndex;
    std::uint32_t arrivalAddress = ScriptedLocalAddress;
};

std::vector<NetInterface> defaultInterfaces() {
    return {{ScriptedInterfaceIndex, ScriptedLocalAddress, 0xFFFFFF00u, 0, true, false, false}};
}

// Never destroyed: a detached receiver may still wait on it at exit.
struct Net {
    std::deque<Entry> queue;  // kept in due order
    std::vector<SentDatagram> sent;
    std::vector<SentDatagram> attempted;
    ScriptedOpenFailure failOpen = ScriptedOpenFailure::None;
    ScriptedSocketInfo socket{};
    // A flag apart from the value, because -1 is itself a result a test may script.
    bool sendResultSet = false;
    long sendResult = -1;
    bool failAllocation = false;
    // Not touched by scriptedNetReset: a buffer still handed out across a reset lowers the count
    // when it is freed.
    int buffersInUse = 0;
    std::function<void(const SentDatagram&)> responder;
    std::vector<NetInterface> interfaces = defaultInterfaces();
    int interfaceReads = 0;
    std::uint32_t routeSource = ScriptedLocalAddress;
};

// Callers hold the clock mutex for as long as they use the reference.
Net& net() {
    static Net* instance = new Net;
    return *instance;
}

// Takes the clock mutex itself, so it must not be called with that mutex held.
void enqueue(Entry entry) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    auto& q = net().queue;
    // upper_bound finds the place after all entries with the same due tick, which keeps their
    // injection order. With dues 3, 5, 5, 8 queued, a new 5 goes in just before the 8.
    auto at = std::upper_bound(q.begin(), q.end(), entry.due,
                               [](std::uint64_t due, const Entry& e) { return due < e.due; });
    q.insert(at, std::move(entry));
    // A receive may be waiting on an empty queue or for a later tick; it has to look at the new
    // front.
    virtualNotifyLocked();
}

// The caller holds the clock mutex, since the interface list can be replaced at run time.
bool isBroadcastLocked(std::uint32_t address) {
    if (address == 0xFFFFFFFFu) return true;
    for (const NetInterface& e : net().interfaces)
        if (e.netmask < 0xFFFFFFFEu && address == (e.address | ~e.netmask)) return true;
    return false;
}

}  // namespace

void scriptedNetReset() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    Net& n = net();
    n.queue.clear();
    n.sent.clear();
    n.attempted.clear();
    n.failOpen = ScriptedOpenFailure::None;
    n.socket = {};
    n.sendResultSet = false;
    n.failAllocation = false;
    n.responder = nullptr;
    n.interfaces = defaultInterfaces();
    n.interfaceReads = 0;
    n.routeSource = ScriptedLocalAddress;
}

void scriptedNetInject(const void* bytes, std::size_t length, std::uint32_t source, std::uint64_t dueTick,
                       std::uint16_t sourcePort) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    // The bytes are copied, so the caller may reuse its buffer at once.
    enqueue({NetReceiveKind::Datagram, std::vector<std::uint8_t>(b, b + length), source, sourcePort, dueTick});
}

void scriptedNetInjectVia(const void* bytes, std::size_t length, std::uint32_t source, std::uint64_t dueTick,
                          std::uint32_t arrivalInterface, std::uint32_t arrivalAddress) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    enqueue({NetReceiveKind::Datagram, std::vector<std::uint8_t>(b, b + length), source, 5100, dueTick,
             arrivalInterface, arrivalAddress});
}

void scriptedNetSetInterfaces(std::vector<NetInterface> list) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    net().interfaces = std::move(list);
}

void scriptedNetSetRouteSource(std::uint32_t address) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    net().routeSource = address;
}

int scriptedNetInterfaceReads() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    return net().interfaceReads;
}

// No bytes and no source: netReceive hands on the kind with length 0.
void scriptedNetInjectError(std::uint64_t dueTick) { enqueue({NetReceiveKind::Error, {}, 0, 0, dueTick}); }

void scriptedNetInjectInterruption(std::uint64_t dueTick) {
    enqueue({NetReceiveKind::Interrupted, {}, 0, 0, dueTick});
}

// Counts entries whose due tick is still ahead as well as those already due.
std::size_t scriptedNetPending() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    return net().queue.size();
}

// Stays in force until it is set to None or the net is reset; it is not used up by one failure.
void scriptedNetFailOpen(ScriptedOpenFailure step) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    net().failOpen = step;
}

ScriptedSocketInfo scriptedNetSocket() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    return net().socket;
}

void scriptedNetSetSendResult(long result) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    net().sendResultSet = true;
    net().sendResult = result;
}

void scriptedNetClearSendResult() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    net().sendResultSet = false;
}

void scriptedNetFailAllocation(bool fail) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    net().failAllocation = fail;
}

int scriptedNetBuffersInUse() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    return net().buffersInUse;
}

// Answers a copy, so the caller can read it without the mutex while other threads go on sending.
std::vector<SentDatagram> scriptedNetSent() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    return net().sent;
}

std::vector<SentDatagram> scriptedNetAttempted() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    return net().attempted;
}

void scriptedNetSetResponder(std::function<void(const SentDatagram&)> responder) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    net().responder = std::move(responder);
}

// ---- platform/net/net.h ------------------------------------------------------------------

bool netStartup() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    if (net().failOpen == ScriptedOpenFailure::Startup) return false;
    net().socket.started = true;
    return true;
}

bool netCreateSocket() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    if (net().failOpen == ScriptedOpenFailure::Socket) return false;
    net().socket.created = true;
    return true;
}

bool netBind(std::uint32_t address, std::uint16_t port) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    if (net().failOpen == ScriptedOpenFailure::Bind) return false;
    net().socket.bound = true;
    net().socket.boundAddress = address;
    net().socket.boundPort = port;
    return true;
}

// Only recorded here; netSendTo consults it for broadcast destinations and stores it in each
// record.
bool netSetBroadcast(bool on) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    net().socket.broadcast = on;
    return true;
}

// The answer is the full count even when fewer fit: with three interfaces and capacity 2, two are
// copied and 3 is returned.
std::size_t netInterfaces(NetInterface* out, std::size_t capacity) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    Net& n = net();
    ++n.interfaceReads;
    std::copy_n(n.interfaces.begin(), std::min(capacity, n.interfaces.size()), out);
    return n.interfaces.size();
}

std::uint32_t netRouteSource(std::uint32_t) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    return net().routeSource;
}

std::uint16_t netLocalPort() {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    return net().socket.bound ? net().socket.boundPort : 0;
}

long netSendTo(const void* bytes, std::size_t length, std::uint32_t address, std::uint16_t port) {
    // Copied out under the mutex and called after its release: a responder that injects a reply
    // takes the same mutex and would otherwise deadlock.
    std::function<void(const SentDatagram&)> responder;
    SentDatagram record;
    {
        std::lock_guard<std::mutex> lock(virtualClockMutex());
        Net& n = net();
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        record = {std::vector<std::uint8_t>(b, b + length), address, port, virtualNowLocked(), n.socket.broadcast};
        // Recorded before either early return, so failed sends show up here too.
        n.attempted.push_back(record);
        // A scripted result comes before the broadcast check, so it also decides sends that check
        // would refuse.
        if (n.sendResultSet) return n.sendResult;
        if (!n.socket.broadcast && isBroadcastLocked(address)) return -1;
        n.sent.push_back(record);
        responder = n.responder;
    }
    // Runs before this send returns, so a reply it injects is already queued when the sender goes
    // on.
    if (responder) responder(record);
    return static_cast<long>(length);
}

NetReceive netReceive(void* buffer, std::size_t capacity) {
    std::unique_lock<std::mutex> lock(virtualClockMutex());
    Net& n = net();
    // The queue is in due order, so looking at the front is enough.
    std::function<bool()> ready = [&n] { return !n.queue.empty() && n.queue.front().due <= virtualNowLocked(); };
    // An empty queue gives the clock no tick to jump to on this receive's behalf.
    std::function<std::uint64_t()> due = [&n] { return n.queue.empty() ? VirtualNever : n.queue.front().due; };
    virtualWaitLocked(lock, ready, due);
    // The wait ends with ready() true and the mutex held, so the front exists and no other receive
    // can take it first.
    Entry e = std::move(n.queue.front());
    n.queue.pop_front();
    NetReceive r{e.kind, 0, false, e.source, e.sourcePort, e.arrivalInterface, e.arrivalAddress};
    // Errors and interruptions leave the buffer untouched.
    if (e.kind == NetReceiveKind::Datagram) {
        // A 10-byte datagram read into 4 bytes gives length 4 and truncated true; the other 6
        // bytes are lost, since the entry has left the queue.
        r.length = std::min(e.bytes.size(), capacity);
        r.truncated = e.bytes.size() > capacity;
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (r.length > 0) std::memcpy(buffer, e.bytes.data(), r.length);
    }
    return r;
}

void* netAllocateBuffer(std::size_t size) {
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    if (net().failAllocation) return nullptr;
    void* b = std::malloc(size);
    // Only successful allocations count, matching netFreeBuffer, which ignores null.
    if (b != nullptr) ++net().buffersInUse;
    return b;
}

void netFreeBuffer(void* buffer) {
    if (buffer == nullptr) return;
    std::free(buffer);
    std::lock_guard<std::mutex> lock(virtualClockMutex());
    --net().buffersInUse;
}
