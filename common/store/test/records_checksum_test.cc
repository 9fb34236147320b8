#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/qvo_file_checksum.h"

namespace {

QvoSharedString checksumStr(const std::string& s) { return QvoStrUtil::toPtr(s); }

struct ChecksumCase {
  const char* label;
  std::shared_ptr<QvoFileChecksum> checksum;
  int32_t mode;
  const char* algorithm;
  const char* text;
  const char* bytes;
};

// 16 digest bytes covering every nibble and bytes above 0x7f.
std::string digest() {
  const unsigned char raw[16] = {0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd,
                                 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x80, 0xff};
  return std::string(reinterpret_cast<const char*>(raw), sizeof(raw));
}

TEST(RecordsChecksum, KindsTable) {
  const std::string hex = "000123456789abcdeffedcba987680ff";
  const ChecksumCase cases[] = {
      {"composite crc32c", std::make_shared<QvoCompositeCrcFileChecksum>(10, 0x1A2B, 1, 512), 0, "COMPOSITE-CRC32C",
       "COMPOSITE-CRC32C:0x00001a2b", "00001a2b"},
      {"composite crc32", std::make_shared<QvoCompositeCrcFileChecksum>(10, 0x1A2B, 0, 512), 0, "COMPOSITE-CRC32",
       "COMPOSITE-CRC32:0x00001a2b", "00001a2b"},
      {"composite other type", std::make_shared<QvoCompositeCrcFileChecksum>(10, 0x1A2B, 7, 512), 0,
       "COMPOSITE-CRC32", "COMPOSITE-CRC32:0x00001a2b", "00001a2b"},
      {"composite negative", std::make_shared<QvoCompositeCrcFileChecksum>(10, -1, 1, 512), 0, "COMPOSITE-CRC32C",
       "COMPOSITE-CRC32C:0xffffffff", "ffffffff"},
      {"composite min", std::make_shared<QvoCompositeCrcFileChecksum>(10, INT32_MIN, 1, 512), 0, "COMPOSITE-CRC32C",
       "COMPOSITE-CRC32C:0x80000000", "80000000"},
      {"md5 one block", std::make_shared<QvoMD5MD5CRC32FileChecksum>(10, checksumStr(digest()), 1, 512, 0), 1,
       "MD5-of-0MD5-of-512CRC32C", nullptr, nullptr},
      {"md5 many blocks", std::make_shared<QvoMD5MD5CRC32FileChecksum>(10, checksumStr(digest()), 0, 512, 262144), 1,
       "MD5-of-262144MD5-of-512CRC32", nullptr, nullptr},
      {"object", std::make_shared<QvoObjectChecksum>(10, 2, checksumStr("1234567890")), 2, "CRC64ECMA", "1234567890",
       "1234567890"},
      {"object other mode", std::make_shared<QvoObjectChecksum>(10, 3, checksumStr("abc")), 3, "CRC64ECMA", "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.checksum->getMode(), c.mode);
    EXPECT_EQ(c.checksum->getLength(), 10);
    EXPECT_EQ(*c.checksum->getAlgorithmName(), c.algorithm);
    if (c.text) {
      EXPECT_EQ(*c.checksum->toString(), c.text);
      EXPECT_EQ(*c.checksum->getBytes(), c.bytes);
    }
  }

  auto md5 = std::static_pointer_cast<QvoMD5MD5CRC32FileChecksum>(cases[5].checksum);
  EXPECT_EQ(*md5->toString(), "MD5-of-0MD5-of-512CRC32C:" + hex);
  EXPECT_EQ(*md5->getBytes(), "00000200" + std::string(16, '0') + hex);
  auto many = std::static_pointer_cast<QvoMD5MD5CRC32FileChecksum>(cases[6].checksum);
  EXPECT_EQ(*many->getBytes(), "00000200" "0000000000040000" + hex);
}

TEST(RecordsChecksum, Md5TextReadsOnlyTheDigestItHas) {
  EXPECT_EQ(QvoMD5MD5CRC32FileChecksum::md52Str(checksumStr(digest())), "000123456789abcdeffedcba987680ff");
  // Bytes past the sixteenth are ignored.
  EXPECT_EQ(QvoMD5MD5CRC32FileChecksum::md52Str(checksumStr(digest() + "\x11\x22")), "000123456789abcdeffedcba987680ff");
  // A shorter digest gives two digits per byte it has; a null one nothing.
  EXPECT_EQ(QvoMD5MD5CRC32FileChecksum::md52Str(checksumStr("\xab\x01")), "ab01");
  EXPECT_EQ(QvoMD5MD5CRC32FileChecksum::md52Str(checksumStr("")), "");
  EXPECT_EQ(QvoMD5MD5CRC32FileChecksum::md52Str(nullptr), "");

  QvoMD5MD5CRC32FileChecksum shortDigest(0, checksumStr("\x01"), 1, 512, 0);
  EXPECT_EQ(*shortDigest.toString(), "MD5-of-0MD5-of-512CRC32C:01");
  QvoMD5MD5CRC32FileChecksum noDigest(0, nullptr, 1, 512, 0);
  EXPECT_EQ(*noDigest.getBytes(), "00000200" + std::string(16, '0'));
}

TEST(RecordsChecksum, ObjectChecksumKeepsNullApartFromEmpty) {
  QvoObjectChecksum absent(0, 2, nullptr);
  EXPECT_EQ(absent.getMode(), 2);
  EXPECT_EQ(absent.toString(), nullptr);
  ASSERT_NE(absent.getBytes(), nullptr);
  EXPECT_EQ(*absent.getBytes(), "");

  QvoObjectChecksum empty(0, 2, checksumStr(""));
  ASSERT_NE(empty.toString(), nullptr);
  EXPECT_EQ(*empty.toString(), "");

  auto text = checksumStr("98765");
  QvoObjectChecksum given(0, 1, text);
  EXPECT_EQ(given.toString(), text);  // the stored pointer itself
  auto bytes = given.getBytes();
  EXPECT_NE(bytes, text);  // a copy
  bytes->append("x");
  EXPECT_EQ(*given.toString(), "98765");
}

}  // namespace
