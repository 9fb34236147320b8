// Block and file checksums: MD5 of MD5 of CRC and composite CRC, against reference values and
// against the CRC-32C of the whole data (Boost.CRC, independent of the library).
#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <random>
#include <string>
#include <vector>

#include "checksum_test_vectors.h"
#include "core/checksum/qvfs_block_checksum.h"
#include "core/checksum/qvfs_data_checksum.h"
#include "testing/log_capture.h"

namespace {

using qvfs_checksum_test::lcgBytes;
using qvfs_checksum_test::toHex;
using qvfs_checksum_test::vector;
using qvfs_checksum_test::vectorU32;

// Checks the block and file checksum code from chunk CRCs up to whole-file results. Test data goes
// through compositeChunkCrcs, which packs one 4-byte CRC per chunk; QvfsBlockChecksum or
// QvfsCrcComposer turns those into a block value, and the block values joined in file order, with
// their lengths, give the file value. Expected values come from literals, from the vector table,
// and from boostCrc32c run over the raw bytes. The order of the entries matters throughout,
// because composing CRCs depends on which part comes first and how long the later part is.
uint32_t boostCrc32c(const uint8_t* data, size_t length) {
  // The polynomial is given in normal bit order, with input and output reflected. Its bit-reversed
  // form is 0x82F63B78, the value MonomialsAndComposition expects for a length of 4 bytes.
  boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true> crc;
  crc.process_bytes(data, length);
  return crc.checksum();
}

// Big-endian chunk CRCs of data in chunks of `chunk` bytes.
std::string compositeChunkCrcs(const uint8_t* data, size_t length, int32_t chunk) {
  auto c = QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, chunk);
  // The division rounds up so that a short last chunk gets its own entry: 1500 bytes in chunks of
  // 512 give (1500 + 511) / 512 = 3 entries, 12 bytes. A length of 0 gives an empty string.
  std::string sums(4 * ((length + chunk - 1) / chunk), '\0');
  c->calculateChunkedSums(data, 0, static_cast<int32_t>(length), reinterpret_cast<uint8_t*>(sums.data()), 0);
  return sums;
}

TEST(ChecksumCrcUtil, MonomialsAndComposition) {
  for (int64_t n : {0, 1, 4, 512, 1500, 32767, 65536}) {
    // A key absent from the table makes vectorU32 throw, because std::stoul cannot parse the
    // "<missing ...>" text. Comparisons through vector() fail normally and show the key instead.
    EXPECT_EQ(QvfsCrcUtil::getMonomial(n, QvfsCrcUtil::CRC32C_POLYNOMIAL), vectorU32("monomial " + std::to_string(n)))
        << n;
  }
  EXPECT_EQ(QvfsCrcUtil::getMonomial(512, QvfsCrcUtil::CRC32C_POLYNOMIAL), 0x74C360A4u);
  // Four bytes are a shift by 32 bits, and x^32 reduced by the polynomial leaves exactly the
  // polynomial's low 32 bits, so the result is the reflected constant itself.
  EXPECT_EQ(QvfsCrcUtil::getMonomial(4, QvfsCrcUtil::CRC32C_POLYNOMIAL), 0x82F63B78u);
  std::string error;
  // The return value 0 alone is not proof of failure to a reader, so the message is checked too. A
  // length of 0 is accepted, as the loop above shows, despite the word "positive" in the text.
  EXPECT_EQ(QvfsCrcUtil::getMonomial(-1, QvfsCrcUtil::CRC32C_POLYNOMIAL, &error), 0u);
  EXPECT_EQ(error, "lengthBytes must be positive, got -1");
  // The value 7 is a marker: a failed compose must leave the output as it was.
  uint32_t out = 7;
  EXPECT_FALSE(QvfsCrcUtil::compose(1, 2, -5, QvfsCrcUtil::CRC32C_POLYNOMIAL, out, &error));
  EXPECT_EQ(out, 7u);

  // The two inputs are the CRCs of the first and the last three bytes of "abcdef". The length
  // argument is that of the second part, since the first CRC has to be shifted past the bytes that
  // follow it.
  EXPECT_EQ(QvfsCrcUtil::compose(0x364B3FB7u, 0x4248D48Au, 3, QvfsCrcUtil::CRC32C_POLYNOMIAL), 0x53BCEFF1u);
  EXPECT_EQ(vector("crc32c abcdef"), "53bceff1");
  // Appending nothing (CRC 0 over 0 bytes) keeps A.
  EXPECT_EQ(QvfsCrcUtil::compose(0x12345678u, 0, 0, QvfsCrcUtil::CRC32C_POLYNOMIAL), 0x12345678u);
  // In reflected bit order the highest bit stands for x^0, so 0x80000000 is the number one of this
  // field and multiplying by it returns the other factor unchanged.
  EXPECT_EQ(QvfsCrcUtil::galoisFieldMultiply(0x80000000u, 0xDEADBEEFu, QvfsCrcUtil::CRC32C_POLYNOMIAL), 0xDEADBEEFu);
  EXPECT_EQ(toHex(QvfsCrcUtil::intToBytes(0x1709126Au)), "1709126a");
  // The zero bytes on both sides show that the offset of readInt counts bytes, not 4-byte entries,
  // and that the value need not start on a multiple of 4.
  const uint8_t be[6] = {0, 0x17, 0x09, 0x12, 0x6A, 0};
  EXPECT_EQ(QvfsCrcUtil::readInt(be, 1), 0x1709126Au);
  EXPECT_EQ(*QvfsCrcUtil::getChecksumFileName(std::make_shared<std::string>("/a/blk_1"), 3), "/a/blk_1.meta.3");
}

