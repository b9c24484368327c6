// MD5 (RFC 1321) with the classic three calls, and its lowercase hex text.
// Used by the login (link/connection.cpp). Start at md5Digest.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t Md5DigestSize = 16, Md5HexSize = 32;

struct Md5 {
    std::uint32_t bitCount[2];  // message bits so far, modulo 2^64, low word first
    std::uint32_t state[4];     // A, B, C, D
    std::uint8_t block[64];     // input not yet transformed
};

void md5Init(Md5* ctx);
void md5Update(Md5* ctx, const void* bytes, std::size_t length);
// Pads, writes the 16-byte digest (A, B, C, D, each least significant byte first).
void md5Final(Md5* ctx, std::uint8_t digest[Md5DigestSize]);

void md5Digest(const void* bytes, std::size_t length, std::uint8_t digest[Md5DigestSize]);

// 32 lowercase hex digits ("%02x" per byte), no terminator written.
void toHex(const std::uint8_t digest[Md5DigestSize], char hex[Md5HexSize]);
