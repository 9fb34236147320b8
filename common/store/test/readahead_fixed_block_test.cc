// Fixed-block read-ahead over a synthetic file: when it starts prefetching, which blocks it reads
// directly, how the number of blocks ahead grows, and that every byte the caller gets equals the
// file, also when prefetched buffers are evicted, tasks fail or the pool has no room.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/qvcom_preread_controller_fixed_block_impl.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_store_core.h"
#include "helpers/readahead_test_util.h"
#include "testing/synthetic_read_source.h"

using qvo::testing::RecordingPrefetchMetrics;
using qvo::testing::SyntheticReadSource;
using readahead_test::BudgetGuard;
using readahead_test::expectedBytes;
using readahead_test::makeSource;
using Kind = SyntheticReadSource::Kind;

namespace {

constexpr int64_t kBlock = 4096;

// The defaults describe a file of exactly 64 blocks, numbered 0 to 63, and a seek range of one
// block, so that a small step back still counts as sequential. Tests change single fields, and the
// block numbers and counts they expect depend on the fields left as they are here.
struct Params {
  int64_t fileSize = 64 * kBlock;
  int64_t bufferSize = kBlock;
  int32_t triggerThreshold = 4;
  int32_t maxPrereadCnt = 48;
  int64_t seekIgnoreRange = kBlock;
};

std::shared_ptr<QvcomPrereadControllerFixedBlockImpl> makeController(
    const std::shared_ptr<SyntheticReadSource>& source, const Params& p,
    std::shared_ptr<QvcomPrefetchMetrics> metrics = nullptr) {
  return std::make_shared<QvcomPrereadControllerFixedBlockImpl>(source, "f", p.fileSize, p.bufferSize,
                                                                p.triggerThreshold, p.maxPrereadCnt,
                                                                p.seekIgnoreRange, metrics);
}

// Reads [offset, offset + length) through the controller and checks every byte.
void readAndCheck(QvcomPrereadControllerImpl& controller, int64_t offset, int64_t length) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  // The buffer starts out filled with 'Z' (0x5a), so a stretch that the controller reports as read
  // but never wrote shows up as a difference from the file.
  std::string got(static_cast<size_t>(length), '\x5a');
  controller.read(ctx, offset, length, got.data());
  // A fatal assertion ends only this helper, not the test that called it, so a loop of reads
  // carries on after a failed one and can report further offsets.
  ASSERT_TRUE(ctx->isOk()) << ctx->getErrCode() << " at " << offset << "~" << length;
  // Comparing inside ASSERT_TRUE keeps gtest from printing thousands of raw bytes when the two
  // strings differ.
  ASSERT_TRUE(got == expectedBytes(offset, length)) << "bytes differ at " << offset << "~" << length;
}

// Integer division turns a request's offset into a block number, for example 20480 / 4096 = 5.
// This fits only controllers built with a buffer size of kBlock; the split test uses blocks of
// 1024 bytes and therefore compares raw offsets and lengths.
std::vector<int64_t> blocksOf(const std::vector<SyntheticReadSource::Request>& requests) {
  std::vector<int64_t> out;
  for (const auto& r : requests) out.push_back(r.offset / kBlock);
  return out;
}

struct TriggerCase {
  const char* name;
  int32_t triggerThreshold;
  int32_t maxPrereadCnt;
  int64_t firstTaskWhileBlock;  // -1: read-ahead never starts
  std::vector<int64_t> firstTasks;
};

class FixedBlockTriggerTest : public ::testing::TestWithParam<TriggerCase> {};

