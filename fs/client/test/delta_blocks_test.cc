// The hole block and the delta block kinds: keys, probes, reads, copies and refusals against the
// fake object store (bucket "data", data directory "blk").
#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "core/http/qvfs_http_options.h"
#include "core/io/qvfs_delta_block_kinds.h"
#include "core/io/qvfs_delta_hole_block.h"
#include "delta_fixture.h"
#include "runtime/coro/sync_await.h"
#include "testing/log_capture.h"

namespace nsdelta {
namespace {

// Generation 3 and slice index 2 are fixed here and reappear in the expected keys, such as
// "42.delta/3/2" and "9001-2". Changing them means changing those keys.
std::shared_ptr<QvfsReadSlice> sliceOf(const std::string& location, int64_t size = 100, int64_t blockOffset = 0) {
  auto slice = std::make_shared<QvfsReadSlice>();
  slice->setIsDeltaBlock(true);
  slice->setSize(size);
  slice->setBlockOffset(blockOffset);
  slice->setGeneration(3);
  slice->setSliceIndex(2);
  slice->setBackendLocation(str(location));
  return slice;
}

// ---- the hole block

struct HoleCase {
  // The first two values shape the slice, the next two are the read request, and ok tells whether
  // that read should be accepted.
  int64_t size, blockOffset, offset, length;
  bool ok;
};

// A read is accepted when offset and length are not negative and their sum is at most block offset
// plus size. With size 100, 50+51=101 is refused; with block offset 30 the limit is 130, so 120+10
// passes and 125+10=135 does not.
TEST(HoleBlock, ReadsZerosWithinTheSlice) {
  for (const auto& c : std::vector<HoleCase>{{100, 0, 0, 100, true},
                                             {100, 0, 60, 40, true},
                                             {100, 0, 100, 0, true},
                                             {100, 0, 50, 51, false},
                                             {100, 0, -1, 10, false},
                                             {100, 0, 10, -1, false},
                                             // a piece cut at its head reads up to its block offset + size
                                             {100, 30, 30, 100, true},
                                             {100, 30, 120, 10, true},
                                             {100, 30, 125, 10, false}}) {
    // The null service shows that a hole block answers reads without a backend.
    QvfsDeltaHoleBlock hole(nullptr, 77, sliceOf("", c.size, c.blockOffset), nullptr);
    ASSERT_TRUE(hole.init()->isOk());
    // Four extra bytes serve as guards behind the requested range. A negative length is raised to
    // 0 first, so it gives a 4-byte buffer instead of a huge size after the cast.
    const size_t n = static_cast<size_t>(std::max<int64_t>(c.length, 0)) + 4;
    std::string viaRead(n, 'x'), viaPread(n, 'x'), viaAsync(n, 'x');
    auto r = hole.read(viaRead.data(), c.offset, c.length);
    auto p = hole.pread(viaPread.data(), c.offset, c.length);
    auto a = qvrt::coro::syncAwait(hole.asyncRead(viaAsync.data(), c.offset, c.length));
    const std::string what = std::to_string(c.offset) + "+" + std::to_string(c.length) + " bo " +
                             std::to_string(c.blockOffset);
    EXPECT_EQ(r->isOk(), c.ok) << what;
    // read is the yardstick: pread and asyncRead must match it in both status code and buffer, for
    // accepted and refused ranges alike.
    EXPECT_EQ(p->code(), r->code()) << what;
    EXPECT_EQ(a->code(), r->code()) << what;
    EXPECT_EQ(viaPread, viaRead) << what;
    EXPECT_EQ(viaAsync, viaRead) << what;
    if (c.ok) {
      // The requested bytes become zero and the four guards keep their "x", which would expose a
      // write past the end.
      EXPECT_EQ(viaRead, std::string(n - 4, '\0') + "xxxx") << what;
    } else {
      EXPECT_EQ(r->code(), QVFS_INVALID_ARGUMENT) << what;
      // The message quotes the slice size and not the limit: the refused 125+10 case still reports
      // 100, though its limit is 130.
      EXPECT_EQ(r->text(), "Invalid range to read delta hole block 77, total size 100, offset " +
                               std::to_string(c.offset) + ", length " + std::to_string(c.length));
      // A refused read must leave the buffer as it was.
      EXPECT_EQ(viaRead, std::string(n, 'x')) << what;
    }
  }
}

TEST(HoleBlock, RefusesCopyAndTruncate) {
  QvfsDeltaHoleBlock hole(nullptr, 77, sliceOf(""), nullptr);
  // Both operations share one message, so the refused copy also speaks of truncate.
  for (const auto& status : {hole.copyTo(str("x")), hole.truncate(0, 0), hole.truncate(10, 2)}) {
    EXPECT_EQ(status->code(), QVFS_NOT_SUPPORTED);
    EXPECT_EQ(status->text(), "Not support truncate delta hole block");
  }
}

// ---- the delta kinds

enum class DeltaKind { kNormal, kMigrate, kObj };

// Builds a block of the wanted kind from one set of arguments. The number 42 reaches the normal
// kind alone and the inode the migrate kind alone, so the other kinds are unaffected by them.
std::shared_ptr<QvfsDeltaDataBlock> makeKind(DeltaKind kind, const std::shared_ptr<QvfsCloudBackendService>& service,
                                             const std::shared_ptr<QvfsReadSlice>& slice,
                                             const std::string& inode = "9001") {
  auto options = std::make_shared<QvfsHttpOptions>();
  switch (kind) {
    case DeltaKind::kNormal:
      return std::make_shared<QvfsDeltaNormalBlock>(service, 42, slice, options);
    case DeltaKind::kMigrate:
      return std::make_shared<QvfsDeltaMigrateImportBlock>(service, str(inode), slice, options);
    case DeltaKind::kObj:
      return std::make_shared<QvfsDeltaObjImportBlock>(service, slice, options);
  }
  // Reached just for a value outside the enum.
  return nullptr;
}

struct KindCase {
  std::string name;
  DeltaKind kind;
  std::string location;
  std::string key;      // where the object lies in the bucket
  std::string copyKey;  // where copyTo("dst/k") puts it
};

class DeltaKindTest : public nsbackend::BackendTest, public ::testing::WithParamInterface<KindCase> {};

// Runs once for each listed kind: store an object under the expected key, let init find it, then
// check reads, refusals and the copy against the stored bytes.
TEST_P(DeltaKindTest, ProbesReadsAndCopiesItsObject) {
  const auto& c = GetParam();
  std::string data(1000, '\0');
  // Neighbouring bytes differ (3, 10, 17, ...) and the pattern repeats after 256 bytes, so a read
  // shifted by less than that gives different data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  fake->putObject("data", c.key, data);
  fake->clearOperations();
  auto block = makeKind(c.kind, service, sliceOf(c.location));
  auto status = block->init();
  ASSERT_TRUE(status->isOk()) << status->toString();
  EXPECT_EQ(*block->getPath(), "vos://data/" + c.key);
  // The slice was made with size 100, so 1000 shows that init takes the size from the stored
  // object. The object import kind also resets the slice index to 0, while the others keep 2.
  EXPECT_EQ(block->getDeltaBlockSlice()->size, 1000);
  EXPECT_EQ(block->getDeltaBlockSlice()->sliceIndex, c.kind == DeltaKind::kObj ? 0 : 2);

  // Covers the whole object, its tail, a piece from the middle and an empty read exactly at the
  // end, which is valid.
  for (auto [offset, length] : std::vector<std::pair<int64_t, int64_t>>{{0, 1000}, {900, 100}, {17, 33}, {1000, 0}}) {
    std::string viaRead(static_cast<size_t>(length), '\0'), viaPread = viaRead, viaAsync = viaRead;
    ASSERT_TRUE(block->read(viaRead.data(), offset, length)->isOk()) << offset;
    ASSERT_TRUE(block->pread(viaPread.data(), offset, length)->isOk()) << offset;
    ASSERT_TRUE(qvrt::coro::syncAwait(block->asyncRead(viaAsync.data(), offset, length))->isOk()) << offset;
    const auto want = data.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    EXPECT_EQ(viaRead, want);
    EXPECT_EQ(viaPread, want);
    EXPECT_EQ(viaAsync, want);
  }
  // Drops the operations of the good reads, so the GetObject count below covers the refused ones
  // alone.
  fake->clearOperations();
  std::string out(10, 'x');
  // 991+10=1001 is one byte past the end; the other two have a negative offset or length.
  for (auto [offset, length] : std::vector<std::pair<int64_t, int64_t>>{{991, 10}, {-1, 5}, {5, -1}}) {
    status = block->read(out.data(), offset, length);
    EXPECT_EQ(status->code(), QVFS_INVALID_ARGUMENT) << offset;
    EXPECT_NE(status->text().find("Invalid range to read delta cloud block vos://data/" + c.key + ", total size 1000"),
              std::string::npos)
        << status->toString();
  }
  // Ranges are checked before the store is asked, so no fetch may have happened.
  EXPECT_EQ(fake->countOperations("GetObject"), 0u);

  for (auto [len, gs] : std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {10, 4}}) {
    status = block->truncate(len, gs);
    EXPECT_EQ(status->code(), QVFS_NOT_SUPPORTED);
    EXPECT_EQ(status->text(), "Not support truncate delta block");
  }