TEST(ChecksumComposite, BlockOfTheReference) {
  std::vector<uint8_t> block(1500);
  // The period 251 does not divide 512, so the chunks start at different points of the pattern (0,
  // 10 and 20) and have different contents. Swapped or repeated chunks would therefore not go
  // unnoticed.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i % 251);
  const std::string crcs = compositeChunkCrcs(block.data(), block.size(), 512);
  QvfsBlockChecksum checksum(512, 1);
  std::shared_ptr<std::string> crc;
  // The block length is passed beside the CRCs because they do not reveal the size of the last
  // chunk: here 1500 - 2 * 512 = 476 bytes.
  ASSERT_EQ(checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(crcs.data()),
                                         static_cast<int64_t>(crcs.size()), 1500, crc),
            0);
  EXPECT_EQ(toHex(*crc), "1709126a");
  EXPECT_EQ(toHex(*crc), vector("mod251-1500-composite"));

  std::shared_ptr<std::string> md5;
  ASSERT_EQ(checksum.computeMd5Crc(reinterpret_cast<const uint8_t*>(crcs.data()), static_cast<int64_t>(crcs.size()),
                                   md5),
            0);
  EXPECT_EQ(toHex(*md5), "d15fc81eea600c218e2d1a4269ecc96f");
  // makeMd5CrcResult pads the string it is given, so it gets a copy and the block digest stays at
  // 16 bytes.
  std::string stream = *md5;
  std::shared_ptr<std::string> fileMd5;
  ASSERT_EQ(checksum.makeMd5CrcResult(stream, fileMd5), 0);
  EXPECT_EQ(toHex(*fileMd5), "5a4b03fa59c1482db8145300a1eb3051");
  EXPECT_EQ(toHex(*fileMd5), vector("mod251-1500-file-md5"));
}

TEST(ChecksumComposite, Md5PaddingForZeroToFiveDigests) {
  QvfsBlockChecksum checksum(512, 1);
  // Sizes of the digest stream after the call, for 0 to 5 digests of 16 bytes: the stream grows to
  // the next power of two, but at least 32. Three digests (48 bytes) become 64, four stay at 64,
  // five (80 bytes) become 128.
  const size_t paddedSize[] = {32, 32, 32, 64, 64, 128};
  for (int k = 0; k <= 5; ++k) {
    std::string stream;
    for (int j = 0; j < k; ++j) {
      std::shared_ptr<std::string> d;
      const uint8_t byte = static_cast<uint8_t>(j);
      ASSERT_EQ(checksum.computeMd5Crc(&byte, 1, d), 0);
      stream += *d;
    }
    std::shared_ptr<std::string> digest;
    ASSERT_EQ(checksum.makeMd5CrcResult(stream, digest), 0);
    EXPECT_EQ(toHex(*digest), vector("md5-padding " + std::to_string(k))) << k;
    // The size is read after makeMd5CrcResult, so this checks the padding done in place on the
    // caller's string.
    EXPECT_EQ(stream.size(), paddedSize[k]) << k;
  }
  std::string empty;
  std::shared_ptr<std::string> digest;
  ASSERT_EQ(checksum.makeMd5CrcResult(empty, digest), 0);
  EXPECT_EQ(toHex(*digest), "70bc8f4b72a86921468bf8e8441dce51");
}

