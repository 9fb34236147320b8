/*
 * Tests the table that splits one file into byte ranges and ties downloaded ranges to blobs in a
 * shared blob manager. A submission enters a download's range, a fill copies bytes out of the
 * blobs or says why it cannot, and a blob read in full moves its entry to a weaker state. Calls
 * that read or change the table take the file manager's exclusive lock as an argument. A synthetic
 * source supplies predictable bytes and can hold, refuse or fail downloads. Inspectors check the
 * table and the blob accounting, first in single steps, then under random and concurrent load.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_file_cache_manager.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_sync_prefetch_task.h"
#include "helpers/blob_cache_fakes.h"
#include "testing/synthetic_read_source.h"

namespace {

using Range = QvcomRange<long long>;
using Hint = QvoFileCacheManager::LifetimeHint;
using Entries = QvoFileCacheManagerInspector::Entries;
using Ctx = std::shared_ptr<QvoHandleCtx>;
using Source = qvo::testing::SyntheticReadSource;
using Metrics = qvo::testing::RecordingPrefetchMetrics;
// The states an entry goes through here: N has no blob, R was given one by a download, and D
// follows when a fill has read the whole blob. A blob can vanish behind an entry in R or D, and
// the next fill then answers EVICTED for R but MISS for D.
constexpr auto N = Hint::NONE;
constexpr auto R = Hint::REGISTERED;
constexpr auto D = Hint::DOWNGRADED;

Ctx ctx() { return std::make_shared<QvoHandleCtx>(); }

// The expected bytes are computed from the offset by the source class itself, so any range can be
// checked without keeping a copy of the file.
std::string fileBytes(int64_t offset, int64_t length) {
  std::string out(static_cast<size_t>(length), '\0');
  Source::expected(offset, length, out.data());
  return out;
}

std::shared_ptr<Source> source(int64_t size, int32_t workers = 2) {
  Source::Options options;
  options.fileSize = size;
  options.workers = workers;
  return std::make_shared<Source>(options);
}

// Sum of what the sink counted under a name and type.
int64_t counted(Metrics& metrics, QvoMetricsType type, const std::string& name) {
  int64_t sum = 0;
  for (const auto& u : metrics.updates(name)) {
    if (u.type == type) sum += static_cast<int64_t>(u.value);
  }
  return sum;
}
std::shared_ptr<std::string> text(const std::string& s) { return std::make_shared<std::string>(s); }

// One stream "s1" over a 100-byte file; downloads are held until the test releases them or a
// reader waits for them.
class FileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Holding comes before any submission, so a download stays unfinished until completeTasks() or
    // a waiting fill lets it run.
    prefetcher->holdTasks();
    make(100);
  }
  void make(int64_t size, int64_t capacity = 1 << 20) {
    // The old file manager drops its blobs when destroyed, so it goes before its blob manager is
    // replaced. The default capacity of 1 MiB is far above the 100-byte file, so nothing is
    // evicted for space unless a test forces it.
    files.reset();
    blobs = std::make_shared<QvoCachedBlobManager>(capacity, std::nullopt, true, 1 << 20,
                                                   std::make_shared<ManualBlobClock>());
    files = std::make_shared<QvoFileCacheManager>(blobs, text("s1"), text("f"), size, metrics);
  }
  QvoCachedBlobLocator locator(long long b, long long e) {
    return files->locatorOf(Range(b, e));
  }
  // Takes the lock itself, so tests that already hold it call the inspector directly.
  Entries entries() {
    auto lock = files->acquireExclusive();
    return QvoFileCacheManagerInspector::entries(*files, lock);
  }
  // Starts a download of [b, e) and returns its task.
  std::shared_ptr<QvcomPrefetchTask> submit(long long b, long long e) {
    auto lock = files->acquireExclusive();
    auto c = ctx();
    files->submitAsyncPrefetch(lock, c, prefetcher, Range(b, e), metrics);
    EXPECT_TRUE(c->isOk()) << c->getErrCode();
    // The task is taken from the blob registered under exactly this range; without such a blob the
    // result is null.
    auto blob = QvoCachedBlobManagerInspector::find(*blobs, locator(b, e));
    return blob ? blob->getTask() : nullptr;
  }
  // Starts a download of [b, e) and waits until it ended.
  std::shared_ptr<QvcomPrefetchTask> submitDone(long long b, long long e) {
    auto task = submit(b, e);
    prefetcher->completeTasks();
    return task;
  }
  QvoFileCacheManager::FillResult fill(long long b, long long e, std::string* out, const Ctx& c = ctx()) {
    auto lock = files->acquireExclusive();
    // The buffer is sized before the call because fillWithCached() writes through a raw pointer.
    // Zeroing it keeps bytes of an earlier fill from passing as new ones. A null out becomes a
    // null destination.
    if (out) out->assign(static_cast<size_t>(e - b), '\0');
    return files->fillWithCached(lock, c, Range(b, e), out ? out->data() : nullptr, metrics);
  }
  std::list<Range> uncached(long long b, long long e, bool countInflight) {
    auto lock = files->acquireExclusive();
    return files->calculateUncachedRanges(lock, Range(b, e), countInflight);
  }
  std::string invariants(int64_t size) {
    // Each check returns an empty string when it finds nothing wrong, so the joined text is empty
    // only if all three pass.
    auto lock = files->acquireExclusive();
    return QvoFileCacheManagerInspector::checkPartition(*files, lock, size) +
           QvoFileCacheManagerInspector::checkBlobs(*files, lock) + QvoCachedBlobManagerInspector::check(*blobs);
  }

  std::shared_ptr<Metrics> metrics = std::make_shared<Metrics>();
  // The source holds 1000 bytes although the file manager is told 100, so a range past 100 is
  // turned down by the manager and not for lack of data.
  std::shared_ptr<Source> prefetcher = source(1000);
  std::shared_ptr<QvoCachedBlobManager> blobs;
  // Members are destroyed in reverse order, so the file manager, declared last, goes before the
  // blob manager it uses.
  std::shared_ptr<QvoFileCacheManager> files;
};

TEST_F(FileCacheTest, EnclosingRangesAreWholeTableKeys) {
  EXPECT_EQ(entries(), (Entries{{Range(0, 100), N}}));
  // The result is whole table entries, not clipped to the request: asking for [10, 20) returns [0,
  // 100). Callers clip the pieces themselves.
  EXPECT_EQ(uncached(10, 20, true), (std::list<Range>{Range(0, 100)}));
  submit(10, 20);
  struct Case {
    Range asked;
    std::list<Range> keys;
  };
  // Ranges are half-open. [19, 21) covers byte 19 in [10, 20) and byte 20 in [20, 100), so it gets
  // both entries, while an empty range gets an entry only when it lies strictly inside one.
  const Case cases[] = {
      {Range(5, 15), {Range(0, 10), Range(10, 20)}},
      {Range(0, 100), {Range(0, 10), Range(10, 20), Range(20, 100)}},
      {Range(10, 10), {}},              // empty, on a boundary
      {Range(12, 12), {Range(10, 20)}},  // empty, inside an entry
      {Range(19, 21), {Range(10, 20), Range(20, 100)}},
      {Range(99, 100), {Range(20, 100)}},
      {Range(100, 120), {}},  // past the end of the file
  };
  auto lock = files->acquireExclusive();
  for (const auto& c : cases) {
    std::ostringstream name;
    name << c.asked;
    SCOPED_TRACE(name.str());
    EXPECT_EQ(files->getClosestEnclosingRanges(lock, c.asked), c.keys);
  }
}

// Stream ids come from callers: two streams given the same id, on different files, keep their own
// blobs, and the close of one drops only its own.
TEST_F(FileCacheTest, StreamsGivenTheSameIdKeepTheirOwnBlobs) {
  auto other = std::make_shared<QvoFileCacheManager>(blobs, text("s1"), text("g"), 100, metrics);
  auto mine = std::make_shared<RangeOnlyTask>(0, 100);
  auto theirs = std::make_shared<RangeOnlyTask>(0, 100);
  {
    auto lock = files->acquireExclusive();
    files->insertPrefetchTask(lock, Range(0, 100), mine);
  }
  {
    auto lock = other->acquireExclusive();
    other->insertPrefetchTask(lock, Range(0, 100), theirs);
  }
  auto a = QvoCachedBlobManagerInspector::find(*blobs, files->locatorOf(Range(0, 100)));
  auto b = QvoCachedBlobManagerInspector::find(*blobs, other->locatorOf(Range(0, 100)));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->getTask(), mine);
  EXPECT_EQ(b->getTask(), theirs);
  // Destroying this manager is the close; it must unregister only the blob under its own locator.
  other.reset();
  a = QvoCachedBlobManagerInspector::find(*blobs, files->locatorOf(Range(0, 100)));
  ASSERT_NE(a, nullptr) << "the other stream's close dropped this stream's blob";
  EXPECT_EQ(a->getTask(), mine);
  EXPECT_EQ(invariants(100), "");
}

TEST_F(FileCacheTest, InsertingReplacesWhatItOverlaps) {
  submit(10, 20);
  EXPECT_EQ(entries(), (Entries{{Range(0, 10), N}, {Range(10, 20), R}, {Range(20, 100), N}}));
  EXPECT_NE(blobs->getBlob(locator(10, 20)), nullptr);
  // The overlap is only [15, 20), yet the whole blob [10, 20) goes. Its remainder [10, 15) becomes
  // an empty entry, and [20, 100) is cut to [30, 100). Just the new blob is left, 30 - 15 = 15
  // bytes.
  submit(15, 30);
  EXPECT_EQ(entries(), (Entries{{Range(0, 10), N}, {Range(10, 15), N}, {Range(15, 30), R}, {Range(30, 100), N}}));
  EXPECT_EQ(blobs->getBlob(locator(10, 20)), nullptr);  // dropped, also its part outside [15, 30)
  EXPECT_EQ(blobs->getTotalManagedSize(), 15);
  submit(0, 100);
  EXPECT_EQ(entries(), (Entries{{Range(0, 100), R}}));
  EXPECT_EQ(blobs->getTotalManagedSize(), 100);
  EXPECT_EQ(invariants(100), "");
  EXPECT_EQ(files->getFileSize(), 100);
}

TEST_F(FileCacheTest, DownloadsInFlightCountAsCachedOnlyWhenAsked) {
  submit(10, 20);
  EXPECT_EQ(uncached(0, 30, false), (std::list<Range>{Range(0, 10), Range(10, 20), Range(20, 100)}));
  EXPECT_EQ(uncached(0, 30, true), (std::list<Range>{Range(0, 10), Range(20, 100)}));
  prefetcher->completeTasks();
  EXPECT_EQ(uncached(0, 30, false), (std::list<Range>{Range(0, 10), Range(20, 100)}));
  // A downgraded entry is looked up through the blob manager.
  std::string out;
  EXPECT_EQ(fill(10, 20, &out), QvoFileCacheManager::HIT);
  EXPECT_EQ(entries()[1], std::make_pair(Range(10, 20), D));
  EXPECT_EQ(uncached(10, 20, false), std::list<Range>{});
  // The blob is removed behind the table's back. The entry still says D, so only the lookup in the
  // blob manager shows that the range has to be fetched again.
  blobs->unregisterBlob(locator(10, 20));
  EXPECT_EQ(uncached(10, 20, false), (std::list<Range>{Range(10, 20)}));
}

TEST_F(FileCacheTest, HitCopiesEveryPieceAndRecordsTheReads) {
  submitDone(0, 10);
  submitDone(10, 20);
  std::string out;
  // The request crosses both blobs: 5 bytes come from the end of [0, 10) and 5 from the start of
  // [10, 20), and each blob records its own share.
  EXPECT_EQ(fill(5, 15, &out), QvoFileCacheManager::HIT);
  EXPECT_EQ(out, fileBytes(5, 10));
  EXPECT_EQ(blobs->getBlob(locator(0, 10))->getAccessedBytes(), 5);
  EXPECT_EQ(blobs->getBlob(locator(10, 20))->getAccessedBytes(), 5);

  // Without a destination nothing is copied, but the reads are still recorded.
  EXPECT_EQ(fill(12, 14, nullptr), QvoFileCacheManager::HIT);
  EXPECT_EQ(blobs->getBlob(locator(10, 20))->getAccessedBytes(), 7);
  // Reading the rest makes the blob fully read: it moves to its second chance.
  EXPECT_EQ(fill(0, 10, &out), QvoFileCacheManager::HIT);
  EXPECT_EQ(out, fileBytes(0, 10));
  EXPECT_EQ(QvoCachedBlobManagerInspector::whereIs(*blobs, locator(0, 10)), "second-chance");
  EXPECT_EQ(entries()[0], std::make_pair(Range(0, 10), D));
  EXPECT_EQ(fill(2, 4, &out), QvoFileCacheManager::HIT);  // still served from the second chance
  EXPECT_EQ(out, fileBytes(2, 2));
  EXPECT_EQ(invariants(100), "");
}

TEST_F(FileCacheTest, FillWaitsForDownloadsInFlight) {
  auto task = submit(20, 40);
  EXPECT_FALSE(task->isReady());  // held until someone waits for it
  std::string out;
  // Waiting lets the held download run. The wanted bytes sit at offset 5 of the blob, since 25 -
  // 20 = 5.
  EXPECT_EQ(fill(25, 35, &out), QvoFileCacheManager::HIT);
  EXPECT_TRUE(task->isReady());
  EXPECT_EQ(out, fileBytes(25, 10));
}

TEST_F(FileCacheTest, MissAnswersBeforeWaitingForAnything) {
  auto first = submit(0, 10);
  auto second = submit(10, 20);
  std::string out;
  // The whole span is checked before any wait. [20, 100) is empty, so the answer is MISS at once
  // even though [0, 10) and [10, 20) are on their way.
  EXPECT_EQ(fill(5, 25, &out), QvoFileCacheManager::MISS);  // [20, 100) holds nothing
  EXPECT_FALSE(first->isReady());  // waiting for a held task would have started it
  EXPECT_FALSE(second->isReady());
  EXPECT_EQ(fill(95, 105, &out), QvoFileCacheManager::MISS);  // past the end of the file
  EXPECT_EQ(entries(), (Entries{{Range(0, 10), R}, {Range(10, 20), R}, {Range(20, 100), N}}));
}

// Each way a fill can fail leaves the offending entry empty, so the next fill sees a miss.
TEST_F(FileCacheTest, FailedFillsResetTheirEntry) {
  std::string out;
  // The blob manager dropped the blob: evicted.
  submitDone(0, 10);
  // 2 MiB is more than the 1 MiB capacity, so making room drops the blob. The table is not told:
  // the entry stays R, which is why the fill reports EVICTED and not MISS.
  blobs->ensureSpaceFor(text("other"), 1 << 21);
  auto c = ctx();
  EXPECT_EQ(fill(0, 10, &out, c), QvoFileCacheManager::EVICTED);
  EXPECT_TRUE(c->isOk());
  EXPECT_EQ(entries()[0], std::make_pair(Range(0, 10), N));
  EXPECT_EQ(fill(0, 10, &out), QvoFileCacheManager::MISS);

  // A downgraded entry whose blob is gone: miss.
  submitDone(10, 20);
  EXPECT_EQ(fill(10, 20, &out), QvoFileCacheManager::HIT);
  EXPECT_EQ(entries()[1], std::make_pair(Range(10, 20), D));
  blobs->unregisterBlob(locator(10, 20));
  EXPECT_EQ(fill(10, 20, &out), QvoFileCacheManager::MISS);
  EXPECT_EQ(entries()[1], std::make_pair(Range(10, 20), N));

  // The download failed: retry, its status in the context, the blob unregistered.
  prefetcher->setFault(
      [](Source::Kind kind, int64_t offset, int64_t) { return kind == Source::Kind::TASK && offset == 20; });
  // Only a download task starting at offset 20 fails, so the other submissions in this test are
  // unaffected.
  submit(20, 30);
  EXPECT_EQ(fill(20, 30, &out, c = ctx()), QvoFileCacheManager::RETRY);
  EXPECT_EQ(c->getErrCode(), 2000);
  EXPECT_EQ(blobs->getBlob(locator(20, 30)), nullptr);
  EXPECT_EQ(fill(20, 30, &out), QvoFileCacheManager::MISS);

  // The buffer lost its page to the pool: evicted, the pool's status cleared.
  auto task = submitDone(30, 40);
  // The page is released directly in the process-wide pool. The task and its blob still exist at
  // that point, so the fill has to notice the loss when it reads the buffer.
  auto pool = QvoStoreCore::getInstance().getIOBufferService();
  pool->updateState(ctx(), task->getBuffer(ctx(), nullptr), QvoPage::RELEASED, nullptr);
  EXPECT_EQ(fill(30, 40, &out, c = ctx()), QvoFileCacheManager::EVICTED);
  EXPECT_TRUE(c->isOk());
  EXPECT_EQ(blobs->getBlob(locator(30, 40)), nullptr);
  EXPECT_EQ(fill(30, 40, &out), QvoFileCacheManager::MISS);
  EXPECT_EQ(invariants(100), "");
}

TEST_F(FileCacheTest, SubmissionsCountOrReportTheirFailure) {
  using T = QvoMetricsType;
  auto lock = files->acquireExclusive();
  auto c = ctx();
  // Empty ranges do nothing.
  files->submitAsyncPrefetch(lock, c, prefetcher, Range(5, 5), metrics);
  EXPECT_EQ(files->performSyncPrefetch(lock, c, prefetcher, Range(5, 5), metrics), nullptr);
  EXPECT_TRUE(c->isOk());
  EXPECT_TRUE(prefetcher->requests().empty());

  // A range outside the file is refused before any download.
  files->submitAsyncPrefetch(lock, c, prefetcher, Range(90, 110), metrics);
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_TRUE(prefetcher->requests().empty());

  // The back end refuses; a synchronous fetch fails: the table stays as it was.
  prefetcher->setRefuseTasks(true);
  files->submitAsyncPrefetch(lock, c = ctx(), prefetcher, Range(0, 10), metrics);
  EXPECT_EQ(c->getErrCode(), 1000);
  // The fault matches every kind of request, so the synchronous fetch fails too, with 2000 and a
  // null task.
  prefetcher->setFault([](Source::Kind, int64_t, int64_t) { return true; });
  EXPECT_EQ(files->performSyncPrefetch(lock, c = ctx(), prefetcher, Range(0, 10), metrics), nullptr);
  EXPECT_EQ(c->getErrCode(), 2000);
  EXPECT_EQ(QvoFileCacheManagerInspector::entries(*files, lock), (Entries{{Range(0, 100), N}}));
  EXPECT_EQ(counted(*metrics, T::STATIC, "tarvosdk_prefetch_async_fetch_count"), 0);
  EXPECT_EQ(counted(*metrics, T::STATIC, "tarvosdk_prefetch_sync_fetch_count"), 0);

  // No pool memory at once for a background download: 1004, nothing waits.
  auto limits = QvoStoreCore::getInstance().getMemoryPoolService();
  int64_t poolSize = limits->getPoolSizeMaxBytes();
  // The pool limit belongs to the process-wide core. It is put back right after the call, before
  // the checks, since later downloads need the memory.
  limits->setPoolSizeMaxBytes(0);
  prefetcher->setRefuseTasks(false);
  files->submitAsyncPrefetch(lock, c = ctx(), prefetcher, Range(0, 10), metrics);
  limits->setPoolSizeMaxBytes(poolSize);
  EXPECT_EQ(c->getErrCode(), 1004);
  EXPECT_TRUE(prefetcher->requests(Source::Kind::TASK).empty());

  // A synchronous download is ready at once, registered and counted.
  prefetcher->setFault(nullptr);
  auto sync = files->performSyncPrefetch(lock, c = ctx(), prefetcher, Range(40, 60), metrics);
  ASSERT_NE(sync, nullptr);
  EXPECT_TRUE(sync->isReady());
  EXPECT_EQ(*sync->getBuffer()->getPageData(ctx()), fileBytes(40, 20));
  EXPECT_EQ(QvoFileCacheManagerInspector::entries(*files, lock),
            (Entries{{Range(0, 40), N}, {Range(40, 60), R}, {Range(60, 100), N}}));
  files->submitAsyncPrefetch(lock, c = ctx(), prefetcher, Range(60, 90), metrics);
  EXPECT_TRUE(c->isOk());
  // Only the two successful calls count: one synchronous fetch of 60 - 40 = 20 bytes and one
  // background fetch of 90 - 60 = 30. Each is reported twice, as a static metric and as a dynamic
  // one under a separate stream name.
  EXPECT_EQ(counted(*metrics, T::STATIC, "tarvosdk_prefetch_sync_fetch_count"), 1);
  EXPECT_EQ(counted(*metrics, T::STATIC, "tarvosdk_prefetch_sync_fetch_bytes"), 20);
  EXPECT_EQ(counted(*metrics, T::DYNAMIC, "tarvosdk_stream_prefetch_sync_fetch_count"), 1);
  EXPECT_EQ(counted(*metrics, T::DYNAMIC, "tarvosdk_stream_prefetch_sync_fetch_bytes"), 20);
  EXPECT_EQ(counted(*metrics, T::STATIC, "tarvosdk_prefetch_async_fetch_count"), 1);
  EXPECT_EQ(counted(*metrics, T::STATIC, "tarvosdk_prefetch_async_fetch_bytes"), 30);
  EXPECT_EQ(counted(*metrics, T::DYNAMIC, "tarvosdk_stream_prefetch_async_fetch_count"), 1);
  EXPECT_EQ(counted(*metrics, T::DYNAMIC, "tarvosdk_stream_prefetch_async_fetch_bytes"), 30);
}

TEST_F(FileCacheTest, ClearingAndDestructionDropEveryBlob) {
  submitDone(0, 10);
  auto running = submit(10, 20);
  {
    auto lock = files->acquireExclusive();
    files->clearAll(lock);
    EXPECT_EQ(QvoFileCacheManagerInspector::entries(*files, lock), (Entries{{Range(0, 100), N}}));
  }
  EXPECT_EQ(blobs->getTotalManagedSize(), 0);
  EXPECT_FALSE(running->isAborted());  // clearing aborts nothing

  auto finished = submitDone(0, 10);
  auto pending = submit(50, 70);
  EXPECT_EQ(blobs->getTotalManagedSize(), 30);
  // Destruction, unlike clearAll(), aborts downloads that have not finished; the finished one is
  // left alone.
  files.reset();
  EXPECT_TRUE(pending->isAborted());
  EXPECT_FALSE(finished->isAborted());
  EXPECT_EQ(blobs->getTotalManagedSize(), 0);
  EXPECT_EQ(QvoCachedBlobManagerInspector::check(*blobs), "");
}

// Random submissions, fills and clears on one stream: the table keeps partitioning the file, its
// blobs are the blob manager's, and every hit holds the file's bytes.
TEST_F(FileCacheTest, RandomOperationsKeepTheTableAndTheBytes) {
  for (uint32_t seed : {11u, 12u, 13u, 14u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // This new source is not told to hold its tasks, so downloads run on its workers while the
    // steps go on.
    prefetcher = source(1000);
    // Worker threads may call the fault function at the same time, so the counter is atomic.
    // Shared ownership keeps it alive as long as the lambda.
    auto submitted = std::make_shared<std::atomic<int>>(0);
    prefetcher->setFault([submitted](Source::Kind kind, int64_t, int64_t) {
      return kind == Source::Kind::TASK && ++*submitted % 7 == 0;  // every 7th download fails
    });
    // A capacity of 400 bytes for a 1000-byte file forces evictions, so fills also meet blobs that
    // are gone.
    make(1000, 400);
    int hits = 0;
    for (int step = 0; step < 1500; ++step) {
      long long b = static_cast<long long>(rng() % 1000);
      // e stays above b and within the file: a range has 1 to 150 bytes, and b = 999 gives e =
      // 1000 for any draw.
      long long e = std::min<long long>(1000, b + 1 + static_cast<long long>(rng() % 150));
      auto c = ctx();
      auto lock = files->acquireExclusive();
      switch (rng() % 5) {
        case 0:
          files->submitAsyncPrefetch(lock, c, prefetcher, Range(b, e), metrics);
          break;
        case 1:
          files->performSyncPrefetch(lock, c, prefetcher, Range(b, e), metrics);
          break;
        case 2:
        case 3: {
          std::string out(static_cast<size_t>(e - b), '\0');
          if (files->fillWithCached(lock, c, Range(b, e), out.data(), metrics) == QvoFileCacheManager::HIT) {
            ++hits;
            ASSERT_EQ(out, fileBytes(b, e - b)) << "step " << step;
          }
          break;
        }
        default:
          if (rng() % 20 == 0) files->clearAll(lock);
          break;
      }
      ASSERT_EQ(QvoFileCacheManagerInspector::checkPartition(*files, lock, 1000), "") << "step " << step;
      ASSERT_EQ(QvoFileCacheManagerInspector::checkBlobs(*files, lock), "") << "step " << step;
      ASSERT_EQ(QvoCachedBlobManagerInspector::check(*blobs), "") << "step " << step;
    }
    EXPECT_GT(hits, 0);
    files.reset();
    EXPECT_EQ(blobs->getTotalManagedSize(), 0);
  }
}

// Several streams on their own threads share one small blob manager, so each one's downloads
// discard the others' blobs; the accounting holds throughout and every hit is the file's bytes.
TEST(FileCacheConcurrencyTest, StreamsSharingTheBlobManagerKeepTheAccounting) {
  auto clock = std::make_shared<ManualBlobClock>();
  // The six files hold 2000 to 2500 bytes, 13500 together, against a capacity of 3000, so the
  // streams keep pushing out each other's blobs.
  auto blobs = std::make_shared<QvoCachedBlobManager>(3000, std::chrono::seconds(5), true, 300, clock);
  std::atomic<bool> done{false};
  std::atomic<int> violations{0};
  std::string firstProblem;
  std::thread checker([&] {
    while (!done) {
      auto problems = QvoCachedBlobManagerInspector::check(*blobs);
      // violations++ yields the old count, so only the first problem is kept. The string needs no
      // lock: this thread alone writes it, and it is read after join().
      if (!problems.empty() && violations++ == 0) firstProblem = problems;
      clock->advance(std::chrono::milliseconds(100));
    }
  });
  std::atomic<int> wrongBytes{0};
  std::atomic<int> badTables{0};
  std::atomic<int> hits{0};
  std::vector<std::thread> streams;
  for (uint32_t t = 0; t < 6; ++t) {
    streams.emplace_back([&, t] {
      std::mt19937 rng(200 + t);
      const long long size = 2000 + t * 100;
      auto prefetcher = source(size);
      auto submitted = std::make_shared<std::atomic<int>>(0);
      prefetcher->setFault([submitted](Source::Kind kind, int64_t, int64_t) {
        return kind == Source::Kind::TASK && ++*submitted % 11 == 0;
      });
      auto metrics = std::make_shared<Metrics>();
      auto files = std::make_shared<QvoFileCacheManager>(blobs, text("stream" + std::to_string(t)), text("f"), size,
                                                         metrics);
      for (int step = 0; step < 1500; ++step) {
        long long b = static_cast<long long>(rng() % static_cast<uint32_t>(size));
        long long e = std::min<long long>(size, b + 1 + static_cast<long long>(rng() % 400));
        auto c = ctx();
        auto lock = files->acquireExclusive();
        if (rng() % 2 == 0) {
          // Download the missing parts of the read, aligned to 100 bytes.
          Range aligned(b / 100 * 100, std::min<long long>(size, (e + 99) / 100 * 100));
          for (const auto& key : files->calculateUncachedRanges(lock, aligned, true)) {
            // Entries come back whole, so they are clipped. With b = 250 and e = 430 in an empty
            // 2000-byte table, aligned is [200, 500), the entry is [0, 2000) and the piece is
            // [200, 500).
            Range piece(std::max(key.begin, aligned.begin), std::min(key.end, aligned.end));
            blobs->ensureSpaceFor(text("stream" + std::to_string(t)), piece.length());
            files->submitAsyncPrefetch(lock, c, prefetcher, piece, metrics);
            // Clears a failed submission's status, so it does not reach the next piece or the fill
            // below.
            c->clear();
          }
        }
        std::string out(static_cast<size_t>(e - b), '\0');
        if (files->fillWithCached(lock, c, Range(b, e), out.data(), metrics) == QvoFileCacheManager::HIT) {
          ++hits;
          if (out != fileBytes(b, e - b)) ++wrongBytes;
        }
        if (!QvoFileCacheManagerInspector::checkPartition(*files, lock, size).empty()) ++badTables;
      }
    });
  }
  for (auto& th : streams) th.join();  // each stream's manager is gone with its thread
  // Set after the streams are joined, so the checker also watches the file managers being
  // destroyed.
  done = true;
  checker.join();
  EXPECT_EQ(violations.load(), 0) << firstProblem;
  EXPECT_EQ(wrongBytes.load(), 0);
  EXPECT_EQ(badTables.load(), 0);
  EXPECT_GT(hits.load(), 0);
  EXPECT_EQ(blobs->getTotalManagedSize(), 0);
  EXPECT_EQ(QvoCachedBlobManagerInspector::check(*blobs), "");
}

}  // namespace
