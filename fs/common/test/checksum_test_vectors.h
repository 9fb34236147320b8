// Reference values of the checksum tests, read from test/data/checksum_vectors.txt (written by
// checksum_vectors.py from the public definitions), and the generator of their test data.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qvfs_checksum_test {

// Each line: a key of one or more words, then the value (the last word).
inline const std::map<std::string, std::string>& vectors() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    std::ifstream in(std::string(QVFS_TEST_DATA_DIR) + "/checksum_vectors.txt");
    std::string line;
    while (std::getline(in, line)) {
      const size_t space = line.rfind(' ');
      if (space != std::string::npos) {
        t[line.substr(0, space)] = line.substr(space + 1);
      }
    }
    return t;
  }();
  return table;
}

inline std::string vector(const std::string& key) {
  const auto it = vectors().find(key);
  return it == vectors().end() ? std::string("<missing " + key + ">") : it->second;
}

inline uint32_t vectorU32(const std::string& key) { return static_cast<uint32_t>(std::stoul(vector(key), nullptr, 16)); }

inline std::string toHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return out;
}

// x = (x * 1103515245 + 12345) mod 2^31, byte = (x >> 16) & 0xFF.
inline std::vector<uint8_t> lcgBytes(size_t length, uint64_t seed) {
  std::vector<uint8_t> out(length);
  uint64_t x = seed;
  for (size_t i = 0; i < length; ++i) {
    x = (x * 1103515245u + 12345u) % (1ull << 31);
    out[i] = static_cast<uint8_t>((x >> 16) & 0xFF);
  }
  return out;
}

}  // namespace qvfs_checksum_test