TEST(ChecksumComposite, PerBlockResultsOfSeveralLengths) {
  QvfsBlockChecksum checksum(512, 1);
  // The lengths lie around the chunk limits: 511, 512 and 513 bytes give 1, 1 and 2 entries, and
  // 4113 is eight full chunks plus 17 bytes, so 9 entries.
  for (size_t length : {1u, 511u, 512u, 513u, 1025u, 4113u}) {
    SCOPED_TRACE(length);
    // The length also serves as the seed, so each case has its own data, and the vector table must
    // have been made with the same seeds.
    const auto data = lcgBytes(length, length);
    const std::string crcs = compositeChunkCrcs(data.data(), length, 512);
    std::shared_ptr<std::string> md5;
    checksum.computeMd5Crc(reinterpret_cast<const uint8_t*>(crcs.data()), static_cast<int64_t>(crcs.size()), md5);
    EXPECT_EQ(toHex(*md5), vector("lcg " + std::to_string(length) + " block-md5"));
    std::shared_ptr<std::string> crc;
    ASSERT_EQ(checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(crcs.data()),
                                           static_cast<int64_t>(crcs.size()), static_cast<int64_t>(length), crc),
              0);
    EXPECT_EQ(toHex(*crc), vector("lcg " + std::to_string(length) + " crc32c"));
    // The block value is checked a second time against a CRC of the raw bytes, so an error shared
    // by the chunk CRCs and the vector table would still show.
    EXPECT_EQ(QvfsCrcUtil::readInt(reinterpret_cast<const uint8_t*>(crc->data()), 0),
              boostCrc32c(data.data(), length));
    EXPECT_EQ(static_cast<size_t>(QvfsBlockChecksum::getChecksumSize(static_cast<int64_t>(length))), crcs.size());
  }
  // One full chunk: its entry unchanged. No bytes: nothing to digest.
  const auto data = lcgBytes(512, 1);
  const std::string crcs = compositeChunkCrcs(data.data(), 512, 512);
  std::shared_ptr<std::string> crc;
  ASSERT_EQ(checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(crcs.data()), 4, 512, crc), 0);
  EXPECT_EQ(*crc, crcs);
  // Zero bytes of CRCs for a zero-length block succeed even with a null pointer, and the result is
  // an empty string rather than four zero bytes.
  ASSERT_EQ(checksum.computeCompositeCrc(nullptr, 0, 0, crc), 0);
  EXPECT_TRUE(crc->empty());
  // The size for an empty block is still one entry, although composing an empty block yields no
  // bytes.
  EXPECT_EQ(QvfsBlockChecksum::getChecksumSize(0), 4);
}

