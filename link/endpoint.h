// The client's UDP endpoint: opening the socket on port 5100 and sending
// frames. The receiver thread that reads from it is link/receiver.h.
#pragma once

#include "link/frame.h"

#include <cstddef>
#include <cstdint>

// Socket layer, socket, bind 0.0.0.0:5100; broadcast stays off. On failure
// error is WinsockFailure, SocketFailure or BindFailure.
bool openEndpoint();

// True only when all 172 bytes went out (idleTicks := 0); else SendError.
bool sendFrame(Family family, int type, const void* payload, std::size_t length, std::uint32_t address,
               std::uint16_t port);

// The same to 255.255.255.255, with broadcast allowed just for this send.
bool sendBroadcastFrame(Family family, int type, const void* payload, std::size_t length, std::uint16_t port);