// Looks at the task log after each one-block read, which ties the start of read-ahead to a single
// read. With threshold 4, the reads of blocks 0, 1 and 2 leave the log empty; the read of block 3
// is the fourth in a row and submits blocks 4 and 5.
TEST_P(FixedBlockTriggerTest, SequentialReadsStartPrefetchAtTheThreshold) {
  const auto& c = GetParam();
  Params p;
  p.triggerThreshold = c.triggerThreshold;
  p.maxPrereadCnt = c.maxPrereadCnt;
  p.fileSize = 16 * kBlock;
  auto source = makeSource(p.fileSize);
  auto controller = makeController(source, p);
  int64_t startedAt = -1;
  std::vector<int64_t> firstTasks;
  for (int64_t b = 0; b < 16; ++b) {
    readAndCheck(*controller, b * kBlock, kBlock);
    auto tasks = source->requests(Kind::TASK);
    // Only the first non-empty log is kept, because later reads add further tasks and would hide
    // what the starting read submitted.
    if (startedAt < 0 && !tasks.empty()) {
      startedAt = b;
      firstTasks = blocksOf(tasks);
    }
  }
  EXPECT_EQ(startedAt, c.firstTaskWhileBlock);
  EXPECT_EQ(firstTasks, c.firstTasks);
  source->drain();
}

