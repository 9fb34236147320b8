/*
 * Checks positional reads on a unified stream, with and without its block cache, by comparing the
 * bytes returned with the reads that reach a fake back end. With the cache enabled for the scheme
 * of the path, a read is served from the one block the stream keeps, or else fetches a new block
 * from its own position. If that fails, a plain uncached read answers instead. The fixture's
 * pread() issues one call and backendReads() lists the ranges that got through, so a read served
 * from the block adds no entry. The pool tests at the end also limit the process-wide buffer
 * memory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/io/unified_io_operation.h"
#include "core/io/unified_pread_call.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_store_core.h"
#include "testing/log_capture.h"
#include "helpers/t_unified_fixture.h"

namespace {

constexpr int32_t kRead = 0x10000;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // Within a run the letters repeat after 26 bytes, as 7 and 26 share no factor; the i / 251 term
  // shifts the sequence after each 251 bytes. Byte 0 is 'a', byte 1 is 'h', and byte 251 is 'q'
  // where the plain sequence would give 'p'.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class UnifiedPreadTest : public TUnifiedTest {
 protected:
  // Reads len bytes at pos; returns the bytes read (empty on a failure, with *status set).
  std::string pread(const std::shared_ptr<UnifiedIOContext>& s, int64_t pos, int64_t len, Ctx* status = nullptr) {
    std::string buf(static_cast<size_t>(len), '\0');
    auto ctx = newCtx(s);
    auto o = ioGroup()->preadOptions(ctx);
    o->setBuf(buf.data());
    o->setPosition(pos);
    o->setLength(len);
    auto call = ioGroup()->preadCall(ctx, o);
    // No callback is set, so this returns only once the read is done, and the local buffer
    // outlives the call.
    store->store->perform(ctx, call);
    if (status) *status = ctx;
    int64_t n = call->getResult();
    // End of file and failure both come back as an empty string; a caller that has to tell them
    // apart needs the status.
    return n > 0 ? buf.substr(0, static_cast<size_t>(n)) : std::string();
  }
  std::vector<std::pair<int64_t, int64_t>> backendReads() {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& c : state->calls()) {
      // Vectored reads are recorded as "preadv" and so do not show up here.
      if (c.op == "pread") out.emplace_back(c.position, c.length);
    }
    return out;
  }
};

TEST_F(UnifiedPreadTest, WithoutTheSettingEveryReadGoesToTheBackendWithTheCallersRecord) {
  start();
  state->files["vos://bkt/f"] = pattern(1000);
  auto s = open("vos://bkt/f", kRead);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(pread(s, 10, 5), pattern(1000).substr(10, 5));
  EXPECT_EQ(pread(s, 10, 5), pattern(1000).substr(10, 5));
  // The same request twice gives two reads with exactly the caller's range: nothing is kept and
  // nothing is rounded up to a block.
  EXPECT_EQ(backendReads(), (std::vector<std::pair<int64_t, int64_t>>{{10, 5}, {10, 5}}));
  // An offset of -1 and a null buffer stand for a stream that holds no block.
  EXPECT_EQ(s->getLastPreadOffset(), -1);
  EXPECT_EQ(s->getLastPreadBuffer(), nullptr);
}

TEST_F(UnifiedPreadTest, CachedBlockServesReadsInsideItAndEndOfFileFallsBack) {
  start({{"fs.vos.pread.cache.enable", "true"}});
  const std::string data = pattern(1000);
  state->files["vos://bkt/f"] = data;
  auto s = open("vos://bkt/f", kRead);

  EXPECT_EQ(pread(s, 0, 100), data.substr(0, 100));
  // No read-ahead is set here, so the block length is 65536 although the caller asked for 100
  // bytes.
  EXPECT_EQ(backendReads(), (std::vector<std::pair<int64_t, int64_t>>{{0, 65536}}));
  EXPECT_EQ(s->getLastPreadOffset(), 0);
  // The buffer is cut down to the bytes the back end delivered. A block shorter than requested
  // marks the end of the file, which the next read relies on.
  EXPECT_EQ(s->getLastPreadBuffer()->size(), 1000u);

  // The block ends the file: the short count is the true one.
  EXPECT_EQ(pread(s, 900, 200), data.substr(900, 100));
  EXPECT_EQ(backendReads().size(), 1u);

  // At the end of the file the cached read gets 0, logs, and the uncached read answers.
  ::qvo::testing::LogCapture log;
  Ctx status;
  EXPECT_EQ(pread(s, 1000, 10, &status), "");
  EXPECT_TRUE(status->isOk()) << UnifiedStoreContext::ctxToString(status);
  EXPECT_TRUE(log.contains("Failed to pread with cache, fallback to uncached: Cached pread return non-positive value 0"));
  // One earlier read, then two for this call: the cached attempt, which gets 0 bytes at position
  // 1000, and the uncached read after it.
  EXPECT_EQ(backendReads().size(), 3u);
  // The failed attempt leaves no block behind, so the next read from position 0 has to fetch
  // again, the fourth back-end read.
  EXPECT_EQ(s->getLastPreadOffset(), -1);
  EXPECT_EQ(pread(s, 0, 10), data.substr(0, 10));
  EXPECT_EQ(backendReads().size(), 4u);
}

TEST_F(UnifiedPreadTest, RangePastABlockThatDoesNotEndTheFileIsReadAgainNotCutShort) {
  // A read-ahead of 1000 on a file of 5000 bytes makes the first block full, so its end says
  // nothing about the end of the file.
  start({{"fs.vos.pread.cache.enable", "true"}, {"fs.vos.pread.cache.readahead", "1000"}});
  const std::string data = pattern(5000);
  state->files["vos://bkt/f"] = data;
  auto s = open("vos://bkt/f", kRead);
  EXPECT_EQ(pread(s, 0, 100), data.substr(0, 100));
  EXPECT_EQ(pread(s, 500, 100), data.substr(500, 100));  // inside: served
  // The range ends at 1100 and the block at 1000. Serving from the block would return 100 bytes
  // and look like the end of the file, so a new block is fetched from 900.
  EXPECT_EQ(pread(s, 900, 200), data.substr(900, 200));  // runs past the block: full count
  EXPECT_EQ(pread(s, 50, 10), data.substr(50, 10));      // before the new block: read again
  // The fetch length is the larger of the read-ahead and the request: here 3000, not 1000.
  EXPECT_EQ(pread(s, 10, 3000), data.substr(10, 3000));  // longer than readahead: exactly its length
  EXPECT_EQ(backendReads(),
            (std::vector<std::pair<int64_t, int64_t>>{{0, 1000}, {900, 1000}, {50, 1000}, {10, 3000}}));
}

// A change invalidates the cached blocks of its own file only.
TEST_F(UnifiedPreadTest, WritesToAnotherFileKeepTheCachedBlock) {
  start({{"fs.vos.pread.cache.enable", "true"}});
  state->files["vos://bkt/f"] = "0123456789";
  state->files["vos://bkt/g"] = "abcdefghij";
  auto reader = open("vos://bkt/f", kRead);
  EXPECT_EQ(pread(reader, 0, 4), "0123");
  ASSERT_EQ(backendReads().size(), 1u);

  auto writer = open("vos://bkt/g", 0);
  const std::string fresh = "ABCDEFGHIJ";
  auto ctx = newCtx(writer);
  auto o = ioGroup()->writeOptions(ctx);
  o->setBuf(fresh.data());
  o->setLength(10);
  store->store->perform(ctx, ioGroup()->writeCall(ctx, o));
  ASSERT_TRUE(ctx->isOk()) << UnifiedStoreContext::ctxToString(ctx);

  // Bytes 2 to 5 lie inside the block read from position 0, so an unchanged count proves the write
  // to g left it alone.
  EXPECT_EQ(pread(reader, 2, 4), "2345");
  EXPECT_EQ(backendReads().size(), 1u) << "served from the block of f";
  // The same file under another spelling of its path is still the same file.
  auto sameFile = open("vos://bkt//./f", 0);
  ctx = newCtx(sameFile);
  o = ioGroup()->writeOptions(ctx);
  o->setBuf(fresh.data());
  o->setLength(10);
  store->store->perform(ctx, ioGroup()->writeCall(ctx, o));
  // The write itself causes no read; that the block is gone only shows at the next read.
  EXPECT_EQ(backendReads().size(), 1u);
  // The bytes are not compared, as what matters is whether the back end is asked again.
  pread(reader, 0, 4);
  EXPECT_EQ(backendReads().size(), 2u) << "a write to f drops its block";
}

TEST_F(UnifiedPreadTest, WritesThroughTheStoreInvalidateCachedBlocks) {
  start({{"fs.vos.pread.cache.enable", "true"}});
  state->files["vos://bkt/f"] = "0123456789";
  auto reader = open("vos://bkt/f", kRead);
  EXPECT_EQ(pread(reader, 0, 4), "0123");

  // Same file rewritten through another stream of the same store.
  auto writer = open("vos://bkt/f", 0);
  const std::string fresh = "abcdefghij";
  auto ctx = newCtx(writer);
  auto o = ioGroup()->writeOptions(ctx);
  o->setBuf(fresh.data());
  o->setLength(10);
  store->store->perform(ctx, ioGroup()->writeCall(ctx, o));
  // A stale block would still give "0123". The write has finished when perform returns, so the
  // very next read must see it.
  EXPECT_EQ(pread(reader, 0, 4), "abcd");
  // Served at offset 2 of the contents as rewritten, which gives "cdef".
  EXPECT_EQ(pread(reader, 2, 4), "cdef");
}

TEST_F(UnifiedPreadTest, SettingsFollowTheSchemeOfTheStreamsPath) {
  // Only the local scheme gets settings, so one store has to treat its two streams differently.
  start({{"fs.local.pread.cache.enable", "true"}, {"fs.local.pread.cache.readahead", "1048576"}});
  state->files["local:///tmp/x"] = pattern(100);
  state->files["vos://bkt/x"] = pattern(100);
  auto local = open("local:///tmp/x", kRead);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(*UnifiedPreadCall::getScheme(newCtx(local), store->context(), local), "local");
  EXPECT_EQ(pread(local, 0, 10), pattern(100).substr(0, 10));
  EXPECT_EQ(backendReads().back(), (std::pair<int64_t, int64_t>{0, 1048576}));
  auto vos = open("vos://bkt/x", kRead);
  EXPECT_EQ(pread(vos, 0, 10), pattern(100).substr(0, 10));
  // No setting enables the cache for vos, so the read passes through with its own length of 10.
  EXPECT_EQ(backendReads().back(), (std::pair<int64_t, int64_t>{0, 10}));
}

TEST_F(UnifiedPreadTest, FailuresOnTheCachedPathFallBackToAnUncachedRead) {
  // A block of this size cannot be allocated, so the cached attempt ends before it reaches the
  // back end, and only the uncached read is recorded.
  start({{"fs.vos.pread.cache.enable", "true"},
         {"fs.vos.pread.cache.readahead", std::to_string(std::numeric_limits<int64_t>::max())}});
  state->files["vos://bkt/f"] = pattern(100);
  auto s = open("vos://bkt/f", kRead);
  // No memory for the block: one uncached read.
  Ctx status;
  EXPECT_EQ(pread(s, 5, 10, &status), pattern(100).substr(5, 10));
  EXPECT_TRUE(status->isOk());
  EXPECT_EQ(backendReads(), (std::vector<std::pair<int64_t, int64_t>>{{5, 10}}));

  // Invalid arguments are the back end's to answer.
  pread(s, -1, 10, &status);
  EXPECT_EQ(backendReads().back(), (std::pair<int64_t, int64_t>{-1, 10}));

  // A failing back end is asked twice; its status is the uncached read's.
  state->fail["pread"] = {QvoStatusCode::IO_ERROR, "disk on fire"};
  EXPECT_EQ(pread(s, 0, 10, &status), "");
  EXPECT_EQ(status->getErrCode(), QvoStatusCode::IO_ERROR);
  EXPECT_EQ(s->getLastPreadOffset(), -1);
}

TEST_F(UnifiedPreadTest, ConcurrentReadsOnOneStreamOnlySeeTheFilesBytes) {
  // The read-ahead of 4096 is less than the longest request of 6000, so the threads mix
  // block-sized fetches with longer ones and keep replacing the block while others use it.
  start({{"fs.vos.pread.cache.enable", "true"}, {"fs.vos.pread.cache.readahead", "4096"}});
  const std::string data = pattern(1 << 18);
  state->files["vos://bkt/big"] = data;
  auto s = open("vos://bkt/big", kRead);
  ASSERT_NE(s, nullptr);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Seeding with the thread number gives each thread its own sequence, the same in each run.
      std::mt19937 rng(static_cast<uint32_t>(t));
      std::uniform_int_distribution<int64_t> posDist(0, static_cast<int64_t>(data.size()) - 1);
      std::uniform_int_distribution<int64_t> lenDist(1, 6000);
      for (int i = 0; i < 400; ++i) {
        // Nearby positions so that threads hit each other's blocks.
        int64_t pos = (i % 3 == 0) ? posDist(rng) : (posDist(rng) % 8192);
        int64_t len = lenDist(rng);
        Ctx status;
        std::string got = pread(s, pos, len, &status);
        // substr stops at the end of the data just as a short read does: at position 262143 a
        // request for 100 bytes expects 1.
        std::string want = data.substr(static_cast<size_t>(pos), static_cast<size_t>(len));
        if (got != want || !status->isOk()) ++mismatches;
      }
    });
  }
  // The threads use locals of this test by reference, so they must end before the count is read
  // and the test returns.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(UnifiedPreadTest, AsyncPreadRunsTheCallItselfAndVectoredReadsBypassTheCache) {
  start({{"fs.vos.pread.cache.enable", "true"}});
  const std::string data = pattern(300);
  state->files["vos://bkt/f"] = data;
  auto s = open("vos://bkt/f", kRead);

  std::string buf(20, '\0');
  auto ctx = newCtx(s);
  auto o = ioGroup()->preadOptions(ctx);
  o->setBuf(buf.data());
  o->setPosition(100);
  o->setLength(20);
  auto call = ioGroup()->preadCall(ctx, o);
  std::shared_ptr<QvoCoreTask> seen;
  // Setting a callback makes perform run the call in the background, so wait() has to come before
  // seen and buf are looked at.
  call->setCallback([&seen](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> done) { seen = done; });
  store->store->perform(ctx, call);
  call->wait(ctx);
  // The callback must receive the caller's own call object, not one created inside it for the
  // read.
  EXPECT_EQ(seen, std::static_pointer_cast<QvoCoreTask>(call));
  EXPECT_EQ(call->getResult(), 20);
  EXPECT_EQ(buf, data.substr(100, 20));
  // Kept to show below that the vectored read neither replaces nor drops the block.
  const int64_t cachedAt = s->getLastPreadOffset();

  std::string a(5, '\0');
  std::string b(7, '\0');
  auto vctx = newCtx(s);
  auto vo = ioGroup()->preadvOptions(vctx);
  // The ranges are out of file order on purpose; each fills its own buffer, and the result is the
  // sum 5 + 7 = 12.
  vo->addRange(a.data(), 5, 110);
  vo->addRange(b.data(), 7, 0);
  auto v = ioGroup()->preadvCall(vctx, vo);
  store->store->perform(vctx, v);
  EXPECT_EQ(v->getResult(), 12);
  EXPECT_EQ(a, data.substr(110, 5));
  EXPECT_EQ(b, data.substr(0, 7));
  EXPECT_EQ(state->count("preadv"), 1u);
  // Compares addresses: the caller's options object itself must reach the back end.
  EXPECT_EQ(state->calls().back().options, vo.get());
  EXPECT_EQ(s->getLastPreadOffset(), cachedAt);
}

}  // namespace

namespace {

// The cached block lives in the process-wide I/O buffer pool and counts against its budget.
class UnifiedPreadPoolTest : public UnifiedPreadTest {
 protected:
  void SetUp() override {
    UnifiedPreadTest::SetUp();
    limits = QvoStoreCore::getInstance().getMemoryPoolService();
    pool = QvoStoreCore::getInstance().getIOBufferService();
    limits->setMemoryBufferSizeMaxRatio(1.0);
    // The tests set the pool's limit from its consumed bytes. An asynchronous call of an earlier
    // test hands its stream, and the stream's cached block, back just after its completion: wait
    // until those bytes are back, so that they cannot come free in the middle of a test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Gives up after ten seconds, so bytes that never come back end in the failed assertion below
    // instead of a hang.
    while (pool->getTotalConsumedBytes() != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(pool->getTotalConsumedBytes(), 0) << "bytes an earlier test left in the pool";
  }
  void TearDown() override {
    // The limits belong to a process-wide service; left as they are, they would apply to the tests
    // that run afterwards.
    limits->setPoolSizeMaxBytes(QvoMemoryPoolService::kDefaultPoolSizeMaxBytes);
    limits->setMemoryBufferSizeMaxRatio(QvoMemoryPoolService::kDefaultMemoryBufferSizeMaxRatio);
    UnifiedPreadTest::TearDown();
  }
  std::shared_ptr<QvoMemoryPoolService> limits;
  std::shared_ptr<QvoIOBufferService> pool;
};

TEST_F(UnifiedPreadPoolTest, BlocksCountAgainstThePoolAndAFullPoolReadsUncached) {
  start({{"fs.vos.pread.cache.enable", "true"}, {"fs.vos.pread.cache.readahead", "4096"}});
  const std::string data = pattern(10000);
  state->files["vos://bkt/f"] = data;
  auto s = open("vos://bkt/f", kRead);
  const int64_t before = pool->getTotalConsumedBytes();
  // Room for one block of 4096 bytes but not for two, which would need 8192.
  limits->setPoolSizeMaxBytes(before + 6000);

  EXPECT_EQ(pread(s, 0, 10), data.substr(0, 10));
  EXPECT_EQ(pool->getTotalConsumedBytes(), before + 4096);

  // A second stream finds the pool full: its read goes uncached at once, with the pool's status
  // in the log and a clean status for the caller.
  auto other = open("vos://bkt/f", kRead);
  ::qvo::testing::LogCapture log;
  Ctx status;
  // The attempt for a block fails at once and does not push out the one held by s, unlike the
  // acquire() in the next test.
  EXPECT_EQ(pread(other, 5000, 10, &status), data.substr(5000, 10));
  EXPECT_TRUE(status->isOk());
  EXPECT_TRUE(log.contains("Failed to acquire buffer for pread cache: memory not enough for tryAcquire"));
  EXPECT_EQ(backendReads().back(), (std::pair<int64_t, int64_t>{5000, 10}));
  EXPECT_EQ(other->getLastPreadOffset(), -1);

  // Replacing the block gives the old page back.
  EXPECT_EQ(pread(s, 8000, 10), data.substr(8000, 10));
  EXPECT_EQ(backendReads().back(), (std::pair<int64_t, int64_t>{8000, 4096}));
  // Only 2000 bytes are left in the file after position 8000, yet the full 4096 count against the
  // pool.
  EXPECT_EQ(pool->getTotalConsumedBytes(), before + 4096);
  // The stream owns its block, so dropping the last reference to the stream returns the bytes.
  s.reset();
  other.reset();
  EXPECT_EQ(pool->getTotalConsumedBytes(), before);
}

TEST_F(UnifiedPreadPoolTest, AnEvictedBlockIsReadAgain) {
  start({{"fs.vos.pread.cache.enable", "true"}, {"fs.vos.pread.cache.readahead", "4096"}});
  const std::string data = pattern(10000);
  state->files["vos://bkt/f"] = data;
  auto s = open("vos://bkt/f", kRead);
  limits->setPoolSizeMaxBytes(pool->getTotalConsumedBytes() + 6000);
  EXPECT_EQ(pread(s, 0, 10), data.substr(0, 10));
  ASSERT_EQ(backendReads().size(), 1u);

  // Another user needs the memory: the idle block is evicted.
  auto c = std::make_shared<QvoHandleCtx>();
  // The block of 4096 and these 4000 bytes make 8096, over the limit of 6000, so this can succeed
  // only by evicting the block.
  auto taker = pool->acquire(c, 4000, nullptr);
  ASSERT_NE(taker, nullptr) << c->getErrCode();
  // Released first, because a new block would not fit next to these 4000 bytes and the read would
  // go uncached.
  taker.reset();
  // Position 100 lay inside the evicted block, so the second back-end read shows that its memory
  // is no longer used.
  EXPECT_EQ(pread(s, 100, 10), data.substr(100, 10));
  EXPECT_EQ(backendReads().size(), 2u);
  // The new block starts at 100 and covers this range, so the count stays at 2: caching works
  // again after an eviction.
  EXPECT_EQ(pread(s, 200, 10), data.substr(200, 10));
  EXPECT_EQ(backendReads().size(), 2u);
}

}  // namespace
