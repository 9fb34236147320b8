// Write-back of the cache client reader over scripted reads of a local backend file, with a
// recording on-read writer: the alignment rule, the part bitmask, a buffer that cannot be had
// without waiting, the runtime's flush budget, the pending limit, moves of the read position,
// what close hands to the asynchronous path, a failed flush turning write-back off, the
// buffer-hold hook; and the multi-consumer pool under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cacheread_fixture.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_mocker.h"
#include "common/qvcom_mc_thread_pool.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_store_core.h"
#include "readwrite/qvfsx_cache_client_reader.h"
#include "testing/log_capture.h"

namespace cacheread_test {
namespace {

// Reads a local backend file through QvfsxCacheClientReader and judges write-back by what a
// recording writer received. reader() makes the file, the reader and the expected `bytes`;
// readRange and readBlocklet then drive reads and compare with those bytes. A blocklet whose parts
// are all stored reaches the writer's `written()` from a flush thread, so tests poll for it, while
// one left incomplete or abandoned shows up in `async()` after close. Where two outcomes look
// alike from outside, counts of log lines tell them apart. The pool tests push items straight into
// a small recording pool.
class CacheReadWriteBackTest : public CacheReadTest {
 protected:
  // The buffer limit belongs to the process-wide QvoStoreCore, not to this fixture, so a test that
  // shrinks it would starve the tests that run after it. Resetting it here also covers a test that
  // leaves early through a fatal assertion.
  void TearDown() override {
    QvoStoreCore::getInstance().getMemoryPoolService()->setPoolSizeMaxBytes(QvoMemoryPoolService::kDefaultPoolSizeMaxBytes);
    CacheReadTest::TearDown();
  }

  // A reader of a file of `size` bytes (`bytes` are its contents) writing back to `writer`.
  std::shared_ptr<QvfsxCacheClientReader> reader(int64_t size, const std::shared_ptr<QvfsxOnReadCacheWriter>& writer,
                                                 int64_t partSize = 0, const std::string& name = "wb") {
    // The contents go into the member because readRange and blockletBytes compare against it. A
    // later reader() call replaces them, so checks on an earlier reader should be done before the
    // next one is made.
    bytes = fileBytes(size);
    const auto status = inode(name, size, backendFile(name, &bytes));
    auto r = std::make_shared<QvfsxCacheClientReader>(readContext(status));
    // A `partSize` of 0 means the chunk size, so one chunk-long read fills one part. A test that
    // wants another count passes its own size, such as B / 32 for 32 parts.
    r->init(status, true, static_cast<int32_t>(partSize > 0 ? partSize : chunkSize()), writer);
    return r;
  }

  // Reads the range of blocklet `index` and checks its bytes; the outcome's code.
  int32_t readRange(QvfsxCacheClientReader& r, int32_t index, int64_t offset, int64_t length, bool writeBack = true) {
    std::string buffer(static_cast<std::size_t>(length), '\0');
    auto ctx = std::make_shared<QvoHandleCtx>();
    r.read(ctx, index, static_cast<uint64_t>(offset), static_cast<uint64_t>(length), writeBack, buffer.data());
    // The bytes are compared only on success, so a test can provoke a failing read and look at the
    // returned code. The offset counts from the start of the blocklet: index 2 with offset 3C
    // stands for file position 2B + 3C. Since substr stops at the end of the file, a read claiming
    // more bytes than the file has would compare unequal.
    if (ctx->isOk()) {
      EXPECT_TRUE(buffer == bytes.substr(static_cast<std::size_t>(index * blockletSize() + offset), buffer.size()))
          << "the bytes read";
    }
    return ctx->getErrCode();
  }

  // Reads blocklet `index` whole, part by part.
  void readBlocklet(QvfsxCacheClientReader& r, int32_t index, int64_t size) {
    // The last step is cut to what is left, so a size of 3C + 1000 gives reads of C, C, C and 1000
    // bytes. A fatal assertion in here ends this helper, not the test that called it.
    for (int64_t off = 0; off < size; off += chunkSize()) {
      ASSERT_EQ(readRange(r, index, off, std::min(chunkSize(), size - off)), 0);
    }
  }

