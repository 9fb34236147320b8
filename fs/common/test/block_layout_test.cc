// Cloud block layout and plain reads against the fake object store.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "block_fixture.h"
#include "testing/log_capture.h"

namespace nsblocks {
namespace {

using Objects = std::map<std::string, std::string>;  // key below blk/loc/42/ -> bytes

// Failing cases leave `sizes` and `crcs` empty, as the test stops after the status for them.
struct LayoutCase {
  std::string name;
  Objects objects;
  int64_t numBytes;
  int32_t code;                   // 0: init succeeds
  std::string message;            // part of the status text
  std::vector<int64_t> sizes;     // slice sizes by index
  std::vector<bool> crcs;         // slice has a crc file
};

class LayoutTableTest : public BlockTest, public ::testing::WithParamInterface<LayoutCase> {};

// The objects are stored one by one under the block's directory, then init has to derive type,
// order, sizes and crc files from the listing alone.
TEST_P(LayoutTableTest, ResolvesTheLayout) {
  const auto& c = GetParam();
  for (const auto& [k, v] : c.objects) putObject(std::string(kDir) + "/" + k, v);
  auto b = block(c.numBytes, "loc", false);
  auto status = b->init();
  ASSERT_EQ(status->code(), c.code) << status->toString();
  EXPECT_NE(status->toString().find(c.message), std::string::npos) << status->toString();
  if (c.code != 0) return;
  ASSERT_EQ(b->getType(), QvfsCloudBlock::kComposedBlock);
  ASSERT_EQ(b->getBlockSlices()->size(), c.sizes.size());
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    // Position in the list, index and object name must agree, since reads find a slice's place in
    // the block by adding up the sizes before it.
    const auto& slice = *(*b->getBlockSlices())[i];
    EXPECT_EQ(slice.index, static_cast<int32_t>(i));
    EXPECT_EQ(slice.size, c.sizes[i]) << i;
    EXPECT_EQ(*slice.path, "vos://data/blk/loc/42/" + std::to_string(i)) << i;
    EXPECT_EQ(slice.crcFile != nullptr, c.crcs[i]) << i;
  }
}

// Slice i holds i + 1 bytes, so each size tells which slice it is, and the total is 1 + 2 + ... +
// 11 = 66. The crc objects have the size of a header and one value but filler content, which init
// accepts.
Objects elevenSlices() {
  Objects o;
  for (int i = 0; i <= 10; ++i) {
    o[std::to_string(i)] = std::string(static_cast<size_t>(i + 1), 'a');
    o[std::to_string(i) + "_7.meta"] = std::string(11, 'c');
  }
  return o;
}

// Slice names must be the plain numbers 0, 1, 2 and so on without a gap; any other name fails init
// and is quoted in the status. Names containing ".meta" are exempt and never count as slices. In
// MetaAnywhereIsACrcFile, 1_6.meta carries stamp 6 while the block has 7, so slice 1 is listed
// without a crc file and init still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTableTest,
    ::testing::Values(
        // "10" is listed before "2": the list is still in index order.
        LayoutCase{"ListedOutOfOrder", elevenSlices(), 66, 0, "OK", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                   std::vector<bool>(11, true)},
        // Two names for one slice: which bytes belong to the block cannot be told.
        LayoutCase{"ThreeAndZeroThree",
                   {{"0", "a"}, {"1", "bb"}, {"2", "ccc"}, {"03", "dddd"}, {"3", "eeeee"}},
                   15, QVFS_IO_ERROR, "Invalid block slice path vos://data/blk/loc/42/03", {}, {}},
        LayoutCase{"TrailingText", {{"0", "a"}, {"1x", "b"}}, 2, QVFS_IO_ERROR,
                   "Invalid block slice path vos://data/blk/loc/42/1x", {}, {}},
        LayoutCase{"MetaAnywhereIsACrcFile",
                   {{"0", "aa"}, {"0_7.meta", "x"}, {"x.meta.old", "y"}, {"1_6.meta", "z"}, {"1", "b"}},
                   3, 0, "OK", {2, 1}, {true, false}},
        LayoutCase{"NotANumber", {{"0", "a"}, {"abc", "b"}}, 2, QVFS_IO_ERROR,
                   "Invalid block slice path vos://data/blk/loc/42/abc", {}, {}},
        LayoutCase{"NegativeNumber", {{"0", "a"}, {"-1", "b"}}, 2, QVFS_IO_ERROR, "Invalid block slice path ", {}, {}},
        LayoutCase{"GapInNumbers", {{"0", "a"}, {"2", "b"}}, 2, QVFS_IO_ERROR,
                   "Invalid block slice path vos://data/blk/loc/42/2", {}, {}},
        LayoutCase{"HugeNumber", {{"0", "a"}, {"999999999", "b"}}, 2, QVFS_IO_ERROR,
                   "Invalid block slice path vos://data/blk/loc/42/999999999", {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(BlockTest, NormalBlockLooksUpItsCrcFileOnlyWhenAsked) {
  putBlock(blockBytes(1000));
  for (bool lookUp : {false, true}) {
    fake->clearOperations();
    auto b = block(1000, "loc", lookUp);
    ASSERT_TRUE(b->init()->isOk());
    EXPECT_EQ(b->getType(), QvfsCloudBlock::kNormalBlock);
    EXPECT_EQ(*b->getVosPath(), "vos://data/blk/loc/42");
    // This has to be checked before getCrcFile() below, which sends the lookup itself when init
    // did not.
    EXPECT_EQ(requestsNaming("blk/loc/42_7.meta") > 0, lookUp);
    ASSERT_NE(b->getCrcFile(), nullptr);
    EXPECT_EQ(*b->getCrcFile()->getName(), "vos://data/blk/loc/42_7.meta");
    // 1000 bytes are two chunks, so the size is 7 + 2 * 4 = 15.
    EXPECT_EQ(b->getCrcFile()->getSize(), 15);
  }
}

TEST_F(BlockTest, ListingIsReadPastOnePage) {
  // More entries than one page of the fake holds.
  const int n = 1001;
  // One byte per slice, so the offset in the block equals the slice index.
  for (int i = 0; i < n; ++i) fake->putObject("data", std::string(kDir) + "/" + std::to_string(i), std::string(1, 'a' + i % 26));
  fake->clearOperations();
  auto b = block(n, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  ASSERT_EQ(b->getBlockSlices()->size(), static_cast<size_t>(n));
  char last = 0;
  // Offset 1000 belongs to slice "1000", which sorts by name right after "100", far from the end
  // of the listing. It holds 'm' (1000 % 26 = 12), whereas "999", the last name listed, holds 'l'.
  // The check fails if a page is lost or the slices stay in listing order.
  ASSERT_TRUE(b->read(&last, n - 1, 1)->isOk());
  EXPECT_EQ(last, 'a' + (n - 1) % 26);
}

TEST_F(BlockTest, PagedListingWithSmallPages) {
  const std::string data = blockBytes(700);
  putBlock(data, {100, 100, 100, 100, 100, 100, 100});
  // Seven slices and their crc files are 14 entries. In pages of three, "1" ends the first page
  // and "1_7.meta" opens the second, so slices and crc files can only be matched across pages.
  fake->setListPageCap(3);
  auto b = block(700, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  ASSERT_EQ(b->getBlockSlices()->size(), 7u);
  for (const auto& s : *b->getBlockSlices()) EXPECT_NE(s->crcFile, nullptr) << s->index;
  std::string out(700, '\0');
  ASSERT_TRUE(b->read(out.data(), 0, 700)->isOk());
  EXPECT_EQ(out, data);
}

struct RangeCase {
  std::string name;
  bool composed;
  int64_t offset, length;
  int32_t code;
  std::string message;
  size_t gets;  // GetObject requests sent
};

class ReadRangeTest : public BlockTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ReadRangeTest, ReadsOrRefuses) {
  const auto& c = GetParam();
  const std::string data = blockBytes(200);
  if (c.composed) {
    putBlock(data, {100, 100});
  } else {
    putBlock(data);
  }
  auto b = block(200, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  // Requests sent by init must not count towards `gets`.
  fake->clearOperations();
  // Zero and negative lengths still get a one-byte buffer: a negative value cast to size_t would
  // ask for a huge string.
  std::string out(static_cast<size_t>(std::max<int64_t>(c.length, 1)), '\xAA');
  auto status = b->read(out.data(), c.offset, c.length);
  EXPECT_EQ(status->code(), c.code) << status->toString();
  EXPECT_NE(status->toString().find(c.message), std::string::npos) << status->toString();
  EXPECT_EQ(fake->countOperations("GetObject"), c.gets);
  // For length 0 the buffer holds one filler byte and the expected text none, so they are not
  // compared.
  if (c.code == 0 && c.length > 0) {
    EXPECT_EQ(out, data.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.length)));
  }
}

// The end of a range is exclusive: 150 + 50 = 200 is allowed, 150 + 51 is refused before any
// request. [50, 150) takes the last 50 bytes of slice 0 and the first 50 of slice 1, hence two
// requests. Offset 100 is the first byte of slice 1, and slice 0 must not be asked for an empty
// piece. Reading nothing at offset 200 is valid and sends no request.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRangeTest,
    ::testing::Values(
        RangeCase{"NormalToTheEnd", false, 150, 50, 0, "OK", 1},
        RangeCase{"NormalOneBytePast", false, 150, 51, QVFS_INVALID_ARGUMENT,
                  "Invalid argument: Invalid range to read normal cloud block 42, total size 200, offset 150, length 51",
                  0},
        RangeCase{"NormalNegativeOffset", false, -1, 10, QVFS_INVALID_ARGUMENT, "Invalid range to read normal", 0},
        RangeCase{"NormalNegativeLength", false, 10, -5, QVFS_INVALID_ARGUMENT, "Invalid range to read normal", 0},
        RangeCase{"ComposedAcrossSlices", true, 50, 100, 0, "OK", 2},
        RangeCase{"ComposedSecondSliceOnly", true, 100, 10, 0, "OK", 1},
        RangeCase{"ComposedNothingAtTheEnd", true, 200, 0, 0, "OK", 0},
        RangeCase{"ComposedOneBytePast", true, 150, 51, QVFS_INVALID_ARGUMENT,
                  "Invalid range to read composed cloud block 42, total size 200, offset 150, length 51", 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(BlockTest, ComposedReadPastTheSlicesFails) {
  const std::string data = blockBytes(200);
  putBlock(data, {100, 100});
  auto b = block(250, "loc", false);  // the record says more than the slices hold
  ASSERT_TRUE(b->init()->isOk());
  std::string out(100, '\0');
  ASSERT_TRUE(b->read(out.data(), 100, 100)->isOk());
  // [150, 250) lies within the recorded 250 bytes, so the range check lets it through, but the
  // slices end after 50 of the 100 bytes. That is an I/O error, not an invalid argument: the
  // caller asked for nothing the record rules out.
  auto status = b->read(out.data(), 150, 100);
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_NE(status->text().find("end of the slices"), std::string::npos) << status->toString();
}

TEST_F(BlockTest, ReadFormsAgree) {
  const std::string data = blockBytes(3000);
  putBlock(data, {1000, 1500, 500});
  auto b = block(3000, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  // The slices cover [0, 1000), [1000, 2500) and [2500, 3000). {999, 2} takes one byte from each
  // side of the first border, {1200, 1800} starts inside slice 1 and runs to the end of the block,
  // and {17, 0} asks for nothing.
  for (auto [offset, length] : std::vector<std::pair<int64_t, int64_t>>{{0, 3000}, {999, 2}, {1200, 1800}, {17, 0}}) {
    std::string viaRead(static_cast<size_t>(length), '\0'), viaPread = viaRead, viaAsync = viaRead;
    ASSERT_TRUE(b->read(viaRead.data(), offset, length)->isOk());
    ASSERT_TRUE(b->pread(viaPread.data(), offset, length)->isOk());
    // asyncRead gives a coroutine; syncAwait blocks until it has finished, so the buffer is filled
    // when it returns.
    ASSERT_TRUE(qvrt::coro::syncAwait(b->asyncRead(viaAsync.data(), offset, length))->isOk());
    const std::string want = data.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    EXPECT_EQ(viaRead, want);
    EXPECT_EQ(viaPread, want);
    EXPECT_EQ(viaAsync, want);
  }
}

// Nothing is stored under either name. A block with bytes must have an object, while one of 0
// bytes may lack it and then counts as a normal block that can be opened and read for 0 bytes.
TEST_F(BlockTest, MissingObjectFailsInitUnlessTheBlockIsEmpty) {
  auto b = block(100, "loc", false);
  auto status = b->init();
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_NE(status->text().find("Failed to get vos path for block"), std::string::npos) << status->toString();

  auto empty = block(0, "loc", false);
  status = empty->init();
  ASSERT_TRUE(status->isOk()) << status->toString();
  EXPECT_EQ(empty->getType(), QvfsCloudBlock::kNormalBlock);
  char c = 0;
  EXPECT_TRUE(empty->read(&c, 0, 0)->isOk());
}

TEST_F(BlockTest, UnsafeBackendLocationsAreRefusedBeforeAnyRequest) {
  // Parent steps at the start, in the middle or alone, an absolute path and an empty component.
  // Joined to the data directory, a parent step could name objects outside it.
  for (const std::string location : {"../other", "loc/../../x", "/abs", "a//b", ".."}) {
    fake->clearOperations();
    auto b = block(10, location, false);
    auto status = b->init();
    EXPECT_EQ(status->code(), QVFS_INVALID_ARGUMENT) << location << " " << status->toString();
    EXPECT_TRUE(fake->operations().empty()) << location;
  }
  // Dots inside a component are an ordinary name.
  putObject("blk/a..b/42", "0123456789");
  // The object has to exist, since init of a block that isn't empty fails without it.
  EXPECT_TRUE(block(10, "a..b", false)->init()->isOk());
}

// copyTo takes the new block's id as text and keeps the location and the stamp. Init has not
// looked up the crc file here, so the copy must do so itself or it would leave 43_7.meta out.
TEST_F(BlockTest, CopyNormalBlockWithItsCrcFile) {
  const std::string data = blockBytes(1000);
  putBlock(data);
  auto b = block(1000, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  ASSERT_TRUE(b->copyTo(sp("43"))->isOk());
  EXPECT_EQ(object("blk/loc/43"), data);
  EXPECT_EQ(object("blk/loc/43_7.meta"), qvo::testing::blockCrcObject(data));
}

TEST_F(BlockTest, CopyNormalBlockWithoutCrcFileWarns) {
  const std::string data = blockBytes(1000);
  putBlock(data, {}, false);
  auto b = block(1000, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  // The capture has to start before the copy whose message it is to hold. A missing crc file does
  // not fail the copy, so the log is where it shows.
  qvo::testing::LogCapture log;
  ASSERT_TRUE(b->copyTo(sp("43"))->isOk());
  EXPECT_EQ(object("blk/loc/43"), data);
  EXPECT_FALSE(exists("blk/loc/43_7.meta"));
  EXPECT_TRUE(log.contains("Successfully copy normal block vos://data/blk/loc/42 to vos://data/blk/loc/43 with missing crc file"))
      << log.text();
}

// Slices and crc files keep their names below the new directory. Each crc file covers its own
// slice, so copying it unchanged is right as long as the slices are not merged or split.
TEST_F(BlockTest, CopyComposedBlockCopiesTheDirectory) {
  const std::string data = blockBytes(1500);
  putBlock(data, {1000, 500});
  auto b = block(1500, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  ASSERT_TRUE(b->copyTo(sp("43"))->isOk());
  EXPECT_EQ(object("blk/loc/43/0"), data.substr(0, 1000));
  EXPECT_EQ(object("blk/loc/43/1"), data.substr(1000));
  EXPECT_EQ(object("blk/loc/43/0_7.meta"), qvo::testing::blockCrcObject(data.substr(0, 1000)));
  EXPECT_EQ(object("blk/loc/43/1_7.meta"), qvo::testing::blockCrcObject(data.substr(1000)));
}

TEST_F(BlockTest, FailedCopyIsReported) {
  putBlock(blockBytes(100));
  auto b = block(100, "loc", false);
  ASSERT_TRUE(b->init()->isOk());
  // Set up after init, so that only the copy can meet the failure. The status names the step that
  // failed, not the store's own error code.
  fake->failOperation("CopyObject", "data", "", 500, "InternalError");
  auto status = b->copyTo(sp("43"));
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Failed to copy block data for normal block");
}

}  // namespace
}  // namespace nsblocks
