// Identifier checks over any bytes: no crash and no undefined behaviour, and a
// Valid IPv4 answer always carries the address its four pieces give. The
// reference below reads the pieces its own way (saturating conversion), so a
// wrap-around in the checked code shows up as a different answer.
#include "core/checks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const char* text) {
    std::fprintf(stderr, "fuzz_checks: %s for text \"%s\"\n", what, text);
    std::abort();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One piece, converted like the lenient C conversion, saturated to 32 bits.
std::int64_t pieceValue(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && isSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0x80000000LL) value = 0x80000000LL;  // past the range either way
    }
    value = negative ? -value : value;
    if (value > 0x7fffffffLL) value = 0x7fffffffLL;
    if (value < -0x80000000LL) value = -0x80000000LL;
    return value;
}

CheckResult referenceIpv4(const char* text, std::uint32_t* address) {
    std::size_t length = std::strlen(text);
    if (length == 0) return Empty;
    const char* end = text + length;
    const char* dots[3];
    const char* from = text;
    for (auto& dot : dots) {
        dot = static_cast<const char*>(std::memchr(from, '.', static_cast<std::size_t>(end - from)));
        if (dot == nullptr) return Invalid;
        from = dot + 1;
    }
    std::int64_t pieces[4] = {pieceValue(text, dots[0]), pieceValue(dots[0] + 1, dots[1]),
                              pieceValue(dots[1] + 1, dots[2]), pieceValue(dots[2] + 1, end)};
    for (std::int64_t piece : pieces)
        if (piece < 0 || piece > 255) return Invalid;
    *address = static_cast<std::uint32_t>(pieces[0] << 24 | pieces[1] << 16 | pieces[2] << 8 | pieces[3]);
    return Valid;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

CheckResult referenceMac(const char* text) {
    std::size_t length = std::strlen(text);
    if (length == 0) return Empty;
    if (length != 17) return Invalid;
    for (std::size_t i = 0; i < 17; ++i)
        if (i % 3 == 2 ? text[i] != ':' : !isHex(text[i])) return Invalid;
    return Valid;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::uint32_t untouched = 0x5a5a5a5a;
    if (checkE164(nullptr) != Empty || checkMac(nullptr) != Empty || parseIpv4(nullptr, &untouched) != Empty ||
        untouched != 0x5a5a5a5a)
        fail("null text not Empty", "(null)");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so a read past the terminator is caught by the sanitizer.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* t = text.data();

    CheckResult e164 = checkE164(t);
    if (e164 != (t[0] == '\0' ? Empty : Valid)) fail("checkE164 answer", t);
    if (checkMac(t) != referenceMac(t)) fail("checkMac answer", t);

    const std::uint32_t sentinel = 0xdeadbeef;
    std::uint32_t address = sentinel;
    CheckResult ipv4 = parseIpv4(t, &address);
    if (ipv4 != Empty && ipv4 != Valid && ipv4 != Invalid) fail("parseIpv4 answer out of range", t);
    if (ipv4 != Valid && address != sentinel) fail("parseIpv4 wrote the address without Valid", t);
    if (parseIpv4(t, nullptr) != ipv4) fail("parseIpv4 answer depends on the address pointer", t);
    // The checked code works on a 255-character copy; longer texts only need to be safe.
    if (std::strlen(t) <= 255) {
        std::uint32_t expected = 0;
        CheckResult reference = referenceIpv4(t, &expected);
        if (ipv4 != reference) fail("parseIpv4 answer differs from the four pieces", t);
        if (ipv4 == Valid && address != expected) fail("parseIpv4 address differs from the four pieces", t);
    }
    return 0;
}