  // For the last blocklet substr stops at the end of the file, so a file of 2B + 3C + 1000 bytes
  // gives 3C + 1000 bytes for index 2, the length expected of its write.
  std::string blockletBytes(int32_t index) const {
    return bytes.substr(static_cast<std::size_t>(index * blockletSize()), static_cast<std::size_t>(blockletSize()));
  }

  std::string bytes;
};

TEST_F(CacheReadWriteBackTest, WholeBlockletsAreWrittenBackOnceWithTheLastOneShort) {
  const int64_t B = blockletSize(), C = chunkSize();
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  const int64_t size = 2 * B + 3 * C + 1000;
  auto r = reader(size, writer);
  qvo::testing::LogCapture log;
  // Parts out of order; one stored twice before the blocklet is whole.
  for (int64_t part : {0, 2, 2, 1, 3, 4, 5, 6, 7}) ASSERT_EQ(readRange(*r, 0, part * C, C), 0);
  // Part p sets bit 1 << p. The order 0, 2, 2, 1 therefore gives 1, 5, 5, 7, and parts 3 to 7
  // bring it to 255, which is all eight parts. The newline in the searched text matters: without
  // it "current bits 1" would also match the 15 logged after part 3.
  for (const char* bits : {"current bits 1\n", "current bits 5\n", "current bits 7\n", "current bits 255\n"}) {
    EXPECT_TRUE(log.contains(bits)) << bits;
  }
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "current bits 5\n"), 2u) << "a part stored again";
  readBlocklet(*r, 1, B);
  readBlocklet(*r, 2, 3 * C + 1000);
  readBlocklet(*r, 0, B);  // submitted: never again
  // The writes come from a flush thread, so a read that completes a blocklet may return before the
  // writer has seen it. The checks below index the records by blocklet, which relies on the writes
  // arriving in the order the blocklets were completed: 0, 1, 2.
  ASSERT_TRUE(cachecalls_test::eventually([&] { return writer->written().size() == 3; }));
  const auto written = writer->written();
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(written[i].id, "wb-" + std::to_string(i));
    EXPECT_EQ(written[i].offset, 0);
    EXPECT_TRUE(written[i].end);
    EXPECT_EQ(written[i].length, i < 2 ? B : 3 * C + 1000);
    EXPECT_TRUE(written[i].data == blockletBytes(i)) << "the blocklet's bytes";
  }
  r->close();
  EXPECT_TRUE(writer->async().empty()) << "submitted blocklets are not handed on";
  // Successful flushes leave write-back on; a failed one would turn this false.
  EXPECT_TRUE(r->isFlushLocal());
}

// One read per case cannot complete a blocklet, so all four end up in the list handed on at close.
// What separates an abandoned blocklet from one merely incomplete is the number of alignment
// messages.
TEST_F(CacheReadWriteBackTest, RangesOffPartBoundariesAbandonTheirBlocklet) {
  const int64_t B = blockletSize(), C = chunkSize();
  struct Case {
    const char* name;
    int32_t index;
    int64_t offset, length;
    bool abandoned;
  };
  const int64_t size = 2 * B + 3 * C + 1000;
  // A range must start on a part boundary and end on one, or at the end of the file. C - 1 bytes
  // from C stop one byte before a boundary in mid-file and fail the rule; 1000 bytes from 3C in
  // blocklet 2 end at 2B + 3C + 1000, exactly the file's size, and pass although they are short.
  const std::vector<Case> cases = {
      {"misaligned start", 0, 1000, 3 * C, true},
      {"short before the end of the file", 0, C, C - 1, true},
      {"short at the end of the file: a valid last part", 2, 3 * C, 1000, false},
      {"aligned and whole", 1, 2 * C, 2 * C, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto writer = std::make_shared<RecordingOnReadWriter>();
    auto r = reader(size, writer);
    qvo::testing::LogCapture log;
    ASSERT_EQ(readRange(*r, c.index, c.offset, c.length), 0) << "no write-back failure fails a read";
    EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "is not alligned to default buffer size"),
              c.abandoned ? 1u : 0u)
        << "the later chunks of the read find the blocklet abandoned";
    r->close();
    EXPECT_EQ(writer->async(), std::vector<int32_t>{c.index}) << "abandoned or incomplete: handed on at close";
  }
}

