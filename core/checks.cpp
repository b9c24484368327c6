// Identifier checks. parseIpv4's piece conversion is the lenient
// atoi-like one (leading blanks, one sign, digits up to the first non-digit),
// written out by hand so that it cannot overflow: see convertPiece.
#include "core/checks.h"

#include <cstdint>
#include <cstring>

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Converts [begin, end) to a signed 32-bit value: leading white space, one
// optional sign, decimal digits up to the first non-digit; no digits give 0.
// Digits beyond the 32-bit range saturate (to INT32_MAX, or INT32_MIN with a
// '-'), as strtol does for its own range: the value never wraps, so
// "4294967297" cannot come out as 1 and pass the 0..255 test, and the
// accumulator (64-bit, capped before each step) can never overflow.
std::int32_t convertPiece(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && isSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    constexpr std::int64_t Limit = std::int64_t(INT32_MAX) + 1;  // magnitude of INT32_MIN
    std::int64_t magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > Limit) magnitude = Limit;
    }
    if (negative) return static_cast<std::int32_t>(-magnitude);  // -Limit is INT32_MIN
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

}  // namespace

CheckResult checkE164(const char* text) { return (text == nullptr || text[0] == '\0') ? Empty : Valid; }

CheckResult checkMac(const char* text) {
    if (text == nullptr || text[0] == '\0') return Empty;
    if (std::strlen(text) != 17) return Invalid;
    for (int i = 0; i < 17; ++i) {
        const bool ok = (i % 3 == 2) ? text[i] == ':' : isHexDigit(text[i]);
        if (!ok) return Invalid;
    }
    return Valid;
}

CheckResult parseIpv4(const char* text, std::uint32_t* address) {
    if (text == nullptr || text[0] == '\0') return Empty;
    char copy[256] = {};
    std::strncpy(copy, text, sizeof copy - 1);
    const char* const end = copy + std::strlen(copy);
    // Pieces a, b, c end at the first three dots; d is all the rest.
    const char* start[4];
    const char* stop[4];
    const char* p = copy;
    for (int i = 0; i < 3; ++i) {
        const char* dot = std::strchr(p, '.');
        if (dot == nullptr) return Invalid;
        start[i] = p;
        stop[i] = dot;
        p = dot + 1;
    }
    start[3] = p;
    stop[3] = end;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t piece = convertPiece(start[i], stop[i]);
        if (piece < 0 || piece > 255) return Invalid;
        value = value << 8 | static_cast<std::uint32_t>(piece);
    }
    if (address != nullptr) *address = value;
    return Valid;
}