// The first batch is two blocks even when maxPrereadCnt is 1: with threshold 2 the read of block 1
// submits blocks 2 and 3. A maximum of zero or below keeps read-ahead off, even with threshold 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedBlockTriggerTest,
    ::testing::Values(TriggerCase{"Defaults", 4, 48, 3, {4, 5}}, TriggerCase{"ThresholdOne", 1, 48, 0, {1, 2}},
                      TriggerCase{"ThresholdTwoMaxOneStillTwoAhead", 2, 1, 1, {2, 3}},
                      TriggerCase{"MaxZeroNeverPrefetches", 4, 0, -1, {}},
                      TriggerCase{"NegativeMaxNeverPrefetches", 1, -3, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedBlockTest, SequentialReadIsPrefetchedAfterTheFirstBlocks) {
  Params p;
  auto source = makeSource(p.fileSize);
  auto controller = makeController(source, p);
  // 3000 does not divide the block size, so reads also cross block borders: the second one covers
  // bytes 3000 to 5999 and needs blocks 0 and 1. The last read, at 261000, is cut to 1144 bytes to
  // stay inside the file.
  for (int64_t off = 0; off < p.fileSize; off += 3000) {
    readAndCheck(*controller, off, std::min<int64_t>(3000, p.fileSize - off));
  }
  // Blocks 0 to 3 are read directly, every later one comes from its task.
  EXPECT_EQ(blocksOf(source->requests(Kind::BUFFER_FETCH)), (std::vector<int64_t>{0, 1, 2, 3}));
  auto tasks = blocksOf(source->requests(Kind::TASK));
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(tasks.front(), 4);
  // Tasks are logged in the order they were submitted, so block 63 at the end shows that
  // read-ahead reached the last block and asked for nothing beyond the file.
  EXPECT_EQ(tasks.back(), 63);
  EXPECT_EQ(controller->getTriggerOffset() > 0, true);
  controller->close();
  source->drain();
}

TEST(FixedBlockTest, RandomReadsAreNotPrefetched) {
  Params p;
  auto source = makeSource(p.fileSize);
  auto controller = makeController(source, p);
  // A fixed seed gives the same jumps in every run.
  std::mt19937_64 rng(7);
  int64_t last = 0;
  for (int i = 0; i < 200; ++i) {
    int64_t block;
    do {
      block = static_cast<int64_t>(rng() % 64);
    } while (block >= last - 1 && block <= last + 1);  // every jump is beyond the seek range
    last = block;
    // A read starts at most 99 bytes into its block and is 1000 long, so it stays inside that
    // block. Even the shortest jump forward, two blocks on, leaves at least 8192 - 1099 = 7093
    // bytes after the end of the previous read, more than the seek range of 4096.
    int64_t off = block * kBlock + static_cast<int64_t>(rng() % 100);
    readAndCheck(*controller, off, 1000);
  }
  EXPECT_TRUE(source->requests(Kind::TASK).empty());
  EXPECT_EQ(controller->getCurPrereadCnt(), 0);
}

struct FixedSplitCase {
  const char* name;
  int64_t fileSize;
  int64_t offset;
  int64_t length;
  std::vector<std::pair<int64_t, int64_t>> fills;  // direct reads (offset, length)
};

class FixedBlockSplitTest : public ::testing::TestWithParam<FixedSplitCase> {};

TEST_P(FixedBlockSplitTest, ReadIsServedBlockByBlock) {
  const auto& c = GetParam();
  Params p;
  p.fileSize = c.fileSize;
  p.bufferSize = 1024;
  // Without read-ahead the log holds only what the read itself asked for, so it can be compared
  // entry by entry.
  p.maxPrereadCnt = 0;
  auto source = makeSource(c.fileSize);
  auto controller = makeController(source, p);
  readAndCheck(*controller, c.offset, c.length);
  std::vector<std::pair<int64_t, int64_t>> fills;
  // The whole log is walked, not just one kind, so a task or a plain fetch would fail the test as
  // well.
  for (const auto& r : source->requests()) {
    EXPECT_EQ(r.kind, Kind::BUFFER_FETCH);
    fills.emplace_back(r.offset, r.length);
  }
  EXPECT_EQ(fills, c.fills);
}

// Fills cover whole blocks whatever part is asked for: 3072 bytes from offset 100 end at 3172,
// inside the block at 3072, so four blocks are filled. In the 2500-byte file the last block is cut
// to 2500 - 2048 = 452 bytes. An empty read exactly at the end succeeds without a request.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedBlockSplitTest,
    ::testing::Values(
        FixedSplitCase{"ThreeBlocksFrom100", 8192, 100, 3072, {{0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}}},
        FixedSplitCase{"InsideOneBlock", 8192, 10, 20, {{0, 1024}}},
        FixedSplitCase{"ExactlyOneBlock", 8192, 1024, 1024, {{1024, 1024}}},
        FixedSplitCase{"ShortLastBlock", 2500, 2000, 500, {{1024, 1024}, {2048, 452}}},
        FixedSplitCase{"WholeFile", 2500, 0, 2500, {{0, 1024}, {1024, 1024}, {2048, 452}}},
        FixedSplitCase{"EmptyReadAtEnd", 2500, 2500, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedBlockTest, ReadsInsideTheCurrentBlockTouchNeitherPoolNorSource) {
  Params p;
  auto source = makeSource(p.fileSize);
  auto controller = makeController(source, p);
  readAndCheck(*controller, 0, 100);
  // Sampled after the first read, when the buffer of block 0 has already been paid for, so that a
  // later change can only come from the next two reads.
  auto consumed = QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes();
  readAndCheck(*controller, 100, 100);
  // Skips bytes 200 to 499 and ends exactly at the block's end, 4096; one byte more would need
  // block 1.
  readAndCheck(*controller, 500, kBlock - 500);
  EXPECT_EQ(source->requests().size(), 1u);
  EXPECT_EQ(QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes(), consumed);
}

// Hits are made deterministic: held tasks are not ready until someone waits for them, and
// completeTasks() before a read makes the task of that block ready.
struct HitCase {
  const char* name;
  int32_t maxPrereadCnt;
  std::vector<bool> hits;  // per block read, from block 1 on (block 0 starts read-ahead)
  int32_t countAfter;
  int64_t triggerBlockAfter;
};

class FixedBlockHitRateTest : public ::testing::TestWithParam<HitCase> {};

// Once four reads are counted, the hits among them set the new number of blocks ahead. If block 2
// misses and blocks 3 to 5 hit, 2 grows to 3. With no hit, 2 doubles to 4, which the maximum then
// cuts to 3 or even to 1, below the starting two. Four reads after block 0 count only blocks 2 to
// 4, so nothing changes yet.
TEST_P(FixedBlockHitRateTest, WindowOfFourGrowsTheBlocksAhead) {
  const auto& c = GetParam();
  Params p;
  p.triggerThreshold = 1;
  p.maxPrereadCnt = c.maxPrereadCnt;
  auto source = makeSource(p.fileSize);
  // Tasks must be held before the first read, because that read already submits blocks 1 and 2,
  // and a quick download would otherwise turn an intended miss into a hit.
  source->holdTasks();
  auto controller = makeController(source, p);
  readAndCheck(*controller, 0, kBlock);
  // The expected values of all cases build on this start: two blocks ahead and the trigger at
  // block 2.
  ASSERT_EQ(controller->getCurPrereadCnt(), 2);
  ASSERT_EQ(controller->getTriggerOffset(), 2 * kBlock);
  for (size_t i = 0; i < c.hits.size(); ++i) {
    // Entry i belongs to block i + 1. On a miss the read has to wait for the held task itself, and
    // its bytes must still be right.
    if (c.hits[i]) source->completeTasks();
    readAndCheck(*controller, static_cast<int64_t>(i + 1) * kBlock, kBlock);
  }
  EXPECT_EQ(controller->getCurPrereadCnt(), c.countAfter);
  EXPECT_EQ(controller->getTriggerOffset(), c.triggerBlockAfter * kBlock);
  controller->close();
  source->releaseTasks();
  source->drain();
}

// Block 1 is before the trigger offset (block 2) and is not counted; blocks 2 to 5 make the window.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedBlockHitRateTest,
    ::testing::Values(HitCase{"AllHitsKeepTwo", 48, {true, true, true, true, true}, 2, 2},
                      HitCase{"ThreeHitsGrowToThree", 48, {false, false, true, true, true}, 3, 7},
                      HitCase{"NoHitsDouble", 48, {false, false, false, false, false}, 4, 7},
                      HitCase{"NoHitsCappedByMax", 3, {false, false, false, false, false}, 3, 7},
                      HitCase{"MaxOneDropsToOne", 1, {false, false, false, false, false}, 1, 6},
                      HitCase{"WindowNotFullYet", 48, {false, false, false, false}, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedBlockTest, SeekBeyondTheRangeDropsReadAheadAndShortStepBackKeepsIt) {
  Params p;
  auto source = makeSource(p.fileSize);
  auto controller = makeController(source, p);
  for (int64_t b = 0; b < 6; ++b) readAndCheck(*controller, b * kBlock, kBlock);
  ASSERT_GT(controller->getPrefetchTaskCount(), 0u);
  // One block back: still sequential, served from the block's task without a direct read.
  source->drain();
  // The log is emptied only after the drain, so that what it holds afterwards comes from the step
  // back and not from the first six reads.
  source->clearRequests();
  readAndCheck(*controller, 4 * kBlock, kBlock);
  EXPECT_TRUE(source->requests(Kind::BUFFER_FETCH).empty());
  EXPECT_GT(controller->getCurPrereadCnt(), 0);
  // Far away: tasks dropped, counting starts again.
  readAndCheck(*controller, 40 * kBlock, kBlock);
  EXPECT_EQ(controller->getPrefetchTaskCount(), 0u);
  EXPECT_EQ(controller->getCurPrereadCnt(), 0);
  EXPECT_EQ(controller->getSequentialCount(), 1);
  // The far read was number one of a new run, so blocks 41, 42 and 43 bring the count to the
  // threshold of 4 and two blocks ahead are planned again.
  for (int64_t b = 41; b < 44; ++b) readAndCheck(*controller, b * kBlock, kBlock);
  EXPECT_EQ(controller->getCurPrereadCnt(), 2);
  source->drain();
}

// Reads the whole file sequentially in chunks of `chunk` bytes and checks every byte.
void readWholeFile(QvcomPrereadControllerImpl& controller, int64_t fileSize, int64_t chunk) {
  for (int64_t off = 0; off < fileSize; off += chunk) {
    readAndCheck(controller, off, std::min(chunk, fileSize - off));
  }
}

class FixedBlockChunkTest : public ::testing::TestWithParam<int64_t> {};

TEST_P(FixedBlockChunkTest, EvictedPrefetchBuffersAreReadAgain) {
  Params p;
  auto source = makeSource(p.fileSize);
  source->setEvictAfterFill(true);
  auto controller = makeController(source, p);
  readWholeFile(*controller, p.fileSize, GetParam());
  // Every block whose prefetched page was taken back was read again directly.
  EXPECT_GT(source->requests(Kind::TASK).size(), 0u);
  // The file has 64 blocks, so this is one direct read per block. Chunks of 1000 bytes visit a
  // block several times and must not fetch it again each time.
  EXPECT_EQ(source->requests(Kind::BUFFER_FETCH).size(), 64u);
  EXPECT_TRUE(source->requests(Kind::FETCH).empty());
  source->drain();
}

TEST_P(FixedBlockChunkTest, FailedTasksFallBackToDirectReads) {
  Params p;
  auto source = makeSource(p.fileSize);
  // Fails only the tasks of blocks whose number divides by 3, such as 6 or 9. A direct read of the
  // same block still works, which is what lets every byte check pass.
  source->setFault([](Kind kind, int64_t offset, int64_t) { return kind == Kind::TASK && (offset / kBlock) % 3 == 0; });
  auto controller = makeController(source, p);
  readWholeFile(*controller, p.fileSize, GetParam());
  source->drain();
}

// The chunks are smaller than a block, exactly one block, and larger than two and three blocks.
// With 3 * kBlock + 1 each read starts one byte further into its block than the one before.
INSTANTIATE_TEST_SUITE_P(Chunks, FixedBlockChunkTest, ::testing::Values(1000, kBlock, 10000, 3 * kBlock + 1));

TEST(FixedBlockTest, FailedDirectFillFallsBackToFetchAndIsNeverServedLater) {
  Params p;
  p.maxPrereadCnt = 0;
  auto source = makeSource(p.fileSize);
  auto metrics = std::make_shared<RecordingPrefetchMetrics>();
  auto controller = makeController(source, p, metrics);
  int failures = 1;
  source->setFault([&failures](Kind kind, int64_t offset, int64_t) {
    // The counter is touched only when kind and offset match, since && stops at the first false
    // operand. The single failure is thus spent on the first fill of block 2, and a later fill of
    // it succeeds.
    return kind == Kind::BUFFER_FETCH && offset == 2 * kBlock && failures-- > 0;
  });
  // Covers bytes 4196 to 12387. Block 1 is filled and copied, the fill of block 2 fails, and
  // everything from 8192 on comes from one plain fetch of 4196 bytes, which includes the first 100
  // bytes of block 3.
  readAndCheck(*controller, kBlock + 100, 2 * kBlock);
  auto fetches = source->requests(Kind::FETCH);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].offset, 2 * kBlock);
  EXPECT_EQ(fetches[0].length, kBlock + 100);
  auto fallback = metrics->updates("tarvosdk_prefetch_fallback_mem_insufficient_count");
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].value, 2);
  EXPECT_EQ(fallback[0].level, 1);
  // Block 2 is read again, never taken from the buffer whose fill failed.
  source->clearRequests();
  readAndCheck(*controller, 2 * kBlock, kBlock);
  EXPECT_EQ(source->requests(Kind::BUFFER_FETCH).size(), 1u);
}