// The composite of the chunk CRCs of every block, composed over the blocks, is the CRC-32C of
// the whole data, whatever the chunk size, the block split and whether the composer's
// precomputed monomial applies.
TEST(ChecksumComposite, PropertyAgainstWholeDataCrc) {
  // The fixed seed makes the data the same in every run, so a failing combination can be repeated.
  std::mt19937 rng(20261217);
  std::vector<uint8_t> data(64 * 1024 + 77);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // Each split adds up to data.size(), 65613 bytes. The third has a block of a single byte,
  // shorter than every chunk size used, and the last has blocks that are exactly one chunk of 512
  // or one byte more than a chunk of 511.
  const std::vector<std::vector<size_t>> splits = {
      {data.size()},
      {32768, data.size() - 32768},
      {1000, 1, 30000, data.size() - 31001},
      {512, 512, 512, data.size() - 1536},
  };
  for (int32_t chunk : {512, 511, 32768, 32767}) {
    for (bool defaultMonomial : {true, false}) {
      for (const auto& split : splits) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk << " monomial " << defaultMonomial << " blocks "
                                          << split.size());
        std::string blockCrcs;
        auto lengths = std::make_shared<std::vector<int64_t>>();
        size_t offset = 0;
        for (size_t blockLength : split) {
          const std::string crcs = compositeChunkCrcs(data.data() + offset, blockLength, chunk);
          std::shared_ptr<std::string> blockCrc;
          if (defaultMonomial) {
            QvfsBlockChecksum checksum(chunk, 1);
            ASSERT_EQ(checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(crcs.data()),
                                                   static_cast<int64_t>(crcs.size()),
                                                   static_cast<int64_t>(blockLength), blockCrc),
                      0);
          } else {
            // A composer whose hint matches no chunk: every step takes a fresh monomial.
            auto composer = QvfsCrcComposer::newCrcComposer(3);
            // Full chunks go in as one array and the remainder as a single CRC with its own
            // length. For 1000 bytes in chunks of 512, one entry is passed with length 512, then
            // the entry at byte 4 with length 488. For the 1-byte block the array part is empty.
            const size_t full = blockLength / chunk;
            ASSERT_EQ(composer->update(reinterpret_cast<const uint8_t*>(crcs.data()), 0,
                                       static_cast<int32_t>(4 * full), chunk),
                      0);
            if (blockLength % chunk != 0) {
              ASSERT_EQ(composer->update(QvfsCrcUtil::readInt(reinterpret_cast<const uint8_t*>(crcs.data()),
                                                              static_cast<int64_t>(4 * full)),
                                         static_cast<int64_t>(blockLength % chunk)),
                        0);
            }
            blockCrc = composer->digest();
          }
          ASSERT_EQ(blockCrc->size(), 4u);
          EXPECT_EQ(QvfsCrcUtil::readInt(reinterpret_cast<const uint8_t*>(blockCrc->data()), 0),
                    boostCrc32c(data.data() + offset, blockLength));
          blockCrcs += *blockCrc;
          lengths->push_back(static_cast<int64_t>(blockLength));
          offset += blockLength;
        }
        // The file step needs only block CRCs and block lengths, so a chunk size of 512 here gives
        // the right result for blocks computed with other chunk sizes.
        QvfsBlockChecksum file(512, 1);
        int32_t fileCrc = 0;
        // INT64_MAX as the file length means that the last block keeps its reported length.
        ASSERT_EQ(file.makeCompositeCrcResult(INT64_MAX, blockCrcs, lengths, fileCrc), 0);
        EXPECT_EQ(static_cast<uint32_t>(fileCrc), boostCrc32c(data.data(), data.size()));
      }
    }
  }
}

TEST(ChecksumComposite, FileChecksumsOfSeveralBlocks) {
  const auto data = lcgBytes(3000, 7);
  QvfsBlockChecksum checksum(512, 1);
  std::string digests;
  std::string blockCrcs;
  auto lengths = std::make_shared<std::vector<int64_t>>();
  // 3000 bytes in blocks of 1024 give lengths 1024, 1024 and 952. Digests, CRCs and lengths are
  // appended in the same pass, so entry i of each belongs to block i.
  for (size_t offset = 0; offset < data.size(); offset += 1024) {
    const size_t length = std::min<size_t>(1024, data.size() - offset);
    const std::string crcs = compositeChunkCrcs(data.data() + offset, length, 512);
    std::shared_ptr<std::string> md5;
    checksum.computeMd5Crc(reinterpret_cast<const uint8_t*>(crcs.data()), static_cast<int64_t>(crcs.size()), md5);
    digests += *md5;
    std::shared_ptr<std::string> crc;
    ASSERT_EQ(checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(crcs.data()),
                                           static_cast<int64_t>(crcs.size()), static_cast<int64_t>(length), crc),
              0);
    blockCrcs += *crc;
    lengths->push_back(static_cast<int64_t>(length));
  }
  std::shared_ptr<std::string> fileMd5;
  checksum.makeMd5CrcResult(digests, fileMd5);
  EXPECT_EQ(toHex(*fileMd5), vector("file3000-bs1024 md5md5crc"));
  int32_t crc = 0;
  ASSERT_EQ(checksum.makeCompositeCrcResult(INT64_MAX, blockCrcs, lengths, crc), 0);
  EXPECT_EQ(static_cast<uint32_t>(crc), vectorU32("file3000-bs1024 composite"));

  // Starting from 5 shows that a file without blocks has its result written as 0, not left alone.
  int32_t none = 5;
  EXPECT_EQ(checksum.makeCompositeCrcResult(INT64_MAX, "", std::make_shared<std::vector<int64_t>>(), none), 0);
  EXPECT_EQ(none, 0);
}

