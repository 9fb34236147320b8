// Splits a fuzz input: the first byte picks a reader (modulo the count), the rest is what that
// reader is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
