/*
 * These table-driven tests fix what checkE164, checkMac and parseIpv4 answer for absent, empty,
 * well-formed and malformed text. Each row pairs a text with its expected CheckResult, and the
 * IPv4 rows add the address that must come out or stay as it was. The rows use EXPECT, so one
 * failing row is reported with its text and the later rows still run.
 */
#include "core/checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    const char* text;  // null: absent
    CheckResult expected;
};

TEST(Checks, E164) {
    const TextCase cases[] = {
        {nullptr, Empty}, {"", Empty}, {"42", Valid}, {"abc", Valid}, {" ", Valid}, {"+49 89 1234-5", Valid},
    };
    for (const auto& c : cases) EXPECT_EQ(checkE164(c.text), c.expected) << (c.text ? c.text : "(null)");
}

// A Valid text has 17 characters: six pairs of hex digits in either case with a colon between
// pairs. Several Invalid rows keep the right length and break one other rule, such as the colon at
// index 1 instead of 2.
TEST(Checks, Mac) {
    const TextCase cases[] = {
        {nullptr, Empty},
        {"", Empty},
        {"00:1a:2B:3c:4D:5e", Valid},
        {"FF:FF:FF:FF:FF:FF", Valid},
        {"00-1a-2B-3c-4D-5e", Invalid},
        {"001a2B3c4D5e", Invalid},
        {"00:1a:2B:3c:4D:5", Invalid},    // 16 characters
        {"00:1a:2B:3c:4D:5e:", Invalid},  // 18
        {"00:1a:2B:3c:4D:5g", Invalid},
        {"0:01a:2B:3c:4D:5e", Invalid},   // colon out of place
        {"00:1a:2B:3c:4D 5e", Invalid},
        {":::::::::::::::::", Invalid},
    };
    for (const auto& c : cases) EXPECT_EQ(checkMac(c.text), c.expected) << (c.text ? c.text : "(null)");
}

// No Valid row expects this value, so a parse that returns Valid without writing the address fails
// its row.
constexpr std::uint32_t Untouched = 0xDEADBEEF;

// Holds a std::string because two rows build texts of over 300 bytes at run time. It cannot
// express null, which has its own test below.
struct IpCase {
    std::string text;
    CheckResult expected;
    std::uint32_t address;  // Untouched unless Valid
};

// The first piece lands in the highest byte: ip(192, 168, 1, 10) is 0xC0A8010A. The unsigned
// parameters keep a << 24 defined for pieces of 128 and above.
constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(Checks, Ipv4) {
    const IpCase cases[] = {
        {"", Empty, Untouched},
        {"192.168.1.10", Valid, ip(192, 168, 1, 10)},
        {"1.2.3", Invalid, Untouched},
        {"1.2", Invalid, Untouched},
        {"1", Invalid, Untouched},
        {"256.1.1.1", Invalid, Untouched},
        {"1.256.1.1", Invalid, Untouched},
        {"1.1.256.1", Invalid, Untouched},
        {"1.1.1.256", Invalid, Untouched},
        {"1.2.3.-1", Invalid, Untouched},
        {"-0.0.0.0", Valid, 0},
        {"1..2.3", Valid, ip(1, 0, 2, 3)},
        {"1.2.3.4.5", Valid, ip(1, 2, 3, 4)},
        {" 10.0.0.1x", Valid, ip(10, 0, 0, 1)},
        {"...", Valid, 0},
        {"255.255.255.255", Valid, 0xFFFFFFFF},
        {"+1.+2.+3.+4", Valid, ip(1, 2, 3, 4)},
        {"\t\n\v\f\r 7.8.9.10", Valid, ip(7, 8, 9, 10)},
        {"1. 2.3 .4", Valid, ip(1, 2, 3, 4)},
        {"a.b.c.d", Valid, 0},
        {"010.0.0.1", Valid, ip(10, 0, 0, 1)},  // decimal, not octal
        {"1.2.3.4 ", Valid, ip(1, 2, 3, 4)},
        // Pieces beyond the 32-bit range saturate: they never wrap into 0..255.
        {"4294967297.0.0.1", Invalid, Untouched},      // 2^32 + 1 would wrap to 1
        {"1.2.3.4294967296", Invalid, Untouched},      // 2^32 would wrap to 0
        {"2147483648.0.0.1", Invalid, Untouched},      // INT32_MAX + 1
        {"-4294967296.0.0.1", Invalid, Untouched},
        {"1.2.3.99999999999999999999999999999999", Invalid, Untouched},
        {"00000000000000000000000000000001.2.3.4", Valid, ip(1, 2, 3, 4)},  // leading zeros are no overflow
        {std::string(300, '1'), Invalid, Untouched},   // longer than the 255-byte copy, no dots
        {"1.2.3." + std::string(300, '0'), Valid, ip(1, 2, 3, 0)},
    };
    for (const auto& c : cases) {
        // Set afresh for each row, so an address written by an earlier row cannot pass for this
        // one's.
        std::uint32_t address = Untouched;
        EXPECT_EQ(parseIpv4(c.text.c_str(), &address), c.expected) << c.text;
        EXPECT_EQ(address, c.address) << c.text;
    }
}

TEST(Checks, Ipv4AbsentTextAndNullAddress) {
    std::uint32_t address = Untouched;
    EXPECT_EQ(parseIpv4(nullptr, &address), Empty);
    EXPECT_EQ(address, Untouched);
    EXPECT_EQ(parseIpv4("10.0.0.7", nullptr), Valid);  // the dialog discards the address
    // A null address must be accepted on the failing path as well as on the valid one.
    EXPECT_EQ(parseIpv4("1.2.3", nullptr), Invalid);
}

}  // namespace