TEST(ChecksumComposite, LastBlockCutToTheFileLength) {
  const auto data = lcgBytes(1324, 2);
  QvfsBlockChecksum checksum(512, 1);
  // The second block's CRC over its first 176 bytes, as a file of 1200 bytes has it.
  std::string blockCrcs = QvfsCrcUtil::intToBytes(boostCrc32c(data.data(), 1024)) +
                          QvfsCrcUtil::intToBytes(boostCrc32c(data.data() + 1024, 176));
  // The last block reports 300 bytes, but a file of 1200 bytes leaves it 1200 - 1024 = 176. The
  // composition must shift by 176, the length its CRC covers; shifting by 300 would give a wrong
  // file CRC.
  auto lengths = std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{1024, 300});
  qvo::testing::LogCapture log;
  int32_t crc = 0;
  ASSERT_EQ(checksum.makeCompositeCrcResult(1200, blockCrcs, lengths, crc), 0);
  EXPECT_TRUE(log.contains("Last block length 176 is less than reportedLastBlockSize 300")) << log.text();
  EXPECT_EQ(static_cast<uint32_t>(crc), boostCrc32c(data.data(), 1200));
}

TEST(ChecksumComposite, ComposerRefusals) {
  qvo::testing::LogCapture log;
  auto composer = QvfsCrcComposer::newCrcComposer(512);
  const uint8_t six[6] = {0};
  // Six bytes are one and a half CRC entries, so the whole array is refused.
  EXPECT_EQ(composer->update(six, 0, 6, 512), -1);
  EXPECT_TRUE(log.contains("Trying to update CRC from byte array with length 6 at offset 0 which is not a multiple of 4"))
      << log.text();
  EXPECT_EQ(composer->update(0x1234u, -2), -1);
  EXPECT_TRUE(log.contains("Crc util runtime error: lengthBytes must be positive, got -2"));
  // A negative length hint yields no composer at all, so callers have to test the pointer.
  EXPECT_FALSE(QvfsCrcComposer::newCrcComposer(-1));
}

// Failures of the composition reach the caller instead of a wrong CRC reported as success.
TEST(MendChecksumComposite, CompositionFailuresPropagate) {
  // Each refused call gets the same output variable, which starts at 42 and must still hold 42 at
  // the end. The bad length is tried in the last and in an earlier position, because the last
  // block's length is also weighed against the file length.
  QvfsBlockChecksum checksum(512, 1);
  const std::string crcs = QvfsCrcUtil::intToBytes(1) + QvfsCrcUtil::intToBytes(2);
  int32_t crc = 42;
  // A negative block length from a reply.
  EXPECT_EQ(checksum.makeCompositeCrcResult(INT64_MAX, crcs,
                                            std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{512, -3}),
                                            crc),
            -1);
  EXPECT_EQ(crc, 42);
  EXPECT_EQ(checksum.makeCompositeCrcResult(INT64_MAX, crcs,
                                            std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{-512, 3}),
                                            crc),
            -1);
  // A file length shorter than the blocks before the last one.
  EXPECT_EQ(checksum.makeCompositeCrcResult(100, crcs,
                                            std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{512, 3}),
                                            crc),
            -1);
  // Fewer CRCs than blocks.
  EXPECT_EQ(checksum.makeCompositeCrcResult(INT64_MAX, crcs.substr(0, 4),
                                            std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{512, 3}),
                                            crc),
            -1);
  EXPECT_EQ(crc, 42);
  // Chunk CRCs that do not cover the block.
  std::shared_ptr<std::string> blockCrc;
  // A block of 1025 bytes in chunks of 512 needs three entries, 12 bytes, and only 8 are given.
  EXPECT_EQ(checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(crcs.data()), 8, 1025, blockCrc), -1);
  EXPECT_EQ(checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(crcs.data()), 8, -1, blockCrc), -1);
  // The result pointer stays unset on failure, so it must not be dereferenced before the return
  // code is checked.
  EXPECT_FALSE(blockCrc);
}

}  // namespace
