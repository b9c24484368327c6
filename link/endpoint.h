// The client's UDP endpoint: opening the socket on port 5100,
// sending frames, and the receiver thread that applies the phone's replies
// to the client state. applyReply is the receiver's whole dispatch, pure of
// any I/O, so that tests and fuzzers can drive it directly.
#pragma once

#include "link/frame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr std::size_t ReceiveBufferSize = 4096;

// Socket layer, socket, bind 0.0.0.0:5100, broadcast. On failure error is
// WinsockFailure, SocketFailure or BindFailure.
bool openEndpoint();

// receiverRunning := 1 and the receiver thread starts; ThreadFailure if not.
bool startReceiver();
// receiverRunning := 0; the thread ends after its next receive.
void stopReceiver();

// True only when all 172 bytes went out (idleTicks := 0); else SendError.
bool sendFrame(Family family, int type, const void* payload, std::size_t length, std::uint32_t address,
               std::uint16_t port);

// running := 1, then the thread starts; ThreadFailure (and false) if it cannot.
// The receiver and the keep-alive both start this way.
bool startLinkThread(std::atomic<int>& running, void (*body)());

// The receiver thread's body.
void receiverLoop();

// Classifies one datagram, checks its source and applies the dispatch table
// to clientState(). Reads nothing past bytes + length.
void applyReply(const std::uint8_t* bytes, std::size_t length, std::uint32_t sourceAddress);
