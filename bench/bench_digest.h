/* The digest the transfer tool takes of each range it reads, for C and C++: four interleaved
 * FNV-1a lanes over 8-byte words, then the bytes left over. */
#pragma once

#include <stdint.h>
#include <string.h>

static inline uint64_t qvo_bench_digest(const char* p, int64_t n) {
  uint64_t lane[4] = {1469598103934665603ull, 2, 3, 4};
  int64_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      memcpy(&w, p + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * 1099511628211ull;
    }
  }
  uint64_t h = lane[0] ^ (lane[1] * 31) ^ (lane[2] * 37) ^ (lane[3] * 41);
  for (; i < n; ++i) h = (h ^ (unsigned char)p[i]) * 1099511628211ull;
  return h;
}