TEST(FixedBlockTest, FailureOfEveryPathReachesTheCaller) {
  Params p;
  auto source = makeSource(p.fileSize);
  auto controller = makeController(source, p);
  // True for a request of whatever kind that contains byte 8192, so the direct fill of block 2 and
  // the plain fetch that replaces it both fail. The fill of block 1 ends exactly at 8192 and
  // passes.
  source->setFault([](Kind, int64_t offset, int64_t length) { return offset <= 2 * kBlock && 2 * kBlock < offset + length; });
  auto ctx = std::make_shared<QvoHandleCtx>();
  std::string got(3 * kBlock, '\0');
  controller->read(ctx, 0, 3 * kBlock, got.data());
  EXPECT_EQ(ctx->getErrCode(), 2000);
  // The bytes before the failing block were copied.
  EXPECT_EQ(got.substr(0, 2 * kBlock), expectedBytes(0, 2 * kBlock));
}

TEST(FixedBlockTest, NoRoomInThePoolReadsTheRestStraightIntoTheCaller) {
  Params p;
  auto source = makeSource(p.fileSize);
  auto metrics = std::make_shared<RecordingPrefetchMetrics>();
  auto controller = makeController(source, p, metrics);
  {
    // 2048 bytes cannot hold a single block of 4096, so not even the first buffer is granted. The
    // inner scope ends the small budget right after the read.
    BudgetGuard budget(kBlock / 2);
    readAndCheck(*controller, 100, 3 * kBlock);
  }
  EXPECT_TRUE(source->requests(Kind::BUFFER_FETCH).empty());
  EXPECT_EQ(source->requests(Kind::FETCH).size(), 1u);
  EXPECT_EQ(metrics->updates("tarvosdk_prefetch_fallback_mem_insufficient_count").size(), 1u);
}

