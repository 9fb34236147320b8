/*
 * Computes a 64-bit hash of a byte string, without state and with the same result on each host.
 * The length picks the routine, so that fixed-width loads stay inside the input: strings up to 64
 * bytes are covered by loads from both ends, which may overlap, and longer ones are folded block
 * by block onto a state seeded from their tail. A changed constant, rotation or order of steps
 * changes the hashes, and with them whatever placement was derived from the old values.
 */
#include "engine/qvfsx_consistent_hash.h"

#include <cstring>
#include <tuple>
#include <utility>

namespace chef {

namespace {

constexpr uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t k2 = 0x9ae16a3b2f90404fULL;
constexpr uint64_t k3 = 0xc949d7c7509e6557ULL;
constexpr uint64_t kMul = 0x9ddfea08eb382d69ULL;

// Little-endian reads, whatever the host's order.
uint64_t w64(const unsigned char* p) {
  uint64_t v = 0;
  // Starting at p[7] leaves p[0] in the lowest byte: the bytes 01 02 00 00 00 00 00 00 give
  // 0x0201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t w32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Zero is handled apart because shifting a 64-bit value by 64 is undefined.
uint64_t rot(uint64_t v, int r) { return r == 0 ? v : (v >> r) | (v << (64 - r)); }

uint64_t mix(uint64_t v) { return v ^ (v >> 47); }

uint64_t h16(uint64_t u, uint64_t v) {
  const uint64_t a = mix((u ^ v) * kMul);
  const uint64_t b = mix((v ^ a) * kMul);
  return b * kMul;
}

std::pair<uint64_t, uint64_t> weak(const unsigned char* p, uint64_t s, uint64_t t) {
  const uint64_t w = w64(p), x = w64(p + 8), y = w64(p + 16), z = w64(p + 24);
  uint64_t a = s + w;
  uint64_t b = rot(t + a + z, 21);
  const uint64_t c = a;
  a += x + y;
  b += rot(a, 44);
  return {a + z, b + c};
}

uint64_t upTo3(const unsigned char* s, std::size_t n) {
  // For n = 1 all three reads hit the same byte: "a" (97) gives y = 97 + 256 * 97 = 24929 and z =
  // 1 + 4 * 97 = 389.
  const uint32_t y = static_cast<uint32_t>(s[0]) + 256u * static_cast<uint32_t>(s[n / 2]);
  const uint32_t z = static_cast<uint32_t>(n) + 4u * static_cast<uint32_t>(s[n - 1]);
  return mix(static_cast<uint64_t>(y) * k2 ^ static_cast<uint64_t>(z) * k3) * k2;
}

uint64_t upTo8(const unsigned char* s, std::size_t n) {
  // Needs n >= 4. The two loads overlap below 8 bytes: for n = 5 they take bytes 0-3 and 1-4.
  const uint32_t a = w32(s);
  // 8 * a is taken in 32 bits before it is added.
  return h16(n + static_cast<uint64_t>(static_cast<uint32_t>(8u * a)), w32(s + n - 4));
}

uint64_t upTo16(const unsigned char* s, std::size_t n) {
  // Needs n >= 8 for the loads; hash64 sends 9 to 16, so the rotation by n stays well below 64.
  const uint64_t a = w64(s), b = w64(s + n - 8);
  return h16(a, rot(b + n, static_cast<int>(n))) ^ b;
}

uint64_t upTo32(const unsigned char* s, std::size_t n) {
  const uint64_t a = w64(s) * k1, b = w64(s + 8), c = w64(s + n - 8) * k2, d = w64(s + n - 16) * k0;
  return h16(rot(a - b, 43) + rot(c, 30) + d, a + rot(b ^ k3, 20) - c + n);
}

uint64_t upTo64(const unsigned char* s, std::size_t n) {
  // The first half mixes the first 32 bytes, the second half the last 32; for n = 33 these are
  // bytes 0-31 and 1-32.
  uint64_t z = w64(s + 24);
  uint64_t a = w64(s) + (n + w64(s + n - 16)) * k0;
  uint64_t b = rot(a + z, 52);
  uint64_t c = rot(a, 37);
  a += w64(s + 8);
  c += rot(a, 7);
  a += w64(s + 16);
  const uint64_t vf = a + z;
  const uint64_t vs = b + rot(a, 31) + c;
  a = w64(s + 16) + w64(s + n - 32);
  z += w64(s + n - 8);  // added to the first z
  b = rot(a + z, 52);
  c = rot(a, 37);
  a += w64(s + n - 24);
  c += rot(a, 7);
  a += w64(s + n - 16);
  const uint64_t wf = a + z;
  const uint64_t ws = b + rot(a, 31) + c;
  const uint64_t r = mix((vf + ws) * k2 + (wf + vs) * k0);
  return mix(r * k0 + vs) * k2;
}

uint64_t longer(const unsigned char* s, std::size_t n) {
  // Needs n > 64, since the seeds reach back to s + n - 64.
  uint64_t x = w64(s + n - 40);
  uint64_t y = w64(s + n - 16) + w64(s + n - 56);
  uint64_t z = h16(w64(s + n - 48) + n, w64(s + n - 24));
  auto [c1, c2] = weak(s + n - 64, n, z);
  auto [d1, d2] = weak(s + n - 32, y + k1, x);
  x = x * k1 + w64(s);
  // The last 1 to 64 bytes are left to the seeds above: n = 128 runs one block, n = 129 runs two.
  const std::size_t blocks = (n - 1) / 64;
  for (std::size_t i = 0; i < blocks; ++i) {
    const unsigned char* p = s + 64 * i;
    x = rot(x + y + c1 + w64(p + 8), 37) * k1;
    y = rot(y + c2 + w64(p + 48), 42) * k1;
    x ^= d2;
    y += c1 + w64(p + 40);
    z = rot(z + d1, 33) * k1;
    // x, y and z above have used the old c1, c2 and d1, so the pairs may be replaced only now.
    std::tie(c1, c2) = weak(p, c2 * k1, x + d1);
    std::tie(d1, d2) = weak(p + 32, z + d2, y + w64(p + 16));
    std::swap(x, z);
  }
  return h16(h16(c1, d1) + mix(y) * k1 + z, h16(c2, d2) + x);
}

}  // namespace

uint64_t hash64(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Returns before a read, as an empty view may carry a null pointer.
  if (n == 0) return k2;
  if (n <= 3) return upTo3(s, n);
  if (n <= 8) return upTo8(s, n);
  if (n <= 16) return upTo16(s, n);
  if (n <= 32) return upTo32(s, n);
  if (n <= 64) return upTo64(s, n);
  return longer(s, n);
}

}  // namespace chef
