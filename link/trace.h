// The support trace (QUENDRA_TRACE): one line per interface list, datagram,
// refused reply and phase change, so that "phone not found" can be explained.
// Off by default, and then each call site costs one test of traceOn. What it
// never writes: a key's code or character, the password or anything derived
// from it, the challenge, the phone's name or the display line.
#pragma once

#include "link/frame.h"

#include <cstdint>

// Set once by startTrace, before any other thread exists.
extern bool traceOn;

// Reads QUENDRA_TRACE (platform/trace/trace.h says what its values mean).
void startTrace();

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
void traceLine(const char* format, ...);

// "a.b.c.d", in a buffer of its own per call site.
struct AddressText {
    char text[16];
};
AddressText addressText(std::uint32_t address);

// A message's name ("SearchReply", "KeyPressEvent"), or "Control 9" for a type
// the client does not know.
struct TypeText {
    char text[24];
};
TypeText typeText(Family family, int type, bool sent);

// One datagram sent. Handshake datagrams get a line each; a keep-alive or an
// input event only the first of its type and the first failure after a
// success: one line per key would show how much and when the user typed.
void traceSent(Family family, int type, std::uint32_t address, std::uint16_t port, bool ok);

#ifdef QUENDRA_TEST_BUILD
// Off, and no keep-alive or input type counts as traced yet (tests only).
void forgetTraceForTest();
#endif