  // Must exist before copyTo runs, or the message checked below would be missed.
  qvo::testing::LogCapture log;
  ASSERT_TRUE(block->copyTo(str("dst/k"))->isOk());
  // The fallback text turns a missing copy into a plain mismatch instead of an access to an empty
  // optional.
  EXPECT_EQ(fake->objectData("data", c.copyKey).value_or("<none>"), data);
  // No crc object was stored for the block, and the copy must succeed all the same, noting the
  // lack in the log.
  EXPECT_TRUE(log.contains("Successfully copy delta block vos://data/" + c.key + " to vos://data/" + c.copyKey +
                           " with missing crc file"))
      << log.text();
}

// The normal key is the data directory, the location and then 42, generation 3 and slice 2; a
// trailing slash in the location is not doubled. The migrate kind starts at the bucket root,
// without "blk". For object import the location is the whole key, and a copy lands beneath it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DeltaKindTest,
    ::testing::Values(KindCase{"Normal", DeltaKind::kNormal, "loc", "blk/loc/42.delta/3/2", "blk/loc/dst/k"},
                      KindCase{"NormalLocationWithSlash", DeltaKind::kNormal, "loc/", "blk/loc/42.delta/3/2",
                               "blk/loc/dst/k"},
                      KindCase{"NormalNoLocation", DeltaKind::kNormal, "", "blk/42.delta/3/2", "blk/dst/k"},
                      KindCase{"Migrate", DeltaKind::kMigrate, "mig", "mig/9001-2", "mig/dst/k"},
                      KindCase{"MigrateUnderTheBucketRoot", DeltaKind::kMigrate, "", "9001-2", "dst/k"},
                      KindCase{"ObjImport", DeltaKind::kObj, "imports/obj1", "blk/imports/obj1",
                               "blk/imports/obj1/dst/k"}),
    [](const auto& info) { return info.param.name; });