// 32 is the smallest count above the limit. Every read is exactly one part long and starts on a
// part boundary, so the alignment rule cannot be what abandons the blocklet. One message over 32
// reads shows that the later reads find it abandoned and do not judge it again.
TEST_F(CacheReadWriteBackTest, ABlockletOfMoreThan31PartsIsAbandoned) {
  const int64_t B = blockletSize();
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  auto r = reader(B, writer, B / 32);
  qvo::testing::LogCapture log;
  for (int64_t part = 0; part < 32; ++part) ASSERT_EQ(readRange(*r, 0, part * (B / 32), B / 32), 0);
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "needs more than 31 parts"), 1u);
  r->close();
  EXPECT_TRUE(writer->written().empty());
  EXPECT_EQ(writer->async(), std::vector<int32_t>{0});
}

TEST_F(CacheReadWriteBackTest, NoBufferWithoutWaitingAbandonsTheBlocklet) {
  const int64_t C = chunkSize();
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  auto r = reader(blockletSize(), writer);
  auto pool = QvoStoreCore::getInstance().getMemoryPoolService();
  // Buffers may already be in use, so the limit is set relative to the current consumption.
  // Buffers get a share of the pool, hence the division by the ratio: at a ratio of 0.5, room for
  // 10 MB of buffers needs a 20 MB pool. With space for two and a half parts, parts 0 and 1 fit,
  // part 2 is refused and abandons the blocklet, and part 3 adds no second message. The reads
  // themselves still succeed.
  const int64_t inUse = QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes();
  // Room for two parts beside what the process holds.
  pool->setPoolSizeMaxBytes(static_cast<int64_t>(static_cast<double>(inUse + 2 * C + C / 2) /
                                                 pool->getMemoryBufferSizeMaxRatio()));
  qvo::testing::LogCapture log;
  for (int64_t part = 0; part < 4; ++part) ASSERT_EQ(readRange(*r, 0, part * C, C), 0);
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Failed to allocate new buffer for writing cache, abandon"), 1u);
  r->close();
  EXPECT_EQ(writer->async(), std::vector<int32_t>{0});
  EXPECT_TRUE(writer->written().empty());
}

