// MD5 as RFC 1321 defines it: four rounds of sixteen steps over 64-byte
// blocks read as little-endian words. The caller wipes contexts that held
// secrets (the digest module does not know which do).
#include "digest/md5.h"

#include <cstring>

namespace {

// Step i of transform adds entry i, so both the order and the values are part of the algorithm.
constexpr std::uint32_t Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Each row serves one round. All amounts lie between 4 and 23, which keeps both shifts in
// rotateLeft within range.
constexpr int Shift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
constexpr std::uint32_t rotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembling the word byte by byte gives the same result on any host byte order and needs no
// alignment. Bytes 01 02 03 04 give 0x04030201.
std::uint32_t word(const std::uint8_t* block, int g) {
    const std::uint8_t* b = block + 4 * g;
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// The block's words are read where they lie rather than copied to a local
// array: the block holds password bytes during the login, and a stack copy
// would outlive the caller's wipe of the context.
void transform(std::uint32_t state[4], const std::uint8_t block[64]) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            // The odd multipliers here and in the next two rounds make each round use all sixteen
            // words once, in a different order: steps 16, 17, 18 read words 1, 6, 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Computed before the registers shift along, because it needs the old values of all four;
        // the sums wrap modulo 2^32.
        const std::uint32_t next = b + rotateLeft(a + f + Sine[i] + word(block, g), Shift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the old state, not replacing it, chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void md5Init(Md5* ctx) {
    ctx->bitCount[0] = ctx->bitCount[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void md5Update(Md5* ctx, const void* bytes, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    // Bytes already waiting in block, taken before the count moves on: after 70 bytes, 560 bits
    // give 70 & 63 = 6.
    std::size_t used = (ctx->bitCount[0] >> 3) & 63;
    // The 64-bit sum carries from the low count word into the high one.
    const std::uint64_t bits = (std::uint64_t(ctx->bitCount[1]) << 32 | ctx->bitCount[0]) + std::uint64_t(length) * 8;
    ctx->bitCount[0] = static_cast<std::uint32_t>(bits);
    ctx->bitCount[1] = static_cast<std::uint32_t>(bits >> 32);
    while (length > 0) {
        const std::size_t take = (64 - used < length) ? 64 - used : length;
        std::memcpy(ctx->block + used, in, take);
        used += take;
        in += take;
        length -= take;
        // A full block is consumed at once, so between calls block holds at most 63 waiting bytes.
        if (used == 64) {
            transform(ctx->state, ctx->block);
            used = 0;
        }
    }
}

void md5Final(Md5* ctx, std::uint8_t digest[Md5DigestSize]) {
    // The length is saved first because the padding goes through md5Update, which advances
    // bitCount.
    std::uint8_t count[8];
    for (int i = 0; i < 4; ++i) {
        count[i] = static_cast<std::uint8_t>(ctx->bitCount[0] >> (8 * i));
        count[4 + i] = static_cast<std::uint8_t>(ctx->bitCount[1] >> (8 * i));
    }
    static constexpr std::uint8_t Padding[64] = {0x80};
    const std::size_t used = (ctx->bitCount[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. It is 1 to 64 bytes, never
    // none: 55 used gives 1, 56 used gives 64 and spills into another block.
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    md5Update(ctx, Padding, padLength);
    // This completes the last block, so state is final when it is read below.
    md5Update(ctx, count, 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(ctx->state[i] >> (8 * j));
    }
}

void md5Digest(const void* bytes, std::size_t length, std::uint8_t digest[Md5DigestSize]) {
    Md5 ctx;
    md5Init(&ctx);
    md5Update(&ctx, bytes, length);
    md5Final(&ctx, digest);
}

// Writes the high half of each byte first, so 0x3f becomes "3f", and adds no terminator.
void toHex(const std::uint8_t digest[Md5DigestSize], char hex[Md5HexSize]) {
    static constexpr char Digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < Md5DigestSize; ++i) {
        hex[2 * i] = Digits[digest[i] >> 4];
        hex[2 * i + 1] = Digits[digest[i] & 15];
    }
}
