// What the benches of a file through the C interface share: numbers and settings from the
// environment, the load
// average, the median and range of rounds, a sibling path, the benches' file bytes (word i of 8
// bytes a mix of i, so that a misplaced range shows) and the transfer tool's digest of a range.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_digest.h"

namespace qvo_bench {

// The variable's value when it is a positive number, else `fallback`.
inline int64_t envNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoll(v) > 0 ? std::atoll(v) : fallback;
}

// The settings the variable names ("key=value,...") added to `options`, replacing those of the
// same key.
inline void addEnvSettings(const char* name, std::map<std::string, std::string>& options) {
  const char* v = std::getenv(name);
  std::istringstream in(v != nullptr ? v : "");
  for (std::string kv; std::getline(in, kv, ',');) {
    const auto eq = kv.find('=');
    if (eq != std::string::npos) options[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
}

// The one-minute load average; -1 when unknown.
inline double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The median, min and max of `v`.
struct Spread {
  double median = 0, min = 0, max = 0;
};
inline Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// `path` with its last name replaced by `leaf`.
inline std::string sibling(const std::string& path, const std::string& leaf) {
  return path.substr(0, path.rfind('/') + 1) + leaf;
}

inline uint64_t fileWord(uint64_t i) {
  uint64_t z = i + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The file's bytes [offset, offset + length) into `out`; `offset` a multiple of 8.
inline void fillFileBytes(char* out, int64_t offset, int64_t length) {
  for (int64_t i = 0; i < length; i += 8) {
    const uint64_t w = fileWord(static_cast<uint64_t>(offset + i) / 8);
    std::memcpy(out + i, &w, static_cast<std::size_t>(std::min<int64_t>(8, length - i)));
  }
}

// The transfer tool's digest of a range.
inline uint64_t rangeDigest(const char* p, int64_t n) { return qvo_bench_digest(p, n); }

}  // namespace qvo_bench
