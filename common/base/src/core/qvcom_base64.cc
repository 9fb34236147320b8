#include "core/qvcom_base64.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}

constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

size_t QvcomBase64Util::base64EncodeMaxLength(size_t n) { return (n + 2) / 3 * 4 + 1; }

size_t QvcomBase64Util::base64Encode(const uint8_t* input, size_t n, char* output) {
  if (input == nullptr || output == nullptr) return 0;
  size_t out = 0;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{input[i]} << 16) | (uint32_t{input[i + 1]} << 8) | input[i + 2];
    output[out++] = kAlphabet[(v >> 18) & 0x3F];
    output[out++] = kAlphabet[(v >> 12) & 0x3F];
    output[out++] = kAlphabet[(v >> 6) & 0x3F];
    output[out++] = kAlphabet[v & 0x3F];
  }
  size_t rest = n - i;
  if (rest > 0) {
    uint32_t v = uint32_t{input[i]} << 16;
    if (rest == 2) v |= uint32_t{input[i + 1]} << 8;
    output[out++] = kAlphabet[(v >> 18) & 0x3F];
    output[out++] = kAlphabet[(v >> 12) & 0x3F];
    output[out++] = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    output[out++] = '=';
  }
  return out;
}

int64_t QvcomBase64Util::base64Decode(uint8_t* output, const char* input, size_t n,
                                      size_t capacity) {
  if (output != nullptr && capacity > 0) std::memset(output, 0, capacity);
  if (output == nullptr || input == nullptr) return -1;

  auto fail = [&](int64_t code) {
    if (capacity > 0) output[0] = 0;
    return code;
  };
  // Every decoded byte and the terminator must fit; a zero capacity leaves no room at all.
  size_t written = 0;
  auto put = [&](uint8_t b) {
    if (written + 1 >= capacity) return false;
    output[written++] = b;
    return true;
  };
  auto value = [&](char c) { return kDecode[static_cast<uint8_t>(c)]; };

  size_t i = 0;
  bool ended = false;
  for (; !ended && n - i >= 4; i += 4) {
    int8_t a = value(input[i]);
    int8_t b = value(input[i + 1]);
    if (a == kInvalid || b == kInvalid) return fail(-2);
    if (!put(static_cast<uint8_t>((a << 2) | (b >> 4)))) return fail(-3);
    if (input[i + 2] == '=') {
      ended = true;
      continue;
    }
    int8_t c = value(input[i + 2]);
    if (c == kInvalid) return fail(-2);
    if (!put(static_cast<uint8_t>(((b & 0x0F) << 4) | (c >> 2)))) return fail(-3);
    if (input[i + 3] == '=') {
      ended = true;
      continue;
    }
    int8_t d = value(input[i + 3]);
    if (d == kInvalid) return fail(-2);
    if (!put(static_cast<uint8_t>(((c & 0x03) << 6) | d))) return fail(-3);
  }
  if (!ended && i != n) return fail(-2);
  if (capacity == 0) return fail(-3);  // nothing decoded, but the terminator does not fit
  output[written] = 0;
  return static_cast<int64_t>(written);
}