// The fixed-block fall-backs write only names the metrics service registers.
TEST(MendReadaheadMetricsFixed, FallbackNamesAreRegistered) {
  Params p;
  auto source = makeSource(p.fileSize);
  auto metrics = std::make_shared<RecordingPrefetchMetrics>();
  auto controller = makeController(source, p, metrics);
  {
    BudgetGuard budget(kBlock / 2);
    readAndCheck(*controller, 100, 3 * kBlock);
  }
  // With the budget back to normal, these half-block reads go on to block 39, so the names written
  // during ordinary reading and read-ahead are checked too, not just the fall-back's.
  for (int64_t off = 3 * kBlock; off < 40 * kBlock; off += kBlock / 2) readAndCheck(*controller, off, kBlock / 2);
  const auto updates = metrics->updates();
  EXPECT_EQ(readahead_test::namesOf(updates).count("tarvosdk_prefetch_fallback_mem_insufficient_count"), 1u);
  // Comparing with an empty set makes gtest print the unregistered names on failure.
  EXPECT_EQ(readahead_test::unregisteredNames(updates), std::set<std::string>{});
}

TEST(FixedBlockTest, RequestOutsideTheFileIsRefused) {
  Params p;
  auto source = makeSource(p.fileSize);
  auto controller = makeController(source, p);
  std::string got(2, '\0');
  // A negative offset, a range that ends one byte past the file, and a negative length.
  for (auto [offset, length] : std::vector<std::pair<int64_t, int64_t>>{{-1, 1}, {p.fileSize - 1, 2}, {0, -1}}) {
    // Each case gets a new context, so the error of one cannot pass for that of the next.
    auto ctx = std::make_shared<QvoHandleCtx>();
    controller->read(ctx, offset, length, got.data());
    EXPECT_EQ(ctx->getErrCode(), 1000) << offset << "~" << length;
  }
  EXPECT_TRUE(source->requests().empty());
}