TEST_F(CacheReadWriteBackTest, ARangeLandingInAnIOBufferIsKeptThereNotCopied) {
  const int64_t B = blockletSize(), C = chunkSize();
  // The reader may keep the caller's buffer only if the destination really lies in the page of the
  // owner passed along. The middle value passes an owner but reads into unrelated memory, so an
  // implementation that merely looked for a non-null owner would fail there.
  enum class Into { kOwnersPage, kElsewhereWithAnOwner, kCallerMemory };
  struct Case {
    const char* name;
    Into into;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"the owner's page holds the range: kept, no part buffer taken", Into::kOwnersPage, true},
      {"an owner whose page does not hold the range: copied", Into::kElsewhereWithAnOwner, false},
      {"no owner: copied", Into::kCallerMemory, false},
  };
  const auto service = QvoStoreCore::getInstance().getIOBufferService();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto writer = std::make_shared<RecordingOnReadWriter>();
    auto r = reader(B, writer);
    // One buffer per part, as read-ahead pieces are.
    std::vector<std::shared_ptr<QvoIOBuffer>> owners;
    // Weak references let the test see when the last holder lets a buffer go without being a
    // holder itself.
    std::vector<std::weak_ptr<QvoIOBuffer>> watched;
    for (int64_t off = 0; off < B; off += C) {
      auto ctx = std::make_shared<QvoHandleCtx>();
      owners.push_back(service->acquire(ctx, C, nullptr));
      ASSERT_TRUE(owners.back()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      watched.push_back(owners.back());
    }
    // Taken after the owners are acquired, so any growth from here on is part buffers the reader
    // took for itself.
    const int64_t consumed = service->getTotalConsumedBytes();
    // The same string receives every part in the two copying cases, so each read overwrites the
    // one before. The blocklet can match at the end only if each part was copied out before the
    // next read.
    std::string elsewhere(static_cast<std::size_t>(C), '\0');
    for (std::size_t i = 0; i < owners.size(); ++i) {
      // The check sits before the last read because that read completes the blocklet, after which
      // a flush thread may free the buffers at any moment. With eight parts, seven are stored by
      // now: the copying cases hold 7C, the keeping case nothing extra.
      if (i + 1 == owners.size()) {
        EXPECT_EQ(service->getTotalConsumedBytes() - consumed, c.kept ? 0 : static_cast<int64_t>(i) * C)
            << "part buffers held before the blocklet is whole";
      }
      auto ctx = std::make_shared<QvoHandleCtx>();
      char* into = c.into == Into::kOwnersPage ? owners[i]->getPageData(ctx)->data() : elsewhere.data();
      const auto owner = c.into == Into::kCallerMemory ? nullptr : owners[i];
      r->read(ctx, 0, i * static_cast<uint64_t>(C), static_cast<uint64_t>(C), true, into, owner);
      ASSERT_TRUE(ctx->isOk());
      ASSERT_TRUE(std::string(into, static_cast<std::size_t>(C)) == bytes.substr(i * C, static_cast<std::size_t>(C)));
    }
    // The test gives up its own references, so from here the pages live only through what the
    // write-back holds. If it failed to keep the owners, the bytes compared below would no longer
    // be backed by them.
    owners.clear();
    ASSERT_TRUE(cachecalls_test::eventually([&] { return writer->written().size() == 1; }));
    EXPECT_TRUE(writer->written()[0].data == blockletBytes(0)) << "the blocklet's bytes";
    // The writer records the blocklet before the flush has let go of its pieces, so their release
    // is polled for as well.
    EXPECT_TRUE(cachecalls_test::eventually([&] {
      return std::all_of(watched.begin(), watched.end(), [](const auto& w) { return w.expired(); });
    })) << "the pieces are let go once the blocklet is flushed";
    r->close();
    EXPECT_TRUE(writer->async().empty());
  }
}

TEST_F(CacheReadWriteBackTest, BeyondTheFlushBudgetPartsAreDroppedAndTheBlockletStaysUntouched) {
  const int64_t B = blockletSize(), C = chunkSize();
  // The budget is a counter shared by the readers of this runtime, so its starting value is saved
  // and put back. A reader takes one slot when its first part is to be stored and keeps it until
  // close.
  auto& budget = runtime->getUploadConcurrency();
  const int64_t start = budget.load();
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  auto r = reader(B, writer);
  budget.store(-1);
  qvo::testing::LogCapture log;
  // The range covers two parts, and each tries for a slot and is refused, hence two messages. A
  // refusal differs from abandonment: nothing is marked, so the same blocklet can still be
  // gathered from its beginning later.
  ASSERT_EQ(readRange(*r, 0, 0, 2 * C), 0);
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Failed to init flush local thread for thread number exceeds"),
            2u);
  EXPECT_EQ(budget.load(), -1) << "the slot taken is given back";
  // One slot is now free. The first part stored takes it, bringing the budget to 0, and the
  // remaining parts of the blocklet use the slot already held instead of taking more.
  budget.store(1);
  readBlocklet(*r, 0, B);
  ASSERT_TRUE(cachecalls_test::eventually([&] { return writer->written().size() == 1; }))
      << "the untouched blocklet is written back once a slot is free";
  EXPECT_EQ(budget.load(), 0);
  r->close();
  EXPECT_EQ(budget.load(), 1) << "close gives the slot back";
  EXPECT_TRUE(writer->async().empty());
  budget.store(start);

  // A reader whose write-back never reached the pool returns nothing at close.
  auto idle = reader(B, writer, 0, "idle");
  // A read without write-back takes no slot. Were close to give one back regardless, the budget
  // would rise above `start` and later readers would exceed the real limit.
  ASSERT_EQ(readRange(*idle, 0, 0, C, false), 0);
  idle->close();
  EXPECT_EQ(budget.load(), start);
}

