/*
 * Checks the MD5 routines against known digests. Two helpers serve the tests: one hashes a whole
 * string in a single pass, the other turns a digest into comparable hex text. A shared table of
 * inputs and expected values drives both the one-pass test and the one that splits each input,
 * where init, updates and final run in that order on one context. The remaining tests cover
 * single-byte updates and the hex form itself.
 */
#include "digest/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string hexOf(const std::uint8_t digest[Md5DigestSize]) {
    char hex[Md5HexSize];
    toHex(digest, hex);
    // The length is passed because the array holds no terminator to stop at.
    return std::string(hex, Md5HexSize);
}

std::string md5Hex(const std::string& input) {
    std::uint8_t digest[Md5DigestSize];
    md5Digest(input.data(), input.size(), digest);
    return hexOf(digest);
}

struct DigestCase {
    std::string input;
    const char* hex;
};

// RFC 1321, appendix A.5, and the login's own 64-byte input.
const DigestCase Cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // 64 bytes: one full block in update, a whole padding block in final
    // (expected values here and below from an independent MD5).
    {"d41d8cd98f00b204e9800998ecf8427e0123456789abcdef0123456789abcdef", "2c4f80e60683b38865f9d8fa6c9ab8d2"},
    {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
    {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
};

// With its 0x80 byte and 8-byte length, a 55-byte input just fills one 64-byte block; 56 bytes
// spill into a second.
TEST(Digest, Rfc1321SuiteAndBlockEdges) {
    for (const auto& c : Cases) EXPECT_EQ(md5Hex(c.input), c.hex) << '"' << c.input << '"';
}

TEST(Digest, InputsSplitAcrossUpdateAtEveryBoundary) {
    for (const auto& c : Cases) {
        // Both ends are included, so "abc" gives four splits, two of them with an empty update.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            Md5 ctx;
            md5Init(&ctx);
            md5Update(&ctx, c.input.data(), cut);
            md5Update(&ctx, c.input.data() + cut, c.input.size() - cut);
            std::uint8_t digest[Md5DigestSize];
            md5Final(&ctx, digest);
            EXPECT_EQ(hexOf(digest), c.hex) << "cut at " << cut << " of \"" << c.input << '"';
        }
    }
}

TEST(Digest, ByteByByteUpdates) {
    // 200 bytes fill three blocks of 64 and leave 8 for the final step.
    const std::string input(200, 'q');
    Md5 ctx;
    md5Init(&ctx);
    for (char ch : input) md5Update(&ctx, &ch, 1);
    std::uint8_t digest[Md5DigestSize];
    md5Final(&ctx, digest);
    EXPECT_EQ(hexOf(digest), md5Hex(input));
}

TEST(Digest, ToHexIsLowercaseTwoDigitsPerByte) {
    std::uint8_t digest[Md5DigestSize];
    // 17 is 0x11, so byte i shows its digit twice, up to 15 * 17 = 0xFF.
    for (std::size_t i = 0; i < Md5DigestSize; ++i) digest[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(hexOf(digest), "00112233445566778899aabbccddeeff");
    // Two different digits reveal a swapped order, which the doubled ones above cannot.
    std::memset(digest, 0xAB, sizeof digest);
    EXPECT_EQ(hexOf(digest), "abababababababababababababababab");
    // toHex writes exactly 32 characters, no terminator.
    char hex[Md5HexSize + 1];
    hex[Md5HexSize] = '#';
    toHex(digest, hex);
    EXPECT_EQ(hex[Md5HexSize], '#');
}

}  // namespace