// Eight streams share one source and one buffer pool, but each has its own controller. The file
// ends in a short block of 123 bytes, so the wrap to the start and the cut last block are
// exercised as well.
TEST(FixedBlockTest, ManyConcurrentStreamsReadTheRightBytes) {
  const int64_t fileSize = 96 * kBlock + 123;
  auto source = makeSource(fileSize, 6);
  auto pool = QvoStoreCore::getInstance().getIOBufferService();
  auto before = pool->getTotalConsumedBytes();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      Params p;
      p.fileSize = fileSize;
      p.triggerThreshold = 2;
      auto controller = makeController(source, p);
      std::mt19937_64 rng(static_cast<uint64_t>(t));
      int64_t off = 0;
      for (int i = 0; i < 150; ++i) {
        if (rng() % 8 == 0) off = static_cast<int64_t>(rng() % static_cast<uint64_t>(fileSize));
        // The offset stays below the file size, because the read that reaches the end sets it back
        // to 0. The length is therefore at least 1 and at most 12288.
        int64_t len = std::min<int64_t>(static_cast<int64_t>(rng() % (3 * kBlock)) + 1, fileSize - off);
        auto ctx = std::make_shared<QvoHandleCtx>();
        std::string got(static_cast<size_t>(len), '\0');
        controller->read(ctx, off, len, got.data());
        if (!ctx->isOk() || got != expectedBytes(off, len)) failures++;
        off = off + len >= fileSize ? 0 : off + len;
      }
      controller->close();
    });
  }
  // Eviction is switched on after the threads have been started, so buffers can be taken back
  // while reads are under way.
  source->setEvictAfterFill(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // The drain has to come before the comparison, since a task still in flight can hold a pool
  // buffer.
  source->drain();
  // Every buffer went back to the pool.
  EXPECT_EQ(pool->getTotalConsumedBytes(), before);
}

