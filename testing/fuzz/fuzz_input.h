// Splits a fuzz input: the first byte picks a reader (modulo the count), the rest is what that
// reader is given. And the abort of a target's invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Aborts, naming the condition and its place, when an invariant a target checks does not hold.
#define QVO_FUZZ_CHECK(cond)                                                                 \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "fuzz invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace qvo::fuzz {

struct Input {
  unsigned pick = 0;
  std::string body;
};

inline Input split(const std::uint8_t* data, std::size_t size, unsigned readers) {
  Input in;
  if (size == 0) return in;
  in.pick = data[0] % readers;
  in.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  return in;
}

}  // namespace qvo::fuzz
