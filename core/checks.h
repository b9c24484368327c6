// Identifier checks: whether an E.164 number, a MAC address text or
// an IPv4 address text can be used; parseIpv4 also yields the address.
// All three answer the three-valued CheckResult so that empty and wrong differ.
#pragma once

#include <cstdint>

enum CheckResult : int { Empty = 0, Valid = 1, Invalid = 2 };

// Empty for null or zero-length text, otherwise Valid (characters not examined).
CheckResult checkE164(const char* text);
// Valid for exactly 17 characters "xx:xx:xx:xx:xx:xx" (hex digits in either case).
CheckResult checkMac(const char* text);
// Four lenient dotted pieces, each 0..255. On Valid writes the host-order
// address to *address when address is not null; otherwise leaves it untouched.
CheckResult parseIpv4(const char* text, std::uint32_t* address);
