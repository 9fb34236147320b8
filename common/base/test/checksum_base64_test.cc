/*
 * Checks base64 encoding and strict decoding with published vectors, malformed text, tight buffers
 * and random bytes. The encode helper tests the encoder's buffer rules on each use, and both the
 * vector test and the round trip go through it. Most decoder tests fill the output with a non-zero
 * byte first, so that clearing, terminating and overrunning can be seen. The decoder returns a
 * byte count, or -1 for a null argument, -2 for malformed text and -3 for too little capacity.
 */
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/qvcom_base64.h"

namespace {

struct Vector {
  std::string plain;
  std::string encoded;
};

// RFC 4648, section 10.
const Vector kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

std::string encode(const std::string& plain) {
  // 0x7f is not a base64 character, so a byte the encoder left alone can be told from its output.
  std::string out(QvcomBase64Util::base64EncodeMaxLength(plain.size()), '\x7f');
  size_t n = QvcomBase64Util::base64Encode(reinterpret_cast<const uint8_t*>(plain.data()),
                                           plain.size(), out.data());
  EXPECT_LT(n, out.size());           // room for a terminator is left
  EXPECT_EQ(out[n], '\x7f');          // and none is written
  return out.substr(0, n);
}

TEST(Base64Test, EncodeMaxLength) {
  // The bound is four characters for each started group of three bytes, plus one: 4 bytes make two
  // groups, so 2 * 4 + 1 = 9.
  struct {
    size_t n, want;
  } cases[] = {{0, 1}, {1, 5}, {2, 5}, {3, 5}, {4, 9}, {6, 9}, {7, 13}};
  for (auto c : cases) EXPECT_EQ(QvcomBase64Util::base64EncodeMaxLength(c.n), c.want) << c.n;
}

TEST(Base64Test, Rfc4648VectorsBothWays) {
  for (const auto& v : kRfc4648) {
    EXPECT_EQ(encode(v.plain), v.encoded);
    // One byte more than the text is the least capacity that succeeds; the 0xAA fill makes a
    // missing terminator visible.
    std::vector<uint8_t> out(v.plain.size() + 1, 0xAA);
    int64_t n = QvcomBase64Util::base64Decode(out.data(), v.encoded.data(), v.encoded.size(),
                                              out.size());
    ASSERT_EQ(n, static_cast<int64_t>(v.plain.size())) << v.encoded;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), v.plain);
    EXPECT_EQ(out[n], 0) << "terminator after " << v.encoded;
  }
}

// The decoded bytes and a terminator must fit: capacity equal to the decoded size is one short.
TEST(Base64Test, CapacityBoundary) {
  for (const auto& v : kRfc4648) {
    // The buffer is 8 bytes longer than the capacity passed in, so a write past the capacity lands
    // where the loop below can find it.
    std::vector<uint8_t> out(v.plain.size() + 8, 0xAA);
    EXPECT_EQ(QvcomBase64Util::base64Decode(out.data(), v.encoded.data(), v.encoded.size(),
                                            v.plain.size()),
              -3)
        << v.encoded;
    // For the empty vector the capacity is 0 and there is no byte that may be cleared.
    if (!v.plain.empty()) {
      EXPECT_EQ(out[0], 0) << v.encoded;
    }
    // Nothing is written past the capacity even on failure.
    for (size_t i = v.plain.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << v.encoded << " " << i;
  }
  uint8_t untouched = 0x55;
  EXPECT_EQ(QvcomBase64Util::base64Decode(&untouched, "Zm9v", 4, 0), -3);
  EXPECT_EQ(untouched, 0x55);
}

TEST(Base64Test, MalformedInput) {
  struct Case {
    std::string text;
    int64_t want;
  } cases[] = {
      {"Zm9vY", -2},       // five characters
      {"Zm9", -2},         // short group
      {"Zm9v YmFy", -2},   // blank inside
      {"Zm 9", -2},        // blank in a group
      {"=m9v", -2},        // padding in the first place
      {"Z=9v", -2},        // padding in the second place
      {"Zm9*", -2},        // outside the alphabet
      {std::string("Zm9\x80", 4), -2},
      {"Zm9vYmFy\n", -2},
  };
  for (const auto& c : cases) {
    // 32 bytes are ample for each text here, so -2 can only come from the text and not from the
    // capacity.
    std::vector<uint8_t> out(32, 0xAA);
    EXPECT_EQ(QvcomBase64Util::base64Decode(out.data(), c.text.data(), c.text.size(), out.size()),
              c.want)
        << c.text;
    // Cleared over the whole capacity first; the first byte is zero after a failure.
    EXPECT_EQ(out[0], 0) << c.text;
    EXPECT_EQ(out.back(), 0) << c.text;
  }
}

TEST(Base64Test, NullArguments) {
  uint8_t out[8];
  EXPECT_EQ(QvcomBase64Util::base64Decode(nullptr, "Zm9v", 4, 8), -1);
  EXPECT_EQ(QvcomBase64Util::base64Decode(out, nullptr, 4, sizeof(out)), -1);
}

TEST(Base64Test, InputAfterPaddingIsIgnored) {
  std::vector<uint8_t> out(16);
  const std::string text = "Zg==Zm9v";
  // Decoding ends with the first padded group: "Zg==" gives the one byte 'f', and the well-formed
  // group behind it is neither decoded nor rejected.
  EXPECT_EQ(QvcomBase64Util::base64Decode(out.data(), text.data(), text.size(), out.size()), 1);
  EXPECT_EQ(out[0], 'f');
  EXPECT_EQ(out[1], 0);
}

TEST(Base64Test, RandomBinaryRoundTrip) {
  // The fixed seed gives the same bytes on each run. Lengths 0 to 199 cover the three possible
  // remainders modulo 3, and thus the three padding forms.
  std::mt19937 rng(5);
  for (size_t len = 0; len < 200; ++len) {
    std::string plain(len, '\0');
    for (auto& c : plain) c = static_cast<char>(rng());
    std::string text = encode(plain);
    // Rounds up to whole groups: 1 and 3 bytes give 4 characters, 4 bytes give 8.
    ASSERT_EQ(text.size(), (len + 2) / 3 * 4);
    std::vector<uint8_t> out(len + 1);
    ASSERT_EQ(QvcomBase64Util::base64Decode(out.data(), text.data(), text.size(), out.size()),
              static_cast<int64_t>(len));
    ASSERT_EQ(std::memcmp(out.data(), plain.data(), len), 0);
  }
}

}  // namespace
