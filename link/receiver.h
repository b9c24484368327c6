// The receiver: the thread that reads the endpoint's datagrams and applies
// the phone's replies to the client state while the connection sequence runs.
#pragma once

#include "link/source_check.h"

#include <cstddef>
#include <cstdint>

// Longer datagrams are cut: nothing the client reads lies that far in.
constexpr std::size_t ReceiveBufferSize = 4096;

// receiverRunning := 1 and the thread starts; ThreadFailure if it cannot.
bool startReceiver();
// Only asks, and never wakes the thread: waking a blocked receive would take
// closing or shutting down the socket, and the keep-alive and the input
// events still send on it. The thread notices at its next receive and ends
// without applying that datagram; if nothing comes, it stays blocked until
// the process ends (it is detached, and the state it writes is never
// destroyed). When this returns, no reply is being applied and none will be.
void stopReceiver();

// The receiver's whole dispatch, free of I/O so that tests and the fuzzer can
// drive it without a thread: classifies one datagram, checks where it came
// from and arrived and applies it to clientState(). Reads nothing past
// bytes + length, because a datagram may be shorter than the fields its type
// names.
void applyReply(const std::uint8_t* bytes, std::size_t length, const Arrival& from);
