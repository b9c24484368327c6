// The receiver: the thread that reads the endpoint's datagrams and applies
// the phone's replies to the client state. applyReply is its whole dispatch,
// pure of any I/O, so that tests and fuzzers can drive it directly.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr std::size_t ReceiveBufferSize = 4096;

// receiverRunning := 1 and the receiver thread starts; ThreadFailure if not.
bool startReceiver();
// receiverRunning := 0; the thread ends after its next receive. When this
// returns, no reply is being applied and none will be.
void stopReceiver();

// Classifies one datagram, checks its source and applies the dispatch table
// to clientState(). Reads nothing past bytes + length.
void applyReply(const std::uint8_t* bytes, std::size_t length, std::uint32_t sourceAddress);

// running := 1, then the thread starts; ThreadFailure (and false) if it cannot.
// The receiver and the keep-alive both start this way.
bool startLinkThread(std::atomic<int>& running, void (*body)());
