/*
 * Tests the I/O buffer pool, its pages and the spilling of written pages to local files. The pool
 * fixture sets a small process-wide budget and gives the pool a clock that reads a plain counter.
 * A typical test acquires buffers, moves their pages to chosen states and times, and then acquires
 * more than fits, to see which page goes. A context keeps its error, so checks that follow a
 * failure usually start with a fresh one. The spill fixture adds a temporary directory, and its
 * tests compare the bytes written with those in the file or recovered from it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"

namespace {

using Ctx = std::shared_ptr<QvoHandleCtx>;
Ctx ctx() { return std::make_shared<QvoHandleCtx>(); }

std::shared_ptr<QvoOptions> stateOptions(int32_t state, const std::string& path = "") {
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, state);
  // Without a path the option stays unset, which gives the tests a page that has nowhere to spill.
  if (!path.empty()) options->setString(QVO_IO_BUFFER_FLUSH_LOCAL_PATH, path);
  return options;
}

// The pool is new for each test, but the limits belong to the process-wide store core, so
// TearDown() puts the defaults back for later tests.
class IoBufferPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto limits = QvoStoreCore::getInstance().getMemoryPoolService();
    limits->setPoolSizeMaxBytes(1000);
    limits->setMemoryBufferSizeMaxRatio(1.0);
    pool = std::make_shared<QvoIOBufferService>();
    QvoIOBufferServiceConf conf;
    conf.acquireWaitIntervalMs = 1;
    conf.acquireWaitTotalMs = 20;
    pool->init(ctx(), conf);
    // The clock stands still until a test moves it. A test that expects an acquire to wait and
    // give up must therefore keep it running, or the wait total of 20 is not reached.
    pool->setClock([this] { return now.load(); });
  }
  void TearDown() override {
    auto limits = QvoStoreCore::getInstance().getMemoryPoolService();
    limits->setPoolSizeMaxBytes(QvoMemoryPoolService::kDefaultPoolSizeMaxBytes);
    limits->setMemoryBufferSizeMaxRatio(QvoMemoryPoolService::kDefaultMemoryBufferSizeMaxRatio);
  }
  // Moves a buffer's page to a state at a given time of the pool's clock.
  void setState(const std::shared_ptr<QvoIOBuffer>& buffer, QvoPage::STATE state, int64_t at) {
    // Set before the update, so that the pool sees this time as the moment of the change. Tests
    // may also go back in time to make a page look older.
    now = at;
    auto c = ctx();
    pool->updateState(c, buffer, state, nullptr);
    ASSERT_TRUE(c->isOk());
  }
  // A buffer outlives its page: after an eviction the holder still has the buffer, but its page is
  // null.
  bool alive(const std::shared_ptr<QvoIOBuffer>& buffer) { return buffer->getPage(ctx()) != nullptr; }

  std::atomic<int64_t> now{1000};
  std::shared_ptr<QvoIOBufferService> pool;
};

TEST_F(IoBufferPoolTest, BudgetBoundsAreExact) {
  auto c = ctx();
  // One byte more than the whole budget can't fit whatever is evicted, so this fails although the
  // clock stands still.
  EXPECT_EQ(pool->acquire(c, 1001, nullptr), nullptr);
  EXPECT_EQ(c->getErrCode(), 1009);
  c = ctx();
  auto whole = pool->acquire(c, 1000, nullptr);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(pool->getTotalConsumedBytes(), 1000);
  EXPECT_EQ(pool->acquire(c = ctx(), -1, nullptr), nullptr);
  EXPECT_FALSE(c->isOk());
  // A page of zero bytes fits even while the budget is used up.
  auto empty = pool->tryAcquire(c = ctx(), 0, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->getLength(), 0);
  whole.reset();
  EXPECT_EQ(pool->getTotalConsumedBytes(), 0);
}

// The pool waits for memory up to its wait total, then fails instead of going past the budget.
TEST_F(IoBufferPoolTest, WaitEndsWithStatusWhenNothingCanBeEvicted) {
  now = 0;
  std::atomic<bool> stop{false};
  // Drives the pool's clock by 5 a turn, so the wait total of 20 passes after a few turns.
  std::thread ticker([&] {
    while (!stop) {
      now += 5;
      std::this_thread::yield();
    }
  });
  // 600 and 300 bytes are held, so 200 more would make 1100 of 1000, and neither page may be
  // evicted: one is being read, the other has had no state update.
  auto held = pool->acquire(ctx(), 600, stateOptions(QvoPage::READING));
  auto unindexed = pool->acquire(ctx(), 300, nullptr);  // never updated: not evictable
  auto c = ctx();
  auto more = pool->acquire(c, 200, nullptr);
  stop = true;
  ticker.join();
  EXPECT_EQ(more, nullptr);
  EXPECT_EQ(c->getErrCode(), 1009);
  // The failed request leaves nothing behind in the count.
  EXPECT_EQ(pool->getTotalConsumedBytes(), 900);
  EXPECT_TRUE(alive(held));
  EXPECT_TRUE(alive(unindexed));
}

TEST_F(IoBufferPoolTest, EvictionFollowsStateOrderThenAge) {
  auto idleOld = pool->acquire(ctx(), 200, nullptr);
  auto prefetchedNew = pool->acquire(ctx(), 200, nullptr);
  auto prefetchedOld = pool->acquire(ctx(), 200, nullptr);
  auto reading = pool->acquire(ctx(), 200, nullptr);
  // The idle page is older than both prefetched ones and still outlasts them: the state decides
  // first, the age only within a state. The reading page has the oldest time and stays to the end.
  setState(idleOld, QvoPage::IDLE, 10);
  setState(prefetchedOld, QvoPage::PREFETCHED, 20);
  setState(prefetchedNew, QvoPage::PREFETCHED, 20);  // same millisecond: after prefetchedOld
  setState(reading, QvoPage::READING, 5);
  EXPECT_EQ(pool->getConsumedBytesByState(QvoPage::PREFETCHED), 400);

  auto c = ctx();
  // 800 bytes are held, so 201 more make 1001. Evicting one page of 200 leaves 801 in use.
  auto b1 = pool->acquire(c, 201, nullptr);  // short by one byte: one page goes
  ASSERT_NE(b1, nullptr);
  EXPECT_FALSE(alive(prefetchedOld));
  EXPECT_TRUE(alive(prefetchedNew));
  EXPECT_TRUE(alive(idleOld));
  EXPECT_EQ(prefetchedOld->write(c, "x", 1), -1);
  EXPECT_EQ(c->getErrCode(), 1000);

  // 801 and 200 make 1001, so the second prefetched page goes and 801 are in use again.
  auto b2 = pool->acquire(c = ctx(), 200, nullptr);
  ASSERT_NE(b2, nullptr);
  EXPECT_FALSE(alive(prefetchedNew));
  EXPECT_TRUE(alive(idleOld));
  // 801 and 250 make 1051. With no prefetched page left, the idle one goes, which gives 851.
  auto b3 = pool->acquire(c = ctx(), 250, nullptr);
  ASSERT_NE(b3, nullptr);
  EXPECT_FALSE(alive(idleOld));
  EXPECT_TRUE(alive(reading));
  EXPECT_LE(pool->getTotalConsumedBytes(), 1000);
}

TEST_F(IoBufferPoolTest, TryAcquireNeverEvictsAndReleaseFreesAtOnce) {
  auto page = pool->acquire(ctx(), 800, nullptr);
  setState(page, QvoPage::IDLE, 1);
  auto c = ctx();
  // Evicting the idle page would make room for the 300 bytes, but tryAcquire() fails with its own
  // code instead.
  EXPECT_EQ(pool->tryAcquire(c, 300, nullptr), nullptr);
  EXPECT_EQ(c->getErrCode(), 1004);
  EXPECT_TRUE(alive(page));

  uint64_t id = page->getPageId(ctx());
  // Releasing by id returns the bytes to the budget at once, although `page` still holds the
  // buffer.
  pool->updateState(c = ctx(), id, QvoPage::RELEASED, nullptr);
  EXPECT_TRUE(c->isOk());
  EXPECT_EQ(pool->getTotalConsumedBytes(), 0);
  // The pool has forgotten the id, so a late update is reported as an error and does not bring the
  // page back.
  pool->updateState(c = ctx(), id, QvoPage::IDLE, nullptr);
  EXPECT_EQ(c->getErrCode(), 1000);
  EXPECT_EQ(*c->getErrMsg(), "page not found");

  // A context that already failed leaves the page where it was.
  auto other = pool->acquire(ctx(), 100, nullptr);
  c = ctx();
  c->setError(7, "earlier failure");
  pool->updateState(c, other, QvoPage::PREFETCHED, nullptr);
  EXPECT_EQ(c->getErrCode(), 7);
  // Still the state it got from an acquire without options.
  EXPECT_EQ(other->getState(ctx()), QvoPage::IDLE);
  EXPECT_EQ(pool->getConsumedBytesByState(QvoPage::PREFETCHED), 0);
}

TEST(IoBufferPageTest, InitialStateOption) {
  struct Case {
    int32_t code;
    QvoPage::STATE state;
  } cases[] = {{0, QvoPage::IDLE},     {-5, QvoPage::IDLE},         {9, QvoPage::READING},
               {11, QvoPage::RELEASED}, {10, QvoPage::UPLOADING}, {2, QvoPage::WRITE_OPEN}};
  for (const auto& c : cases) {
    QvoPage page(1, 4, stateOptions(c.code));
    EXPECT_EQ(page.getState(), c.state) << c.code;
  }
  EXPECT_EQ(QvoPage(1, 4, nullptr).getState(), QvoPage::IDLE);
  // 12 is not a state the conversion knows. It gives 0, the code that the first case above reads
  // as IDLE.
  EXPECT_EQ(QvoPage::covertStateToInt8(static_cast<QvoPage::STATE>(12)), 0);
}

// A page may reuse the block of a page that ended: it still starts zero-filled, and a block
// somebody else still holds is never handed to another page.
TEST(IoBufferPageTest, ReusedBlocksStartZeroFilledAndHeldBlocksAreNotReused) {
  constexpr int64_t kSize = int64_t{1} << 20;
  const std::string zeros(static_cast<size_t>(kSize), '\0');
  std::shared_ptr<std::string> held;
  {
    auto first = std::make_unique<QvoPage>(1, kSize, nullptr);
    first->getData()->assign(static_cast<size_t>(kSize), 'x');
    auto kept = std::make_unique<QvoPage>(2, kSize, nullptr);
    // Shares ownership of the second page's block, so the block outlives its page when the scope
    // ends, while the first page's block is free for reuse.
    held = kept->getData();
    held->assign(static_cast<size_t>(kSize), 'y');
  }
  // A page ends with its turn, so the next turn may get the same block again.
  for (uint64_t id = 3; id < 6; ++id) {
    QvoPage page(id, kSize, nullptr);
    ASSERT_EQ(page.getData()->size(), static_cast<size_t>(kSize));
    // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of text.
    EXPECT_TRUE(*page.getData() == zeros) << "page " << id;
    EXPECT_NE(page.getData().get(), held.get());
  }
  EXPECT_EQ(*held, std::string(static_cast<size_t>(kSize), 'y'));
  EXPECT_EQ(QvoPage(9, 3, nullptr).getData()->size(), 3u);
}

std::shared_ptr<QvoOptions> overwrittenWhole() {
  auto options = std::make_shared<QvoOptions>();
  options->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
  return options;
}

// A page its holder overwrites whole makes its block on first use and may take a block with the
// bytes of an earlier page; every other page still starts zero-filled, also on a block such a
// page dirtied.
TEST(IoBufferPageTest, OnlyPagesOverwrittenWholeSkipTheZeroFill) {
  constexpr int64_t kSize = int64_t{1} << 20;
  const std::string zeros(static_cast<size_t>(kSize), '\0');
  for (char fill : {'x', 'y'}) {
    {
      QvoPage filled(1, kSize, overwrittenWhole());
      // Holds before the first getData(): the page reports its block at full size although the
      // block is yet to be made.
      EXPECT_TRUE(filled.hasBlock());
      EXPECT_EQ(filled.heldBytes(), kSize);
      // This reference ends with the scope too, which leaves the dirtied block without a holder
      // and free for the plain page below.
      auto block = filled.getData();
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(block->size(), static_cast<size_t>(kSize));
      EXPECT_EQ(filled.getData(), block) << "made once";
      block->assign(static_cast<size_t>(kSize), fill);
    }
    QvoPage plain(2, kSize, nullptr);
    EXPECT_TRUE(*plain.getData() == zeros) << "after a page filled with " << fill;
  }
  QvoPage released(3, kSize, overwrittenWhole());
  // No block was made yet, so there is none to hand over, but the release still rules out making
  // one later.
  EXPECT_EQ(released.releaseData(), nullptr);
  EXPECT_FALSE(released.hasBlock());
  EXPECT_EQ(released.getData(), nullptr) << "a released block is not made again";
}

// The pool counts such a page at its full size from the acquire on, and a page whose block was
// never made is released like any other.
TEST_F(IoBufferPoolTest, PageOverwrittenWholeIsCountedBeforeItsBlockIsMade) {
  auto untouched = pool->acquire(ctx(), 300, overwrittenWhole());
  auto used = pool->tryAcquire(ctx(), 200, overwrittenWhole());
  ASSERT_NE(untouched, nullptr);
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(pool->getTotalConsumedBytes(), 500);
  // 500 bytes are counted, so 501 more would pass the budget by one, even though neither page has
  // used its block yet.
  EXPECT_EQ(pool->tryAcquire(ctx(), 501, nullptr), nullptr);
  auto c = ctx();
  // Makes the block of one page and leaves the other without, so that the release below covers
  // both cases.
  auto data = used->getPageData(c);
  ASSERT_TRUE(c->isOk());
  ASSERT_EQ(data->size(), 200u);
  setState(untouched, QvoPage::PREFETCHED, 1);
  setState(used, QvoPage::PREFETCHED, 2);
  EXPECT_EQ(pool->getConsumedBytesByState(QvoPage::PREFETCHED), 500);
  untouched.reset();
  used.reset();
  EXPECT_EQ(pool->getTotalConsumedBytes(), 0);
}

TEST_F(IoBufferPoolTest, BufferWritesAppendAndReadsAreBoundedByLength) {
  auto buffer = pool->acquire(ctx(), 10, nullptr);
  auto c = ctx();
  EXPECT_EQ(buffer->write(c, "abcd", 4), 4);
  EXPECT_EQ(buffer->getOffset(c), 4);
  // 4 and 7 bytes pass the length of 10. The write is refused whole, not cut short, so the offset
  // stays at 4 and the next 6 bytes fit exactly.
  EXPECT_EQ(buffer->write(c, "0123456", 7), -1);
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_EQ(buffer->getOffset(c = ctx()), 4);
  EXPECT_EQ(buffer->write(c, "efghij", 6), 6);

  char out[16] = {};
  // Two bytes remain from offset 8, so the read is shortened. Starting at the end itself, as the
  // next read does, is an error and not a read of zero bytes.
  EXPECT_EQ(buffer->read(c, out, 10, 8), 2);
  EXPECT_EQ(std::string(out, 2), "ij");
  EXPECT_EQ(buffer->read(c, out, 1, 10), -1);
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_EQ(buffer->read(c = ctx(), out, 1, -1), -1);
  EXPECT_EQ(c->getErrCode(), 4120);

  auto fresh = pool->acquire(ctx(), 4, nullptr);
  // Filled with another byte first, so that the zeros can only come from the read. The page was
  // not written to, which shows that reads are bounded by its length and not by the write offset.
  std::memset(out, 'z', sizeof(out));
  EXPECT_EQ(fresh->read(c = ctx(), out, 4, 0), 4);
  EXPECT_EQ(std::string(out, 4), std::string(4, '\0'));
}

class IoBufferSpillTest : public IoBufferPoolTest {
 protected:
  void SetUp() override {
    IoBufferPoolTest::SetUp();
    char tmpl[] = "/tmp/qvo-iobuf-XXXXXX";
    // mkdtemp() replaces the X characters in place and creates the directory for its owner alone.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/blocklet";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    IoBufferPoolTest::TearDown();
  }
  // A written page of 300 bytes, spilled by an acquire that needs its memory.
  std::string spillWritten(std::shared_ptr<QvoIOBuffer>& writer) {
    writer = pool->acquire(ctx(), 500, stateOptions(QvoPage::WRITE_OPEN, path));
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(writer->write(ctx(), bytes.data(), 300), 300);
    setState(writer, QvoPage::WRITTEN, 1);
    // 500 and 600 bytes pass the budget of 1000, so the written page has to be spilled. The new
    // buffer ends with this function, which leaves the pool empty for the recovery.
    auto other = pool->acquire(ctx(), 600, nullptr);
    EXPECT_NE(other, nullptr);
    EXPECT_FALSE(alive(writer));
    return bytes;
  }
  void expectRecovered(const std::string& bytes) {
    struct stat st{};
    // lstat() does not follow links, so a link left at the path would fail the regular-file check.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The 300 bytes written, not the 500 of the page.
    EXPECT_EQ(st.st_size, 300);

    auto c = ctx();
    // The new page needs room for the bytes in the file but not the size of the old one: 400 here
    // against 500 before.
    auto writer = pool->acquire(c, 400, stateOptions(QvoPage::UPLOADING, path));
    ASSERT_NE(writer, nullptr);
    writer->recoveryFromLocal(c);
    ASSERT_TRUE(c->isOk()) << c->getErrCode();
    EXPECT_EQ(writer->getOffset(c), 300);
    std::string back(300, '\0');
    EXPECT_EQ(writer->read(c, back.data(), 300, 0), 300);
    EXPECT_EQ(back, bytes);
    // Recovery leaves the offset behind the recovered bytes, so writing can go on where it
    // stopped.
    EXPECT_EQ(writer->write(c, "!", 1), 1);
    // The file is gone once its bytes are back in memory.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }

  std::string dir;
  std::string path;
};

TEST_F(IoBufferSpillTest, WrittenPageSpillsPrivatelyAndRecoversExactly) {
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::shared_ptr<QvoIOBuffer> writer;
  std::string bytes = spillWritten(writer);
  auto c = ctx();
  EXPECT_EQ(writer->write(c, "x", 1), -1);
  EXPECT_EQ(c->getErrCode(), 1000);
  expectRecovered(bytes);
}

TEST_F(IoBufferSpillTest, LongerStaleFileOrLinkAtThePathIsReplaced) {
  { std::ofstream(path) << std::string(5000, 'S'); }
  std::shared_ptr<QvoIOBuffer> writer;
  // Writing over the 5000 old bytes without truncating would leave 4700 of them behind the new
  // 300, which the size check would catch.
  expectRecovered(spillWritten(writer));

  std::string target = dir + "/target";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  // A spill that followed the link would overwrite the target, so its content is checked
  // afterwards.
  expectRecovered(spillWritten(writer));
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
}

TEST_F(IoBufferSpillTest, UnspillablePageStaysAndRecoveryFailuresReport) {
  auto open = dir + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // mkdir() applies the umask to its mode, so chmod() is needed to make the directory really open
  // to everybody.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  auto writer = pool->acquire(ctx(), 500, stateOptions(QvoPage::WRITE_OPEN, open + "/b"));
  ASSERT_EQ(writer->write(ctx(), "abc", 3), 3);
  setState(writer, QvoPage::WRITTEN, 1);
  auto noPath = pool->acquire(ctx(), 400, nullptr);
  setState(noPath, QvoPage::WRITTEN, 2);
  // Each look at the clock now moves it, so the acquire below can run out its wait total.
  pool->setClock([this] { return now.fetch_add(1); });
  auto c = ctx();
  EXPECT_EQ(pool->acquire(c, 200, nullptr), nullptr);  // a shared directory is refused; no path
  EXPECT_EQ(c->getErrCode(), 1009);
  EXPECT_TRUE(alive(writer));
  EXPECT_TRUE(alive(noPath));
  writer.reset();
  noPath.reset();

  // Nothing was spilled to this path, so the recovery fails when it asks for the file's size.
  auto reader = pool->acquire(c = ctx(), 100, stateOptions(QvoPage::UPLOADING, path));
  reader->recoveryFromLocal(c);
  EXPECT_EQ(c->getErrCode(), 1000);
  EXPECT_EQ(*c->getErrMsg(), "recover from local file, get size failed, path " + path);
  { std::ofstream(path) << std::string(101, 'L'); }
  reader->recoveryFromLocal(c = ctx());
  EXPECT_EQ(c->getErrCode(), 4120);  // longer than the page: nothing written past it
  EXPECT_EQ(reader->getOffset(ctx()), 0);
}

// A writer keeps appending while an acquire spills and reclaims its page: every byte a write
// reported as written is in the spill file, and the writes after the reclaim fail with 1000.
class MendIoBufferSpill : public IoBufferSpillTest {};

TEST_F(MendIoBufferSpill, WritesRacingASpillAreInTheFileOrFail) {
  constexpr int64_t kPage = 64 * 1024;
  constexpr int64_t kChunk = 16;
  // The writer's page takes half of the budget, and the acquire below asks for one byte more than
  // the other half.
  QvoStoreCore::getInstance().getMemoryPoolService()->setPoolSizeMaxBytes(2 * kPage);
  pool->setClock([this] { return now.fetch_add(1); });
  // The second term shifts the letters after every 26 bytes: byte 0 is 'a', byte 26 is 'b'. The
  // pattern repeats after 676 bytes instead of 26, so lost or misplaced chunks show up.
  auto patternAt = [](int64_t i) { return static_cast<char>('a' + (i * 7 + i / 26) % 26); };
  int trials = 0;
  int lost = 0;
  int raced = 0;
  // Limits the time on slow machines, where fewer than 300 trials may run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (; trials < 300 && std::chrono::steady_clock::now() < deadline; ++trials) {
    ::unlink(path.c_str());
    auto writer = pool->acquire(ctx(), kPage, stateOptions(QvoPage::WRITE_OPEN, path));
    ASSERT_NE(writer, nullptr);
    // Marked as written before the first append, which makes the page evictable while the appender
    // is still busy with it.
    pool->updateState(ctx(), writer, QvoPage::WRITTEN, nullptr);
    std::atomic<bool> started{false};
    // Neither this nor `failure` needs to be atomic: the main thread reads them after the join.
    int64_t accepted = 0;
    int32_t failure = 0;
    std::thread appender([&] {
      char chunk[kChunk];
      while (accepted < kPage) {
        for (int64_t k = 0; k < kChunk; ++k) chunk[k] = patternAt(accepted + k);
        auto c = ctx();
        if (writer->write(c, chunk, kChunk) != kChunk) {
          failure = c->getErrCode();
          break;
        }
        accepted += kChunk;
        started = true;
      }
      // Also set when the very first write fails or the loop is done, since the main thread spins
      // until it sees the flag.
      started = true;
    });
    while (!started) std::this_thread::yield();
    auto c = ctx();
    auto other = pool->acquire(c, kPage + 1, nullptr);  // only the writer's page can make room
    appender.join();
    // Checked after the join, because a failed ASSERT returns from the test, and destroying a
    // running thread object would end the process.
    ASSERT_NE(other, nullptr) << c->getErrCode();
    // If the appender filled its page before the spill, no write failed and the trial does not
    // count as raced.
    if (accepted < kPage) {
      ++raced;
      EXPECT_EQ(failure, 1000);
    }
    std::ifstream in(path, std::ios::binary);
    std::string spilled((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected;
    for (int64_t i = 0; i < accepted; ++i) expected.push_back(patternAt(i));
    // A missing file reads as an empty string and so counts as lost once a chunk was accepted.
    if (spilled != expected) ++lost;
  }
  EXPECT_EQ(lost, 0) << "trials that lost written bytes, of " << trials << " (" << raced << " raced the spill)";
}

// Random concurrent use: the consumed bytes never pass the budget and always equal the pages
// the pool still holds.
TEST_F(IoBufferPoolTest, ConcurrentRandomUseKeepsTheBound) {
  auto limits = QvoStoreCore::getInstance().getMemoryPoolService();
  // Eight threads keep up to 6 buffers of up to 8192 bytes, far more than 65536 in total, so
  // evictions and failed acquires are part of the run.
  limits->setPoolSizeMaxBytes(64 * 1024);
  pool->setClock([this] { return now.fetch_add(1); });  // every look at the clock is a millisecond
  std::atomic<bool> overBudget{false};
  std::vector<std::vector<std::shared_ptr<QvoIOBuffer>>> kept(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Fixed seeds repeat the same random numbers in each run; the interleaving of the threads
      // still varies.
      std::mt19937 rng(t + 1);
      std::vector<std::shared_ptr<QvoIOBuffer>> held;
      for (int i = 0; i < 2000; ++i) {
        int64_t size = std::uniform_int_distribution<int64_t>(0, 8192)(rng);
        auto c = ctx();
        auto buffer = (rng() % 2) ? pool->acquire(c, size, nullptr) : pool->tryAcquire(c, size, nullptr);
        // Read while other threads acquire and release, so the bound is tested in the middle of
        // their work and not just at rest.
        if (pool->getTotalConsumedBytes() > 64 * 1024) overBudget = true;
        if (buffer) {
          static const QvoPage::STATE states[] = {QvoPage::IDLE, QvoPage::PREFETCHED, QvoPage::READING};
          // Another thread's acquire may have evicted the page by now, so the outcome of this
          // update is not checked.
          pool->updateState(ctx(), buffer, states[rng() % 3], nullptr);
          held.push_back(buffer);
        }
        if (!held.empty() && rng() % 3 == 0) {
          held.erase(held.begin() + static_cast<long>(rng() % held.size()));
        }
        if (held.size() > 6) held.erase(held.begin());
      }
      // The vector has its 8 slots from the start and a thread writes its own slot alone, so no
      // lock is needed.
      kept[t] = std::move(held);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overBudget.load());
  int64_t live = 0;
  for (auto& held : kept) {
    for (auto& b : held) {
      // Buffers whose page was evicted are still held here but no longer count towards the budget.
      if (alive(b)) live += b->getLength();
    }
  }
  EXPECT_EQ(pool->getTotalConsumedBytes(), live);
  kept.clear();
  EXPECT_EQ(pool->getTotalConsumedBytes(), 0);
}

}  // namespace
