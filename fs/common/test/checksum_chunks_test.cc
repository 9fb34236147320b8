// Chunk checksums and crc files against reference values computed from the public definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ccapi/qvfs_constant.h"
#include "checksum_test_vectors.h"
#include "core/checksum/qvfs_data_checksum.h"
#include "testing/log_capture.h"

namespace {

using qvfs_checksum_test::lcgBytes;
using qvfs_checksum_test::toHex;
using qvfs_checksum_test::vector;

// Stored sums are big-endian. Each byte is widened to uint32_t first, because a plain uint8_t
// would be promoted to int, and shifting 0x80 or more by 24 leaves its range.
uint32_t QvfsCrcUtilReadBe(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The crc file of a block as the write path lays it out: the constant header, then the chunk sums.
std::string chunksCrcFile(const std::vector<uint8_t>& data) {
  auto checksum = QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, QvfsConstant::BYTES_PER_CHECKSUM_DEFAULT);
  std::string file(reinterpret_cast<const char*>(QvfsConstant::CHECKSUM_HEADER_DEFAULT),
                   QvfsConstant::CHECKSUM_HEADER_SIZE);
  const size_t sumsSize = static_cast<size_t>(checksum->getChecksumSize(static_cast<int32_t>(data.size())));
  // getChecksumSize(0) gives 4, not 0, so empty data needs its own case to end up as a bare 7-byte
  // header. 1500 bytes make three chunks and 7 + 12 = 19 bytes.
  std::string sums(data.empty() ? 0 : sumsSize, '\0');
  checksum->calculateChunkedSums(data.data(), 0, static_cast<int32_t>(data.size()),
                                 reinterpret_cast<uint8_t*>(sums.data()), 0);
  return file + sums;
}

TEST(ChecksumChunks, CrcFilesMatchTheReference) {
  std::vector<uint8_t> block(1500);
  // A period of 251 does not divide 512, so the chunks start at different points of the pattern
  // and a mixed-up order would show.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i % 251);
  EXPECT_EQ(toHex(chunksCrcFile(block)), "00010200000200309c86813388a59845263f00");
  EXPECT_EQ(toHex(chunksCrcFile(block)), vector("mod251-1500-crcfile"));
  // Lengths on both sides of a chunk border, one byte into a third chunk, and 4113 = 8 * 512 + 17,
  // which needs nine sums and 43 bytes.
  for (size_t length : {1u, 511u, 512u, 513u, 1025u, 4113u}) {
    SCOPED_TRACE(length);
    const std::string file = chunksCrcFile(lcgBytes(length, length));
    EXPECT_EQ(file.size(), 7 + 4 * ((length + 511) / 512));
    EXPECT_EQ(toHex(file), vector("lcg " + std::to_string(length) + " crcfile"));
  }
}

// RFC 3720 B.4 as chunk contents: four 32-byte chunks give the four published CRCs.
TEST(ChecksumChunks, PublishedVectorsAsChunks) {
  std::vector<uint8_t> data;
  data.insert(data.end(), 32, 0x00);
  data.insert(data.end(), 32, 0xFF);
  for (int i = 0; i < 32; ++i) data.push_back(static_cast<uint8_t>(i));
  for (int i = 31; i >= 0; --i) data.push_back(static_cast<uint8_t>(i));
  // With 32 bytes per chunk, each vector is exactly one chunk and the four sums stand side by side
  // in 16 bytes.
  auto checksum = QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, 32);
  std::string sums(16, '\0');
  checksum->calculateChunkedSums(data.data(), 0, 128, reinterpret_cast<uint8_t*>(sums.data()), 0);
  EXPECT_EQ(toHex(sums), "8a9136aa62a8ab4346dd794e113fdb5c");
  EXPECT_EQ(toHex(sums), vector("rfc3720-zeros") + vector("rfc3720-ones") + vector("rfc3720-incrementing") +
                             vector("rfc3720-decrementing"));

  // The usual check text of CRC catalogues. It tells the two polynomials apart, which a mixed-up
  // type would not survive.
  const std::string check = "123456789";
  for (const auto& [type, expected] : {std::pair{QvfsChecksumType_CRC32C, "e3069283"},
                                       std::pair{QvfsChecksumType_CRC32, "cbf43926"}}) {
    auto c = QvfsDataChecksum::newDataChecksum(type, 512);
    c->update(reinterpret_cast<const uint8_t*>(check.data()), 9);
    EXPECT_EQ(c->getValue(), std::stoul(expected, nullptr, 16));
    EXPECT_EQ(c->getSummedBytes(), 9);
  }
  EXPECT_EQ(vector("crc32c-check"), "e3069283");
}

