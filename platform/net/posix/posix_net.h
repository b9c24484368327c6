// POSIX-only extra of the real net backend: the socket's descriptor, so that
// the benchmark can time a bare sendto on the very socket the client uses.
#pragma once

int posixNetSocket();  // -1 when no socket is open
