// Input forwarding and the keep-alive thread. Both send through
// sendFrame, whose successful send resets idleTicks and so postpones the
// next keep-alive.
#include "link/forwarding.h"

#include "core/client_state.h"
#include "link/endpoint.h"
#include "link/trace.h"
#include "platform/clock/clock.h"
#include "platform/thread/thread.h"

namespace {

constexpr int KeepAliveIdleTicks = 20;  // 2 s of the thread's own 100 ms ticks

void keepAliveLoop() {
    LinkState& l = clientState().link;
    const std::uint8_t payload[KeepAlivePayloadSize] = {};
    while (l.keepAliveRunning.load() == 1) {
        sleepTick();
        // One read-modify-write: a reset by a concurrent send is never lost.
        if (l.idleTicks.fetch_add(1) + 1 >= KeepAliveIdleTicks) {
            (void)sendFrame(Family::Sharing, KeepAlive, payload, sizeof payload, l.phoneAddress.load(),
                            l.sharingPort.load());
        }
    }
}

}  // namespace

bool forwardInput(EventCode event, std::uint32_t word, std::uint32_t value) {
    LinkState& l = clientState().link;
    // Of an unbroken run of pointer moves every other one is dropped; any
    // other event restarts the pattern.
    if (event == PointerMoveEvent && l.lastEventCode == PointerMoveEvent) {
        l.lastEventCode = 0;
        return false;
    }
    l.lastEventCode = event;
    std::uint8_t payload[InputPayloadSize];
    buildInputPayload(payload, word, value);
    return sendFrame(Family::Sharing, event, payload, sizeof payload, l.phoneAddress.load(std::memory_order_relaxed),
                     l.sharingPort.load(std::memory_order_relaxed));
}

bool startKeepAlive() {
    if (startRunningThread(clientState().link.keepAliveRunning, keepAliveLoop)) {
        if (traceOn) traceLine("keep-alive: started; input events are forwarded");
        return true;
    }
    if (traceOn) traceLine("keep-alive: no thread, error %d", ThreadFailure);
    clientState().error = ThreadFailure;
    return false;
}