TEST(ChecksumChunks, BothCrcTypesChunkByChunk) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  for (const auto& [type, expected] : {std::pair{QvfsChecksumType_CRC32C, 0xE3069283u},
                                       std::pair{QvfsChecksumType_CRC32, 0xCBF43926u}}) {
    SCOPED_TRACE(type);
    // The init-capture turns the structured binding into an ordinary variable, as C++17 does not
    // let a lambda capture the binding itself. Every call makes a new checksum, so no earlier
    // bytes are part of the value.
    auto crcOf = [type = type](const uint8_t* p, int32_t n) {
      auto one = QvfsDataChecksum::newDataChecksum(type, 512);
      one->update(p, n);
      return one->getValue();
    };
    // Nine bytes are less than one chunk of 512, so the chunked path must give the same value as
    // the plain sum over the whole text.
    auto whole = QvfsDataChecksum::newDataChecksum(type, 512);
    uint8_t one[4];
    whole->calculateChunkedSums(bytes, 0, 9, one, 0);
    EXPECT_EQ(QvfsCrcUtilReadBe(one), expected);

    // Chunks "1234", "5678", "9".
    auto c = QvfsDataChecksum::newDataChecksum(type, 4);
    uint8_t sums[12];
    c->calculateChunkedSums(bytes, 0, 9, sums, 0);
    EXPECT_EQ(QvfsCrcUtilReadBe(sums), crcOf(bytes, 4));
    EXPECT_EQ(QvfsCrcUtilReadBe(sums + 4), crcOf(bytes + 4, 4));
    EXPECT_EQ(QvfsCrcUtilReadBe(sums + 8), crcOf(bytes + 8, 1));
    EXPECT_TRUE(c->verifyChunkedSums(bytes, 9, sums, 12, "", 0)->isOk());
    // A failed verification leaves the running checksum on the failing chunk.
    sums[4] ^= 1;
    // Byte 4 of `sums` is the first byte of the second value. The position in the message counts
    // data bytes: chunk 1 times 4 bytes per chunk.
    auto st = c->verifyChunkedSums(bytes, 9, sums, 12, "x", 0);
    EXPECT_EQ(st->toString(), std::string("Checksum ") + EnumNameQvfsChecksumType(type) +
                                  " not matched for file x at position 4");
    // Verification stops at the first mismatch. The value left behind is the one computed from the
    // data, not the stored one, so a caller can still report it.
    EXPECT_EQ(c->getValue(), crcOf(bytes + 4, 4));
  }
}

TEST(ChecksumChunks, OffsetsOfDataAndSums) {
  const auto data = lcgBytes(1100, 3);
  auto checksum = QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, 512);
  std::string whole(12, '\0');
  checksum->calculateChunkedSums(data.data(), 0, 1100, reinterpret_cast<uint8_t*>(whole.data()), 0);
  std::string shifted(20, 'x');
  // The data offset is a multiple of 512, so the 588 bytes split into the same chunks as the
  // second and third of the whole: 512 and 76 bytes. Their 8 bytes of sums go to offset 8 and must
  // equal bytes 4 to 11 of `whole`.
  checksum->calculateChunkedSums(data.data(), 512, 588, reinterpret_cast<uint8_t*>(shifted.data()), 8);
  // The filler on both sides shows that nothing is written outside the two sums.
  EXPECT_EQ(shifted.substr(0, 8), std::string(8, 'x'));
  EXPECT_EQ(shifted.substr(8, 8), whole.substr(4, 8));
  EXPECT_EQ(shifted.substr(16), std::string(4, 'x'));
}

