// Read-ahead memory of one stream is a ring that moves with the reads: a long sequential read holds
// the same bytes however long the file and however large its prefetch size grew, still reads ahead,
// and keeps what it just read for a short step back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/qvcom_preread_controller_dynamic_block_impl.h"
#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_handle_ctx.h"
#include "helpers/readahead_test_util.h"
#include "testing/synthetic_read_source.h"

namespace {

using Runtime = QvcomPrereadControllerDynamicBlockImpl::Runtime;
using Kind = qvo::testing::SyntheticReadSource::Kind;

constexpr int64_t kMiB = 1048576;

bool ringReadMatches(Runtime& runtime, int64_t offset, int64_t length) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::string got(static_cast<size_t>(length), '\x5a');
  runtime.read(ctx, offset, length, got.data());
  return ctx->isOk() && got == readahead_test::expectedBytes(offset, length);
}

// The file was fetched once over: by prefetch tasks, and by reads that found a piece or more of
// their bytes in no blob (which landed in the caller's memory), no byte twice.
void expectEachByteDownloadedOnceAhead(qvo::testing::SyntheticReadSource& source, int64_t size) {
  int64_t downloaded = 0;
  const auto tasks = source.requests(Kind::TASK);
  for (const auto& r : tasks) downloaded += r.length;
  for (const auto& r : source.requests(Kind::FETCH)) {
    downloaded += r.length;
    for (const auto& t : tasks) {
      EXPECT_FALSE(r.offset < t.offset + t.length && t.offset < r.offset + r.length)
          << "a read at " << r.offset << " fetched bytes a prefetch at " << t.offset << " downloaded";
    }
  }
  EXPECT_EQ(downloaded, size);
  source.drain();
}

TEST(ReadAheadRingPerfTest, SequentialReadHoldsOneRingWhateverTheFileSize) {
  const int64_t size = 320 * kMiB;
  const int64_t piece = 8 * kMiB;
  auto source = readahead_test::makeSource(size);
  source->setEvictAfterFill(false);
  auto blobs = std::make_shared<QvoCachedBlobManager>(int64_t{1} << 40, std::nullopt, true, 16777216);
  const Runtime::Param param;  // the defaults: the prefetch size grows to 256 MiB
  auto runtime = std::make_shared<Runtime>(source, std::make_shared<std::string>("file"), size, param, nullptr,
                                           std::make_shared<std::string>("ring"), blobs);
  int64_t held = 0, furthestAhead = 0;
  for (int64_t off = 0; off < size; off += piece) {
    ASSERT_TRUE(ringReadMatches(*runtime, off, piece)) << off;
    held = std::max(held, blobs->getTotalManagedSize());
    for (const auto& r : source->requests(Kind::TASK)) furthestAhead = std::max(furthestAhead, r.offset + r.length - off);
    if (off == 160 * kMiB) {
      // The step back is served from what the stream keeps: no download starts for it.
      const auto before = source->requests(Kind::TASK).size();
      ASSERT_TRUE(ringReadMatches(*runtime, off + 2 * kMiB, 6 * kMiB));
      EXPECT_EQ(source->requests(Kind::TASK).size(), before);
    }
  }
  EXPECT_GE(runtime->getPrefetchSize(), 128 * kMiB);
  EXPECT_LE(held, 36 * kMiB);  // the ring and the part of the blob under the cursor
  EXPECT_GE(furthestAhead, 16 * kMiB) << "the stream no longer reads ahead";
  expectEachByteDownloadedOnceAhead(*source, size);
}

// A prefetch size between the ring's reach and ten times it: the window ahead is topped up as the
// reads move on, never left to drain to a tenth of the prefetch size before it is refilled.
TEST(ReadAheadRingPerfTest, WindowStaysFullWhenThePrefetchSizePassesTheRingsReach) {
  const int64_t size = 128 * kMiB;
  const int64_t read = kMiB;
  auto source = readahead_test::makeSource(size);
  source->setEvictAfterFill(false);
  auto blobs = std::make_shared<QvoCachedBlobManager>(int64_t{1} << 40, std::nullopt, true, 16777216);
  Runtime::Param param;
  param.coldStart = false;
  param.minPrefetchSize = 64 * kMiB;
  param.maxPrefetchSize = 64 * kMiB;
  auto runtime = std::make_shared<Runtime>(source, std::make_shared<std::string>("file"), size, param, nullptr,
                                           std::make_shared<std::string>("full"), blobs);
  int64_t leastAhead = size;
  for (int64_t off = 0; off < size; off += read) {
    ASSERT_TRUE(ringReadMatches(*runtime, off, read)) << off;
    int64_t furthest = 0;
    for (const auto& r : source->requests(Kind::TASK)) furthest = std::max(furthest, r.offset + r.length);
    if (off >= 4 * kMiB && furthest < size) leastAhead = std::min(leastAhead, furthest - (off + read));
  }
  EXPECT_GE(leastAhead, 20 * kMiB) << "the window ahead drained before it was refilled";
  expectEachByteDownloadedOnceAhead(*source, size);
}

// Read in 1 MiB pieces (each within a blob) a stream that never reads a byte again keeps no blob
// wholly behind its latest read: their blocks serve the next downloads as the reads move on. Once
// it has read back, it keeps what it read for later steps back, within the ring.
TEST(ReadAheadRingPerfTest, BlobsBehindTheReadsGoWhileTheStreamNeverReadsBack) {
  const int64_t size = 160 * kMiB;  // downloads go on ahead of every read below
  auto source = readahead_test::makeSource(size);
  source->setEvictAfterFill(false);
  auto blobs = std::make_shared<QvoCachedBlobManager>(int64_t{1} << 40, std::nullopt, true, 16777216);
  auto runtime = std::make_shared<Runtime>(source, std::make_shared<std::string>("file"), size, Runtime::Param(),
                                           nullptr, std::make_shared<std::string>("forward"), blobs);
  int64_t held = 0;
  for (int64_t off = 0; off < 64 * kMiB; off += kMiB) {
    ASSERT_TRUE(ringReadMatches(*runtime, off, kMiB)) << off;
    if (off >= 32 * kMiB) held = std::max(held, blobs->getTotalManagedSize());
  }
  EXPECT_LE(held, 28 * kMiB) << "the window ahead and the blob under the reads";

  // A step back into the latest read is served from what the stream keeps, and from then on the
  // stream keeps its completely read blobs for steps further back.
  const auto tasks = source->requests(Kind::TASK).size();
  const auto fetches = source->requests(Kind::FETCH).size();
  ASSERT_TRUE(ringReadMatches(*runtime, 63 * kMiB + 4096, kMiB - 4096));
  for (int64_t off = 64 * kMiB; off < 80 * kMiB; off += kMiB) ASSERT_TRUE(ringReadMatches(*runtime, off, kMiB)) << off;
  const auto ahead = source->requests(Kind::TASK).size();
  ASSERT_TRUE(ringReadMatches(*runtime, 74 * kMiB, 2 * kMiB));
  EXPECT_EQ(source->requests(Kind::TASK).size(), ahead);
  EXPECT_EQ(source->requests(Kind::FETCH).size(), fetches);
  EXPECT_GT(ahead, tasks);
  source->drain();
}

}  // namespace