// A writer whose write waits for the test to open a gate.
class GatedOnReadWriter : public RecordingOnReadWriter {
 public:
  // The arrival is counted and announced before the wait, so a test can know that a flush thread
  // is inside. Waiting releases the mutex, and the lock is dropped before the base class records
  // the write. Once open, the gate stays open and later writes pass straight through.
  int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) override {
    {
      std::unique_lock<std::mutex> lock(_mu);
      ++_entered;
      _cv.notify_all();
      _cv.wait(lock, [this] { return _open; });
    }
    return RecordingOnReadWriter::write(request);
  }
  void waitEntered(int n) {
    std::unique_lock<std::mutex> lock(_mu);
    _cv.wait(lock, [&] { return _entered >= n; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(_mu);
    _open = true;
    _cv.notify_all();
  }

 private:
  std::mutex _mu;
  std::condition_variable _cv;
  int _entered = 0;
  bool _open = false;
};

TEST_F(CacheReadWriteBackTest, ExactlyAtThePendingLimitABlockletIsStillSubmitted) {
  // A runtime whose limit of pending flushes is 1.
  store = cachefs::CacheFsCluster().store(
      {{QvfsxLocalDataDirs::kSettingKey, cluster.dataDir(0)}, {"vozedevo.stream.maxPendingBlocks", "1"}}, "alice",
      false);
  // The new store has its own internal system, so the fixture's pointer has to follow it;
  // otherwise it would still refer to the runtime with the old limit.
  runtime = store->getInternalSystem();
  const int64_t B = blockletSize();
  const auto writer = std::make_shared<GatedOnReadWriter>();
  auto r = reader(4 * B, writer);
  readBlocklet(*r, 0, B);
  // Without this wait blocklet 0 might still be queued when blocklet 1 is checked. Every queue
  // length below would then be one higher, and blocklet 2 would be abandoned instead of 3.
  writer->waitEntered(1);  // the flush thread holds blocklet 0: the queue is empty
  qvo::testing::LogCapture log;
  readBlocklet(*r, 1, B);  // queue 0 -> submitted
  readBlocklet(*r, 2, B);  // queue 1, the limit -> submitted
  readBlocklet(*r, 3, B);  // queue 2 -> abandoned
  // A blocklet is given up when the queue is longer than the limit, not when it equals it. With a
  // limit of 1, lengths 0 and 1 pass and 2 does not.
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Too many pending flush blocklets, will not flush this task"),
            1u);
  writer->open();
  ASSERT_TRUE(cachecalls_test::eventually([&] { return writer->written().size() == 3; }));
  r->close();
  std::vector<std::string> ids;
  for (const auto& w : writer->written()) ids.push_back(w.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"wb-0", "wb-1", "wb-2"}));
  EXPECT_EQ(writer->async(), std::vector<int32_t>{3});
}