TEST(ChecksumChunks, FactoriesAndHeaders) {
  struct Row {
    int32_t type;
    int32_t bytesPerChecksum;
    bool made;
  };
  // Types 0, 1 and 2 can be made, with any chunk size from 1 up. An unknown type or a chunk size
  // of 0 or less gives null, so callers must test the result.
  const Row rows[] = {{0, 512, true}, {1, 512, true}, {2, 512, true}, {2, 1, true}, {1, 0, false},
                      {1, -1, false}, {3, 512, false}, {4, 512, false}, {5, 512, false}, {-1, 512, false}};
  for (const Row& r : rows) {
    EXPECT_EQ(QvfsDataChecksum::newDataChecksum(r.type, r.bytesPerChecksum) != nullptr, r.made)
        << r.type << "/" << r.bytesPerChecksum;
  }
  auto crc32c = QvfsDataChecksum::newDataChecksum(2, 512);
  // One type byte, then the chunk size as four big-endian bytes: 00 00 02 00 is 512. The length 5
  // is passed because the literal contains zero bytes, at which the string would otherwise end.
  EXPECT_EQ(crc32c->getHeader(), std::string("\x02\x00\x00\x02\x00", 5));
  EXPECT_EQ(crc32c->getChecksumSize(), 4);
  auto none = QvfsDataChecksum::newDataChecksum(0, 512);
  // Type 0 stores no sums at all: its size is 0 and its value stays 0 whatever is added.
  EXPECT_EQ(none->getChecksumSize(), 0);
  const uint8_t bytes[3] = {1, 2, 3};
  none->update(bytes, 3);
  EXPECT_EQ(none->getValue(), 0u);

  const uint8_t* header = QvfsConstant::CHECKSUM_HEADER_DEFAULT;
  // The 7-byte block header has two bytes in front of the 5-byte checksum header, so parsing
  // starts at offset 2.
  auto fromHeader = QvfsDataChecksum::newDataChecksum(header, 7, 2);
  ASSERT_TRUE(fromHeader);
  EXPECT_EQ(fromHeader->getChecksumType(), QvfsChecksumType_CRC32C);
  EXPECT_EQ(fromHeader->getBytesPerChecksum(), 512);
  EXPECT_TRUE(fromHeader->equals(crc32c));
  // Equal types are not enough: the same data summed in chunks of 256 gives other sums.
  EXPECT_FALSE(fromHeader->equals(QvfsDataChecksum::newDataChecksum(2, 256)));
  EXPECT_FALSE(fromHeader->equals(nullptr));
  // From offset 3 only 4 of the 7 bytes are left, one too few for the header. A negative offset is
  // refused as well, before it can point in front of the buffer.
  EXPECT_FALSE(QvfsDataChecksum::newDataChecksum(header, 7, 3));
  EXPECT_FALSE(QvfsDataChecksum::newDataChecksum(header, 7, -1));
  EXPECT_EQ(QvfsDataChecksum::getChecksumHeaderSize(), 5);
}

TEST(ChecksumChunks, ChecksumSizeOfData) {
  auto c = QvfsDataChecksum::newDataChecksum(2, 512);
  // A started chunk counts as a whole one: 513 bytes need two sums, 1025 need three. Size 0 still
  // gives 4, so code that lays out sums for empty data can't rely on this value.
  const std::pair<int32_t, int32_t> rows[] = {{1, 4}, {512, 4}, {513, 8}, {1024, 8}, {0, 4}, {1025, 12}};
  for (const auto& [size, expected] : rows) {
    EXPECT_EQ(c->getChecksumSize(size), expected) << size;
  }
}