struct FactoryCase {
  const char* name;
  std::unordered_map<std::string, std::string> options;
  // When false, only the null result is checked and the numbers in the rest of the row are
  // ignored.
  bool built;
  int64_t bufferSize;
  int32_t triggerThreshold;
  int32_t maxPrereadCnt;
  int64_t seekIgnoreRange;
};

class FixedBlockFactoryTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(FixedBlockFactoryTest, OptionsAreReadWithTheirDefaults) {
  const auto& c = GetParam();
  auto source = makeSource(1 << 20);
  auto controller = QvcomPrereadControllerFixedBlockImpl::factory(source, 1 << 20, c.options, nullptr);
  ASSERT_EQ(controller != nullptr, c.built);
  if (!controller) return;
  EXPECT_EQ(controller->getBufferSize(), c.bufferSize);
  EXPECT_EQ(controller->getTriggerThreshold(), c.triggerThreshold);
  EXPECT_EQ(controller->getMaxPrereadCnt(), c.maxPrereadCnt);
  EXPECT_EQ(controller->getSeekIgnoreRange(), c.seekIgnoreRange);
}

// Text without a leading number falls back to the default, while " 8192" and "7xyz" are read as
// 8192 and 7. A seekIgnoreRange of 99999999999 does not fit 32 bits and also gives the default,
// but bufferSize takes 8589934592, which is 2 to the power of 33. A maximum of -1 is kept as
// given; a block size of zero or below yields no controller.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedBlockFactoryTest,
    ::testing::Values(
        FactoryCase{"Empty", {}, true, 1048576, 4, 48, 1048576},
        FactoryCase{"AllGiven",
                    {{"bufferSize", "4096"}, {"triggerThreshold", "2"}, {"maxPrereadCnt", "8"}, {"seekIgnoreRange", "0"}},
                    true, 4096, 2, 8, 0},
        FactoryCase{"BufferSizeNotANumber", {{"bufferSize", "abc"}}, true, 1048576, 4, 48, 1048576},
        FactoryCase{"LeadingBlanksAndTrailingLetters", {{"bufferSize", " 8192"}, {"triggerThreshold", "7xyz"}}, true,
                    8192, 7, 48, 1048576},
        FactoryCase{"SeekRangeBeyond32Bits", {{"seekIgnoreRange", "99999999999"}}, true, 1048576, 4, 48, 1048576},
        FactoryCase{"NegativeMax", {{"maxPrereadCnt", "-1"}}, true, 1048576, 4, -1, 1048576},
        FactoryCase{"LargeBlock", {{"bufferSize", "8589934592"}}, true, 8589934592LL, 4, 48, 1048576},
        FactoryCase{"ZeroBlockRefused", {{"bufferSize", "0"}}, false, 0, 0, 0, 0},
        FactoryCase{"NegativeBlockRefused", {{"bufferSize", "-4096"}}, false, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