TEST_F(CacheReadWriteBackTest, PositionMovesAndReadsWithoutWriteBackAbandonPendingBlocklets) {
  const int64_t B = blockletSize(), C = chunkSize();
  {
    SCOPED_TRACE("a move past blocklet 0 abandons it; blocklet 1 stays pending");
    const auto writer = std::make_shared<RecordingOnReadWriter>();
    auto r = reader(3 * B, writer);
    ASSERT_EQ(readRange(*r, 0, 0, C), 0);
    ASSERT_EQ(readRange(*r, 1, 0, C), 0);
    ASSERT_EQ(readRange(*r, 2, 0, C), 0);
    // Blocklet 0 ends at B, before the new position B + 5, so it is given up. Blocklet 1 contains
    // the position and blocklet 2 lies after it, so both stay pending.
    r->clearPendingFlushBlocklets(B + 5);
    ASSERT_EQ(readRange(*r, 0, C, C), 0);  // abandoned: not gathered again
    r->close();
    auto async = writer->async();
    ASSERT_EQ(async.size(), 3u);
    // The two pending blocklets may come in either order, so just those two are sorted. The third
    // place is left alone because it shows that the abandoned one follows them.
    std::sort(async.begin(), async.begin() + 2);
    EXPECT_EQ(async, (std::vector<int32_t>{1, 2, 0})) << "pending ones first, then the abandoned";
  }
  {
    SCOPED_TRACE("a read without write-back abandons every pending blocklet");
    const auto writer = std::make_shared<RecordingOnReadWriter>();
    auto r = reader(3 * B, writer);
    ASSERT_EQ(readRange(*r, 0, 0, C), 0);
    ASSERT_EQ(readRange(*r, 1, 0, C), 0);
    // Blocklet 2 is read without write-back and is therefore never gathered, which is why it is
    // missing from the list at close. The read after it tries blocklet 0 again and must not add a
    // second entry.
    ASSERT_EQ(readRange(*r, 2, 0, C, false), 0);
    ASSERT_EQ(readRange(*r, 0, C, C), 0);
    r->close();
    auto async = writer->async();
    std::sort(async.begin(), async.end());
    EXPECT_EQ(async, (std::vector<int32_t>{0, 1}));
  }
  {
    SCOPED_TRACE("a failed backend read leaves pending blocklets as they are");
    const auto writer = std::make_shared<RecordingOnReadWriter>();
    auto r = reader(B, writer);
    ASSERT_EQ(readRange(*r, 0, 0, C), 0);
    // The file is B bytes long, so 100 bytes from B - 10 reach 90 past its end and the read fails.
    EXPECT_NE(readRange(*r, 0, B - 10, 100), 0) << "past the end of the file";
    r->close();
    EXPECT_EQ(writer->async(), std::vector<int32_t>{0});
  }
}

TEST_F(CacheReadWriteBackTest, AFailedFlushTurnsWriteBackOffForTheReader) {
  const int64_t B = blockletSize(), C = chunkSize();
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  writer->writeResult = -1;
  auto r = reader(3 * B, writer);
  qvo::testing::LogCapture log;
  readBlocklet(*r, 0, B);
  // The switch is thrown on the flush thread once the writer has returned -1. Reading on before it
  // is seen could let blocklet 1 be gathered while write-back was still on.
  ASSERT_TRUE(cachecalls_test::eventually([&] { return !r->isFlushLocal(); }));
  EXPECT_TRUE(log.contains("Failed to flush local replica for wb-0"));
  ASSERT_EQ(readRange(*r, 1, 0, C), 0) << "the read itself succeeds";
  ASSERT_EQ(readRange(*r, 2, 0, C), 0);
  r->close();
  EXPECT_EQ(writer->written().size(), 1u);
  // This differs from abandonment, where the blocklets are still handed on at close. Blocklets 1
  // and 2 were read after the failure, yet neither is written nor handed on.
  EXPECT_TRUE(writer->async().empty()) << "nothing is handed on after a failed flush";
}

TEST_F(CacheReadWriteBackTest, AHeldBufferListIsReleasedBeforeAPartIsTaken) {
  auto held = std::make_shared<QvfsxClientMocker::BufferList>();
  auto ctx = std::make_shared<QvoHandleCtx>();
  held->push_back(QvoStoreCore::getInstance().getIOBufferService()->acquire(ctx, 4096, nullptr));
  std::weak_ptr<QvoIOBuffer> watch = held->front();
  QvfsxClientMocker::setMemoryBufferFullMock(held);
  // Dropping the local pointer leaves the mock as the list's holder, so `watch` expires exactly
  // when the mock lets the list go. The first part to be stored, read below, triggers that.
  held.reset();
  EXPECT_TRUE(QvfsxClientMocker::isMemoryBufferFullMock());
  EXPECT_FALSE(watch.expired());
  const auto writer = std::make_shared<RecordingOnReadWriter>();
  auto r = reader(blockletSize(), writer);
  qvo::testing::LogCapture log;
  ASSERT_EQ(readRange(*r, 0, 0, chunkSize()), 0);
  EXPECT_FALSE(QvfsxClientMocker::isMemoryBufferFullMock());
  EXPECT_TRUE(watch.expired()) << "the held buffers are freed";
  EXPECT_EQ(cachecalls_test::occurrencesOf(log.text(), "Release memory buffer mock"), 1u);
  r->close();
}