TEST(ChecksumChunks, RunningValueAndSummedBytes) {
  auto c = QvfsDataChecksum::newDataChecksum(2, 512);
  const std::string abc = "abc";
  c->update(reinterpret_cast<const uint8_t*>(abc.data()), 3);
  const uint32_t value = c->getValue();
  // Lengths of 0 and below must change neither the value nor the byte count.
  c->update(reinterpret_cast<const uint8_t*>(abc.data()), 0);
  c->update(reinterpret_cast<const uint8_t*>(abc.data()), -4);
  EXPECT_EQ(c->getValue(), value);
  EXPECT_EQ(c->getSummedBytes(), 3);
  EXPECT_EQ(value, 0x364B3FB7u);

  uint8_t out[8] = {0};
  int32_t written = -1;
  // The value goes to offset 2 in big-endian order, leaving the bytes around it untouched. `true`
  // also resets the checksum, which is why the count and the value are 0 afterwards.
  EXPECT_TRUE(c->writeValue(out, 2, true, written)->isOk());
  EXPECT_EQ(written, 4);
  EXPECT_EQ(toHex(std::string(reinterpret_cast<char*>(out), 8)), "0000364b3fb70000");
  EXPECT_EQ(c->getSummedBytes(), 0);
  EXPECT_EQ(c->getValue(), 0u);  // CRC-32C of nothing
  // The reset dropped "abc", so it is added again before the comparison with the stored sum.
  // Offset 2 holds that sum; at offset 0 the four bytes are 00 00 36 4b and can't match.
  c->update(reinterpret_cast<const uint8_t*>(abc.data()), 3);
  EXPECT_TRUE(c->compare(out, 2));
  EXPECT_FALSE(c->compare(out, 0));
  auto none = QvfsDataChecksum::newDataChecksum(0, 512);
  // Without sums there is nothing to differ, so comparing succeeds whatever the buffer holds, and
  // writing reports 0 bytes.
  EXPECT_TRUE(none->compare(out, 0));
  EXPECT_TRUE(none->writeValue(out, 0, false, written)->isOk());
  EXPECT_EQ(written, 0);
}

TEST(ChecksumVerify, MatchingSumsPass) {
  // Length 0 passes with no sums at all: its crc file is the header alone, so the length handed
  // over is 7 - 7 = 0.
  for (size_t length : {0u, 1u, 511u, 512u, 513u, 1000u, 4113u}) {
    const auto data = lcgBytes(length, 11);
    const std::string file = chunksCrcFile(data);
    auto c = QvfsDataChecksum::newDataChecksum(2, 512);
    auto st = c->verifyChunkedSums(data.data(), static_cast<int64_t>(length),
                                   reinterpret_cast<const uint8_t*>(file.data()) + 7,
                                   static_cast<int64_t>(file.size()) - 7, "f", 0);
    EXPECT_TRUE(st->isOk()) << length << " " << st->toString();
  }
}

// A flipped bit in any chunk, the final partial chunk included, is found at that chunk's offset.
TEST(MendChecksumVerify, FlippedBitInEveryChunkIsReported) {
  const size_t length = 4113;  // eight full chunks and a 17-byte tail
  const auto original = lcgBytes(length, 5);
  const std::string file = chunksCrcFile(original);
  const auto* sums = reinterpret_cast<const uint8_t*>(file.data()) + 7;
  const int64_t sumsLength = static_cast<int64_t>(file.size()) - 7;
  for (size_t chunk = 0; chunk * 512 < length; ++chunk) {
    // Offset 0 and 511 are the ends of a full chunk, and 16 is the last byte of the 17-byte tail.
    // In the tail, 4096 + 511 lies past the data and is skipped.
    for (size_t inChunk : {size_t{0}, size_t{16}, size_t{511}}) {
      const size_t pos = chunk * 512 + inChunk;
      if (pos >= length) continue;
      auto data = original;
      data[pos] ^= 0x10;
      auto c = QvfsDataChecksum::newDataChecksum(2, 512);
      auto st = c->verifyChunkedSums(data.data(), static_cast<int64_t>(length), sums, sumsLength, "", 0);
      EXPECT_EQ(st->code(), QVFS_CHECKSUM_MISMATCH) << pos;
      // The position is the start of the chunk, not the flipped byte: a flip at 528 is reported at
      // 512, since a sum can't tell which byte of its chunk is wrong.
      EXPECT_EQ(st->toString(), "Checksum CRC32C not matched for file  at position " + std::to_string(chunk * 512));
      EXPECT_EQ(QvfsStatus::toCoreCode(st->code()), 1005);
    }
  }
  // A wrong stored sum is found the same way, with the file name in the message.
  std::string badSums(reinterpret_cast<const char*>(sums), static_cast<size_t>(sumsLength));
  // First byte of the ninth sum, the one of the tail, so the reported position is 8 * 512 = 4096.
  badSums[8 * 4] ^= 1;
  auto c = QvfsDataChecksum::newDataChecksum(2, 512);
  auto st = c->verifyChunkedSums(original.data(), static_cast<int64_t>(length),
                                 reinterpret_cast<const uint8_t*>(badSums.data()), sumsLength, "/f/blk_1", 0);
  EXPECT_EQ(st->toString(), "Checksum CRC32C not matched for file /f/blk_1 at position 4096");
}

