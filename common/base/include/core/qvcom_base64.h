// Base64 with the standard alphabet (RFC 4648, section 4).
#pragma once

#include <cstddef>
#include <cstdint>

class QvcomBase64Util {
 public:
  // Room for the text of n bytes plus one terminating byte: (n + 2) / 3 * 4 + 1.
  static size_t base64EncodeMaxLength(size_t n);

  // Writes the text of n input bytes to output (no terminator); returns the characters written.
  static size_t base64Encode(const uint8_t* input, size_t n, char* output);

  // Decodes n characters into output, which holds `capacity` bytes and is cleared first.
  // The decoded bytes and one terminating zero byte must fit into capacity. Returns the number
  // of decoded bytes, or -1 for a null buffer or text, -2 for a character outside the alphabet or
  // a truncated group, -3 when the result does not fit (capacity 0 never fits). On -2 and -3 the
  // first output byte is 0 (when capacity allows a byte).
  static int64_t base64Decode(uint8_t* output, const char* input, size_t n, size_t capacity);
};