// A pool that records the items it processes; its first item waits for a gate.
class RecordingPool : public QvcomMcThreadPool<int> {
 public:
  explicit RecordingPool(int threads) : QvcomMcThreadPool<int>(std::make_shared<std::string>("TestPool"), threads) {}
  // The workers call the overridden process() and use the members below, so they must be joined
  // while this class is still whole. Leaving it to the base destructor would be too late, as the
  // mutex and the list would already be gone.
  virtual ~RecordingPool() { stop(); }
  void process(int item) override {
    std::unique_lock<std::mutex> lock(mu);
    if (gated) {
      ++entered;
      cv.notify_all();
      cv.wait(lock, [this] { return !gated; });
    }
    done.push_back(item);
  }
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by `mu` once workers run. A test may set it without the lock only before start().
  bool gated = false;
  int entered = 0;
  std::vector<int> done;
};

TEST(CacheReadPoolTest, StopJoinsLeavesQueuedItemsAndIsQuietTheSecondTime) {
  RecordingPool pool(1);
  {
    qvo::testing::LogCapture log;
    pool.stop();
    EXPECT_TRUE(log.text().empty()) << "stop before start";
  }
  pool.push(1);
  EXPECT_EQ(pool.size(), 1);
  pool.gated = true;
  pool.start();
  {
    std::unique_lock<std::mutex> lock(pool.mu);
    pool.cv.wait(lock, [&] { return pool.entered == 1; });
  }
  EXPECT_EQ(pool.size(), 0) << "the item taken is not counted";
  for (int i = 2; i <= 4; ++i) pool.push(i);
  EXPECT_EQ(pool.size(), 3);
  qvo::testing::LogCapture stopping;
  // stop() joins the worker, and the worker is waiting at the gate, so calling it on the test's
  // own thread would hang. The gate is opened only after the log shows the queue shut down; opened
  // sooner, the worker could go on through items 2 to 4 and the bound of two would not hold.
  std::thread stopper([&] { pool.stop(); });
  ASSERT_TRUE(cachecalls_test::eventually([&] { return stopping.contains("E-n-d >> Shutting down TestPool queue"); }));
  {
    std::lock_guard<std::mutex> lock(pool.mu);
    pool.gated = false;
  }
  pool.cv.notify_all();
  stopper.join();
  // The item being processed finished; of the queued ones at most one was taken after the
  // shutdown, and nothing runs after stop returned.
  std::vector<int> done;
  {
    std::lock_guard<std::mutex> lock(pool.mu);
    done = pool.done;
  }
  ASSERT_GE(done.size(), 1u);
  EXPECT_LE(done.size(), 2u);
  EXPECT_EQ(done.front(), 1);
  pool.push(9);
  // There is no event to wait for when nothing should happen, so a short pause gives a wrongly
  // surviving worker the time to take item 9.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> lock(pool.mu);
    EXPECT_EQ(pool.done, done) << "items pushed after stop are never processed";
  }
  qvo::testing::LogCapture log;
  pool.stop();
  EXPECT_TRUE(log.text().empty()) << "a second stop logs nothing";
}

TEST(CacheReadPoolTest, OneWorkerProcessesInPushOrder) {
  RecordingPool pool(1);
  pool.start();
  for (int i = 0; i < 50; ++i) pool.push(i);
  ASSERT_TRUE(cachecalls_test::eventually([&] {
    std::lock_guard<std::mutex> lock(pool.mu);
    return pool.done.size() == 50;
  }));
  // After stop has joined the worker nobody else touches `done`, so it can be compared without the
  // lock.
  pool.stop();
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(pool.done, expected);
}