// Sums that cannot cover the data are refused before any of them is read.
TEST(MendChecksumVerify, ShortSumsAreRefused) {
  const auto data = lcgBytes(1025, 9);
  const std::string file = chunksCrcFile(data);
  // Copy only two of the three sums into a buffer of exactly that size (a sanitizer build sees
  // any read past it).
  std::vector<uint8_t> two(file.begin() + 7, file.begin() + 15);
  auto c = QvfsDataChecksum::newDataChecksum(2, 512);
  auto st = c->verifyChunkedSums(data.data(), 1025, two.data(), static_cast<int64_t>(two.size()), "f", 0);
  EXPECT_EQ(st->code(), QVFS_INVALID_CHECKSUM_SIZE);
  EXPECT_FALSE(st->isOk());
  // The size check has to come before any access to the sums, as the pointer is null here.
  st = c->verifyChunkedSums(data.data(), 1025, nullptr, 0, "f", 0);
  EXPECT_EQ(st->code(), QVFS_INVALID_CHECKSUM_SIZE);

  // Lengths around what three chunks need (12 bytes); a length whose chunk count times 512
  // overflows is plenty.
  std::vector<uint8_t> three(file.begin() + 7, file.begin() + 19);
  const struct {
    int64_t sumsLength;
    // 11 bytes hold only two whole sums, while the spare byte of 13 is ignored. With INT64_MAX the
    // buffer still has just 12 bytes, so verification may read only what the data needs, not what
    // the length claims.
    bool enough;
  } cases[] = {{11, false}, {12, true}, {13, true}, {-4, false}, {INT64_MAX, true}};
  for (const auto& k : cases) {
    st = c->verifyChunkedSums(data.data(), 1025, three.data(), k.sumsLength, "f", 0);
    EXPECT_EQ(st->isOk(), k.enough) << k.sumsLength << ": " << st->toString();
    if (!k.enough) {
      EXPECT_EQ(st->code(), QVFS_INVALID_CHECKSUM_SIZE) << k.sumsLength;
    }
  }
}

// Stands in for an output stream: writeHeader needs no more than a write() of this form.
struct ChunksByteSink {
  std::string bytes;
  void write(const char* p, size_t n) { bytes.append(p, n); }
};

struct ChunksByteSource {
  std::string bytes;
  size_t pos = 0;
  // Gives at most what is left and returns -1 at the end instead of 0, so a reader that asks again
  // after the last byte gets a clear end.
  int64_t read(char* p, size_t n) {
    const size_t k = std::min(n, bytes.size() - pos);
    std::memcpy(p, bytes.data() + pos, k);
    pos += k;
    return k == 0 ? -1 : static_cast<int64_t>(k);
  }
};

TEST(ChecksumChunks, HeaderThroughStreams) {
  // Both directions log, so the capture has to exist before the first header is written.
  qvo::testing::LogCapture log;
  ChunksByteSink sink;
  QvfsDataChecksum::newDataChecksum(2, 512)->writeHeader(sink);
  EXPECT_EQ(sink.bytes, std::string("\x02\x00\x00\x02\x00", 5));
  EXPECT_TRUE(log.contains("QvfsBlockMetadataHeader::writeHeader type 2"));
  EXPECT_TRUE(log.contains("QvfsBlockMetadataHeader::writeHeader bytesPerChecksum 512"));

  // The bytes just written are read back, so writer and reader must agree on the layout.
  ChunksByteSource source{sink.bytes};
  std::shared_ptr<QvfsDataChecksum> read;
  EXPECT_TRUE(QvfsDataChecksum::newDataChecksum(source, read)->isOk());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->getBytesPerChecksum(), 512);
  EXPECT_TRUE(log.contains("bpc 512type 2"));

  ChunksByteSource bad{std::string("\x03\x00\x00\x02\x00", 5)};
  auto st = QvfsDataChecksum::newDataChecksum(bad, read);
  EXPECT_EQ(st->code(), QVFS_INVALID_CHECKSUM_SIZE);
  EXPECT_EQ(st->toString(), "Could not create QvfsDataChecksum of type 3 with bytesPerChecksum 512");
  // `read` still held the checksum of the earlier success. A failed call has to clear it, or a
  // caller could go on with the old one.
  EXPECT_FALSE(read);
}

}  // namespace
