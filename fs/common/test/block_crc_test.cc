// Crc files of cloud blocks: raw checksum values and their rewrite on truncation.
#include <gtest/gtest.h>

#include "block_fixture.h"

namespace nsblocks {
namespace {

using qvo::testing::blockCrcObject;

// The crc file of `data` as the block's truncation must leave it: a reference CRC-32C per 512
// bytes; 0 bytes keep the header and the first value of the old file.
std::string crcAfterTruncation(const std::string& data, size_t length) {
  // Seven header bytes and one 4-byte value make 11. The kept value is still the sum of the old
  // first chunk, so it says nothing about an empty block.
  if (length == 0) return blockCrcObject(data).substr(0, 11);
  return blockCrcObject(data.substr(0, length));
}

class NormalTruncateTest : public BlockTest, public ::testing::WithParamInterface<int64_t> {};

// The block is opened at stamp 7 and cut at stamp 9. For 1000 bytes, the value of [0, 512) can be
// kept and the one of [512, 1000) must be computed anew, as the old one covered [512, 1024).
TEST_P(NormalTruncateTest, WritesTheCrcFileOfTheNewLength) {
  const int64_t length = GetParam();
  const std::string data = blockBytes(4000);
  putBlock(data);
  // With `false`, init does not look for the crc file, so truncate has to find it itself.
  auto b = block(4000, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  auto status = b->truncate(length, 9);
  ASSERT_TRUE(status->isOk()) << status->toString();
  EXPECT_EQ(object("blk/loc/42_9.meta"), crcAfterTruncation(data, static_cast<size_t>(length)));
  EXPECT_FALSE(exists("blk/loc/42_7.meta"));
  // The object still holds 4000 bytes, so after a cut the valid length can't be taken from the
  // object's size.
  EXPECT_EQ(object("blk/loc/42"), data);  // data objects stay
  // Only the cut chunk's bytes of the data are read.
  EXPECT_EQ(gets("blk/loc/42"), length % 512 == 0 ? 0u : 1u);
}

// 1024 and 0 end on a chunk boundary and need no data. 4000 changes nothing in length but leaves
// 416 bytes in the last chunk, so it still costs one read.
INSTANTIATE_TEST_SUITE_P(Lengths, NormalTruncateTest, ::testing::Values(1000, 1024, 0, 1, 511, 513, 3999, 4000));

// Old and new crc file share the name 42_7.meta here. Removing the old file after the write, as a
// cut to another stamp does, would delete the result. The 23-byte file with four values must
// become one of 15 bytes with two.
TEST_F(BlockTest, TruncateToTheSameStampKeepsTheNewFile) {
  const std::string data = blockBytes(2000);
  putBlock(data);
  auto b = block(2000, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  ASSERT_TRUE(b->truncate(1000, kStamp)->isOk());
  EXPECT_EQ(object("blk/loc/42_7.meta"), blockCrcObject(data.substr(0, 1000)));
}

// Keys left out of `expect` are not checked: InsideTheFirstSlice, for one, says nothing about
// 1_7.meta.
struct ComposedTruncateCase {
  std::string name;
  int64_t length;
  std::map<std::string, std::string> expect;  // key below blk/loc/42/ -> content; "" must not exist
};

class ComposedTruncateTest : public BlockTest, public ::testing::WithParamInterface<ComposedTruncateCase> {};

// Both slices hold 1024 bytes and have a crc file of their own at stamp 7. The cut works on these
// crc files alone; the data objects keep even the bytes past the new length.
TEST_P(ComposedTruncateTest, RewritesTheCutSliceOnly) {
  const auto& c = GetParam();
  const std::string data = blockBytes(2048);
  putBlock(data, {1024, 1024});
  auto b = block(2048, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  auto status = b->truncate(c.length, 9);
  ASSERT_TRUE(status->isOk()) << status->toString();
  for (const auto& [key, content] : c.expect) {
    if (content.empty()) {
      EXPECT_FALSE(exists(std::string(kDir) + "/" + key)) << key;
    } else {
      EXPECT_EQ(object(std::string(kDir) + "/" + key), content) << key;
    }
  }
  EXPECT_EQ(object(std::string(kDir) + "/0"), data.substr(0, 1024));
  EXPECT_EQ(object(std::string(kDir) + "/1"), data.substr(1024));
}

std::string slicePart(size_t from, size_t n) { return blockBytes(2048).substr(from, n); }

// At 1500, slice 0 stays whole: its crc file is copied to stamp 9 and the old one remains. Slice 1
// keeps 1500 - 1024 = 476 bytes, so its file is rewritten and the old one removed. Slices wholly
// past the cut get no new file and keep the old one, which at length 0 holds for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposedTruncateTest,
    ::testing::Values(
        ComposedTruncateCase{"InsideTheSecondSlice",
                             1500,
                             {{"0_9.meta", blockCrcObject(slicePart(0, 1024))},
                              {"0_7.meta", blockCrcObject(slicePart(0, 1024))},
                              {"1_9.meta", blockCrcObject(slicePart(1024, 476))},
                              {"1_7.meta", ""}}},
        ComposedTruncateCase{"ToZero",
                             0,
                             {{"0_9.meta", ""}, {"1_9.meta", ""},
                              {"0_7.meta", blockCrcObject(slicePart(0, 1024))},
                              {"1_7.meta", blockCrcObject(slicePart(1024, 1024))}}},
        ComposedTruncateCase{"ToASliceEnd",
                             1024,
                             {{"0_9.meta", blockCrcObject(slicePart(0, 1024))},
                              {"1_9.meta", ""},
                              {"1_7.meta", blockCrcObject(slicePart(1024, 1024))}}},
        ComposedTruncateCase{"InsideTheFirstSlice",
                             700,
                             {{"0_9.meta", blockCrcObject(slicePart(0, 700))}, {"0_7.meta", ""}, {"1_9.meta", ""}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(BlockTest, TruncateFailures) {
  const std::string data = blockBytes(2000);
  putBlock(data, {}, false);
  auto b = block(2000, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  auto status = b->truncate(1000, 9);
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Failed to find old crc file");
  // The crc file is missing for these calls too, yet they report the argument: the range is
  // checked first. Truncation can't lengthen a block, so 2001 of 2000 is refused.
  EXPECT_EQ(b->truncate(2001, 9)->code(), QVFS_INVALID_ARGUMENT);
  EXPECT_EQ(b->truncate(-1, 9)->code(), QVFS_INVALID_ARGUMENT);

  // An old crc file too short for the kept values.
  putObject("blk/loc/42_7.meta", blockCrcObject(data).substr(0, 9));
  // A cut to 1000 keeps one old value and needs 7 + 4 = 11 bytes of the old file, but only 9 are
  // there. A new block object is used since `b` has already noted its crc file as missing.
  auto shortCrc = block(2000, "loc", true);
  ASSERT_TRUE(shortCrc->init()->isOk());
  status = shortCrc->truncate(1000, 9);
  EXPECT_EQ(status->text(), "Failed to read old crc file from backend");
  EXPECT_FALSE(exists("blk/loc/42_9.meta"));

  // A failed put leaves the old file alone.
  putObject("blk/loc/42_7.meta", blockCrcObject(data));
  auto failedPut = block(2000, "loc", true);
  ASSERT_TRUE(failedPut->init()->isOk());
  fake->failOperation("PutObject", "data", "blk/loc/42_9.meta", 500, "InternalError");
  status = failedPut->truncate(1000, 9);
  EXPECT_EQ(status->text(), "Failed to write new crc file to backend");
  // The old file may go only once the new one is stored, or a failed put would leave the block
  // without checksums.
  EXPECT_EQ(object("blk/loc/42_7.meta"), blockCrcObject(data));
}

TEST_F(BlockTest, ComposedTruncationPastTheSlicesFails) {
  // The last slice ends before the new length: there is no slice to cut.
  putBlock(blockBytes(300), {100, 200});
  // Init accepts a record of 400 bytes over slices of 300. Length 350 therefore passes the check
  // against the record and fails only when the slices are searched.
  auto composed = block(400, "loc", false);
  ASSERT_TRUE(composed->init()->isOk());
  EXPECT_EQ(composed->truncate(350, 9)->code(), QVFS_INVALID_ARGUMENT);
}

TEST_F(BlockTest, NewCrcFileNameChangesOnlyTheEnding) {
  putBlock(blockBytes(10));
  auto b = block(10, "loc", false);
  const auto seven = sp("7");
  EXPECT_EQ(*b->getNewCrcFilename(sp("vos://b/d/loc/42_7.meta"), seven, 9), "vos://b/d/loc/42_9.meta");
  // A directory holding the same text keeps it.
  EXPECT_EQ(*b->getNewCrcFilename(sp("vos://b/d_7.meta/x_7/42_7.meta"), seven, 19), "vos://b/d_7.meta/x_7/42_19.meta");
  // The whole ending "_7.meta" has to match, underscore included; "42_77.meta" merely ends in
  // "7.meta". Any other name gives null rather than an unchanged path.
  EXPECT_EQ(b->getNewCrcFilename(sp("vos://b/d/loc/42_77.meta"), seven, 9), nullptr);
  EXPECT_EQ(b->getNewCrcFilename(sp("vos://b/d/loc/42.meta"), seven, 9), nullptr);
  EXPECT_EQ(b->getNewCrcFilename(sp("vos://b/d/loc/42_7.meta.old"), seven, 9), nullptr);
}

TEST_F(BlockTest, ReadChecksumDataBounds) {
  const std::string data = blockBytes(1000);
  putBlock(data);
  auto b = block(1000, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  const std::string crc = blockCrcObject(data);
  std::string values(8, '\0');
  ASSERT_TRUE(b->readChecksumData(values.data(), 0, 2)->isOk());
  // Value i starts at byte 7 + 4 * i, so index 0 is at 7 and index 1 at 11.
  EXPECT_EQ(values, crc.substr(7, 8));
  ASSERT_TRUE(b->readChecksumData(values.data(), 1, 1)->isOk());
  EXPECT_EQ(values.substr(0, 4), crc.substr(11, 4));
  fake->clearOperations();
  // Two values make a 15-byte file. {1, 2} would end at 7 + 4 * 3 = 19, and {3, 0} starts at 19,
  // so it is refused although it asks for nothing. Four times the last count overflows int64_t, so
  // a wrapped product must not pass the check.
  for (auto [index, count] : std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {-1, 1}, {0, -1}, {3, 0},
                                                                        {1, INT64_MAX / 2}}) {
    auto status = b->readChecksumData(values.data(), index, count);
    EXPECT_EQ(status->code(), QVFS_INVALID_ARGUMENT) << index << " " << count;
    EXPECT_NE(status->text().find("exceeds total crc file size 15"), std::string::npos) << status->toString();
  }
  EXPECT_EQ(b->readChecksumData(values.data(), 1, 2)->text(),
            "Request chunkIndex 1 chunkCount 2 exceeds total crc file size 15");
  EXPECT_EQ(fake->countOperations("GetObject"), 0u);
}

TEST_F(BlockTest, ReadChecksumDataOfComposedBlocks) {
  const std::string data = blockBytes(600);
  putBlock(data, {600});
  auto one = block(600, "loc", false);
  ASSERT_TRUE(one->init()->isOk());
  std::string values(8, '\0');
  ASSERT_TRUE(one->readChecksumData(values.data(), 0, 2)->isOk());
  EXPECT_EQ(values, blockCrcObject(data).substr(7));

  // Chunks start anew in each slice: these values cover [0, 300) and [300, 600), not [0, 512) and
  // [512, 600). They can't be handed out as the block's raw checksums, while a single slice has
  // the same chunks as a normal block.
  putBlock(blockBytes(600), {300, 300});
  auto two = block(600, "loc", false);
  ASSERT_TRUE(two->init()->isOk());
  auto status = two->readChecksumData(values.data(), 0, 1);
  EXPECT_EQ(status->code(), QVFS_NOT_SUPPORTED);
  EXPECT_EQ(status->text(), "Cannot get raw checksum data for composed block with 2 slices");
}

// Three calls need the crc file and one request is sent, so a block object must remember a failed
// lookup as well as a successful one.
TEST_F(BlockTest, MissingCrcFileIsLookedUpOnce) {
  putBlock(blockBytes(100), {}, false);
  auto b = block(100, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  EXPECT_EQ(b->getCrcFile(), nullptr);
  EXPECT_EQ(b->getCrcFile(), nullptr);
  char values[4];
  auto status = b->readChecksumData(values, 0, 1);
  EXPECT_EQ(status->text(), "Failed to find crc file");
  EXPECT_EQ(requestsNaming("blk/loc/42_7.meta"), 1u);
}

}  // namespace
}  // namespace nsblocks