// The write-back hands a blocklet over where its reads left it: the request's pieces are the
// reads' destinations in the read-ahead's pages, in order, and no buffer of the blocklet's size is
// taken for it; the pages are let go once it is flushed.
class PiecesOnReadWriter : public RecordingOnReadWriter {
 public:
  int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) override {
    {
      std::lock_guard<std::mutex> lock(_mu);
      // Addresses are noted while the flush is in progress, before the base class records the
      // bytes. They are appended, never cleared, so a writer serves one blocklet per test case.
      for (const auto piece : request->pieces) starts.push_back(piece.data());
      consumedAtWrite = QvoStoreCore::getInstance().getIOBufferService()->getTotalConsumedBytes();
    }
    return RecordingOnReadWriter::write(request);
  }
  std::vector<const void*> pieceStarts() {
    std::lock_guard<std::mutex> lock(_mu);
    return starts;
  }
  int64_t consumed() {
    std::lock_guard<std::mutex> lock(_mu);
    return consumedAtWrite;
  }

 private:
  std::mutex _mu;
  std::vector<const void*> starts;
  // Starts at -1, which no real byte count equals, so a write that never happened cannot pass for
  // one that took no buffer.
  int64_t consumedAtWrite = -1;
};

class PerfWriteBackTest : public CacheReadWriteBackTest {};

TEST_F(PerfWriteBackTest, ABlockletGoesToTheWriterFromTheReadsPagesUncopied) {
  const int64_t B = blockletSize(), C = chunkSize();
  struct Case {
    const char* name;
    int64_t fileSize;
    int32_t index;
  };
  const std::vector<Case> cases = {
      {"a whole blocklet", 2 * B, 0},
      {"the short last blocklet", B + 2 * C + 1000, 1},
  };
  const auto service = QvoStoreCore::getInstance().getIOBufferService();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto writer = std::make_shared<PiecesOnReadWriter>();
    auto r = reader(c.fileSize, writer);
    // The first case gives B. The second gives the smaller of B and 2C + 1000, so three pages of
    // C, C and 1000 bytes are acquired.
    const int64_t size = std::min(B, c.fileSize - c.index * B);
    std::vector<std::shared_ptr<QvoIOBuffer>> owners;
    std::vector<std::weak_ptr<QvoIOBuffer>> watched;
    std::vector<const void*> into;
    for (int64_t off = 0; off < size; off += C) {
      auto ctx = std::make_shared<QvoHandleCtx>();
      owners.push_back(service->acquire(ctx, std::min(C, size - off), nullptr));
      ASSERT_TRUE(owners.back()) << QvoStrUtil::toPrint(ctx->getErrMsg());
      watched.push_back(owners.back());
      into.push_back(owners.back()->getPageData(ctx)->data());
    }
    const int64_t consumed = service->getTotalConsumedBytes();
    for (std::size_t i = 0; i < owners.size(); ++i) {
      auto ctx = std::make_shared<QvoHandleCtx>();
      const int64_t off = static_cast<int64_t>(i) * C;
      r->read(ctx, c.index, static_cast<uint64_t>(off), static_cast<uint64_t>(std::min(C, size - off)), true,
              static_cast<char*>(const_cast<void*>(into[i])), owners[i]);
      ASSERT_TRUE(ctx->isOk());
    }
    owners.clear();
    ASSERT_TRUE(cachecalls_test::eventually([&] { return writer->written().size() == 1; }));
    const auto written = writer->written()[0];
    EXPECT_EQ(written.length, size);
    EXPECT_TRUE(written.data == bytes.substr(static_cast<std::size_t>(c.index * B), static_cast<std::size_t>(size)))
        << "the blocklet's bytes";
    EXPECT_EQ(writer->pieceStarts(), into) << "the pieces are where the reads landed";
    // The baseline already counts the pages, and the write-back still holds them during the write,
    // so the totals must be equal. Assembling the blocklet in a buffer would add its size, and
    // letting pages go early would lower the total.
    EXPECT_EQ(writer->consumed(), consumed) << "no buffer is taken to assemble the blocklet";
    EXPECT_TRUE(cachecalls_test::eventually([&] {
      return std::all_of(watched.begin(), watched.end(), [](const auto& w) { return w.expired(); });
    })) << "the pages are let go once the blocklet is flushed";
    r->close();
    EXPECT_TRUE(writer->async().empty());
  }
}

}  // namespace
}  // namespace cacheread_test
