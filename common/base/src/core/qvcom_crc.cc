/*
 * Computes a CRC-64 through isa-l or through its own tables, and joins the CRCs of two adjacent
 * blocks without their data. The values passed in and out are finished, complemented CRCs, so one
 * call's result can be the next call's crc, starting from 0. The littleEndian flag picks the
 * eight-byte loop or the bytewise one; both give the same result.
 */
#include "core/qvcom_crc.h"

#include <array>
#include <bit>
#include <cstring>

#include <isa-l/crc64.h>

namespace {

constexpr uint64_t kCrc64Poly = 0xC96C5795D7870F42ull;

using Crc64Tables = std::array<std::array<uint64_t, 256>, 8>;

// Tables are compile-time constants, so no static-initialisation order can expose them unbuilt.
constexpr Crc64Tables makeCrc64Tables() {
  Crc64Tables t{};
  for (uint64_t i = 0; i < 256; ++i) {
    uint64_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kCrc64Poly : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (int i = 0; i < 256; ++i) {
      // t[k][i] is the effect of byte i followed by k zero bytes, so each row is the previous one
      // pushed through one more zero byte.
      uint64_t prev = t[k - 1][i];
      t[k][i] = t[0][prev & 0xFFu] ^ (prev >> 8);
    }
  }
  return t;
}

constexpr Crc64Tables kCrc64 = makeCrc64Tables();

inline uint64_t step(uint64_t reg, uint8_t b) { return kCrc64[0][(reg ^ b) & 0xFFu] ^ (reg >> 8); }

uint64_t updateBytewise(uint64_t reg, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) reg = step(reg, p[i]);
  return reg;
}

uint64_t updateLittleEndian(uint64_t reg, const uint8_t* p, size_t n) {
  // Single steps until p is aligned: an address that is 5 modulo 8 takes three.
  while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 7u) != 0) {
    reg = step(reg, *p++);
    --n;
  }
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    // The reflected register consumes its low byte first, so the first byte in memory must be the
    // word's lowest.
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    reg ^= word;
    // The lowest byte has seven more bytes after it in this word and so uses table 7; the top byte
    // has none and uses table 0.
    reg = kCrc64[7][reg & 0xFF] ^ kCrc64[6][(reg >> 8) & 0xFF] ^ kCrc64[5][(reg >> 16) & 0xFF] ^
          kCrc64[4][(reg >> 24) & 0xFF] ^ kCrc64[3][(reg >> 32) & 0xFF] ^
          kCrc64[2][(reg >> 40) & 0xFF] ^ kCrc64[1][(reg >> 48) & 0xFF] ^ kCrc64[0][reg >> 56];
    p += 8;
    n -= 8;
  }
  return updateBytewise(reg, p, n);
}

// GF(2) matrix (64 columns) times vector.
uint64_t gf2Times(const uint64_t* mat, uint64_t vec) {
  uint64_t sum = 0;
  for (int i = 0; vec != 0; ++i, vec >>= 1) {
    if (vec & 1u) sum ^= mat[i];
  }
  return sum;
}

// Squaring an operator doubles the number of zero bits it stands for. The two arrays must be
// distinct, since mat is read while square is filled.
void gf2Square(uint64_t* square, const uint64_t* mat) {
  for (int n = 0; n < 64; ++n) square[n] = gf2Times(mat, mat[n]);
}

}  // namespace

uint64_t QvcomCrc64::CalcCrc(uint64_t crc, const void* data, size_t length) {
  if (data == nullptr || length == 0) return crc;
  // isa-l complements on entry and exit itself, so its running value is CRC-64/XZ's.
  return crc64_ecma_refl(crc, static_cast<const unsigned char*>(data), length);
}

uint64_t QvcomCrc64::CalcCrc(uint64_t crc, const void* data, size_t length, bool littleEndian) {
  if (data == nullptr || length == 0) return crc;
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t reg = ~crc;
  reg = littleEndian ? updateLittleEndian(reg, p, length) : updateBytewise(reg, p, length);
  return ~reg;
}

// Advances crc1 over length2 zero bytes, then XORs in crc2. The bits of length2 choose which
// operators apply: for 5, binary 101, the one-byte and four-byte operators are used and the
// two-byte one is only a step between them.
uint64_t QvcomCrc64::CombineCrc(uint64_t crc1, uint64_t crc2, uint64_t length2) {
  if (length2 == 0) return crc1;
  uint64_t even[64];
  uint64_t odd[64];
  // Operator for one zero bit.
  odd[0] = kCrc64Poly;
  uint64_t row = 1;
  // A zero bit without carry shifts the register right, so column n holds bit n - 1.
  for (int n = 1; n < 64; ++n) {
    odd[n] = row;
    row <<= 1;
  }
  gf2Square(even, odd);  // two zero bits
  gf2Square(odd, even);  // four zero bits
  do {
    gf2Square(even, odd);  // first pass: one zero byte
    if (length2 & 1u) crc1 = gf2Times(even, crc1);
    length2 >>= 1;
    if (length2 == 0) break;
    gf2Square(odd, even);
    if (length2 & 1u) crc1 = gf2Times(odd, crc1);
    length2 >>= 1;
  } while (length2 != 0);
  return crc1 ^ crc2;
}