class DeltaKindRefusalTest : public nsbackend::BackendTest {};

TEST_F(DeltaKindRefusalTest, DirectoriesAndMissingObjects) {
  // Storing an object below the block's key makes the key itself look like a directory, which init
  // must report as corruption.
  fake->putObject("data", "blk/loc/42.delta/3/2/inner", "x");
  fake->clearOperations();
  qvo::testing::LogCapture log;
  auto status = makeKind(DeltaKind::kNormal, service, sliceOf("loc"))->init();
  EXPECT_EQ(status->code(), QVFS_CORRUPTION);
  EXPECT_EQ(status->text(), "path vos://data/blk/loc/42.delta/3/2 should be file");
  EXPECT_TRUE(log.contains("Path vos://data/blk/loc/42.delta/3/2 should be file"));

  for (auto kind : {DeltaKind::kNormal, DeltaKind::kMigrate, DeltaKind::kObj}) {
    // Nothing is stored under this location, so the probe fails for all three kinds, and a read
    // after the failed init must fail too.
    auto block = makeKind(kind, service, sliceOf("nowhere"));
    status = block->init();
    EXPECT_EQ(status->code(), QVFS_IO_ERROR) << status->toString();
    // rfind with position 0 is a prefix test, as the rest of the message depends on the kind.
    EXPECT_EQ(status->toString().rfind("IO error: Failed to get vos path for block: ", 0), 0u) << status->toString();
    char c = 0;
    EXPECT_FALSE(block->read(&c, 0, 1)->isOk());
  }
}

TEST_F(DeltaKindRefusalTest, UnsafeReplyFieldsAreRefusedBeforeAnyRequest) {
  for (auto kind : {DeltaKind::kNormal, DeltaKind::kMigrate, DeltaKind::kObj}) {
    // Covers parent steps, an absolute path and an empty segment. The empty operation list proves
    // that the location was refused before the store was contacted.
    for (const std::string location : {"../up", "a/../../b", "/abs", "a//b", ".."}) {
      fake->clearOperations();
      auto status = makeKind(kind, service, sliceOf(location))->init();
      EXPECT_EQ(status->code(), QVFS_INVALID_ARGUMENT) << location << " " << status->toString();
      EXPECT_TRUE(fake->operations().empty()) << location;
    }
  }
  // The inode becomes part of the migrate key, so it has to meet the same path rules, here with a
  // valid location.
  for (const std::string inode : {"..", "/etc", "a//b"}) {
    fake->clearOperations();
    auto status = makeKind(DeltaKind::kMigrate, service, sliceOf("mig"), inode)->init();
    EXPECT_EQ(status->code(), QVFS_INVALID_ARGUMENT) << inode;
    EXPECT_TRUE(fake->operations().empty()) << inode;
  }
}

TEST_F(DeltaKindRefusalTest, FailedCopyIsReported) {
  fake->putObject("data", "blk/loc/42.delta/3/2", "abc");
  auto block = makeKind(DeltaKind::kNormal, service, sliceOf("loc"));
  ASSERT_TRUE(block->init()->isOk());
  // Set after init, so that the probe succeeds and the copy is the step that fails.
  fake->failOperation("CopyObject", "data", "", 500, "InternalError");
  auto status = block->copyTo(str("dst"));
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Failed to copy block data for normal block");
}

// Checks the key builders alone, without a store. The generation is passed as text and the slice
// index as a number, and index 0 is still written out.
TEST(DeltaKeys, KeysOfTheKinds) {
  EXPECT_EQ(*QvfsDeltaNormalBlock::makeDeltaKey(42, str("3"), 0), "42.delta/3/0");
  EXPECT_EQ(*QvfsDeltaMigrateImportBlock::makeMigrateImportBlockKey(str("9001"), 2), "9001-2");
}

}  // namespace
}  // namespace nsdelta
