// The cache prefetcher: ranges mapped to one blocklet read each, synchronous fetches into caller
// memory and pool buffers, prefetch tasks on the download pool (refused behind more than 20
// queued ones) or started at once in asynchronous mode, and what getBuffer reports.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cacheread_prefetch_fixture.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "proto/vozedevo_transfer_file.pb.h"
#include "readwrite/qvfsx_client_blocklet_fetcher.h"
#include "readwrite/qvfsx_prefetch_task.h"
#include "readwrite/qvfsx_prefetcher.h"
#include "replica/qvfsx_cache_read_request.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"

namespace cacheread_prefetch_test {
namespace prefetch_tasks_test {

// Takes a buffer from the process-wide service under a context of its own, so a failed acquire is
// reported here and does not leak into the context a test later inspects.
std::shared_ptr<QvoIOBuffer> taskBuffer(int64_t size) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto buffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(ctx, size, nullptr);
  EXPECT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
  return buffer;
}

// A buffer whose page has been released yields an empty string, so the caller's comparison fails
// instead of dereferencing null.
std::string taskPage(const std::shared_ptr<QvoIOBuffer>& buffer, int64_t length) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto data = buffer->getPageData(ctx);
  return data ? data->substr(0, static_cast<std::size_t>(length)) : std::string();
}

// The index is the offset divided by the blocklet size and the inner offset is the remainder: with
// 1 MiB blocklets, 3 MiB + 7 gives index 3 and offset 7. The length is passed through unchanged,
// even when it runs over the end of the blocklet.
TEST(PrefetchRanges, ARangeMapsToOneBlockletReadNeverSplit) {
  constexpr uint64_t kEight = 8ull << 20;
  struct Case {
    uint64_t blocklet;
    int64_t offset, length;
    int64_t index, inBlocklet;
  };
  const std::vector<Case> cases = {
      {kEight, (5 << 20) + 10, 4096, 0, (5 << 20) + 10},
      {kEight, 8 << 20, 100, 1, 0},
      {kEight, (8 << 20) - 1, 2 << 20, 0, (8 << 20) - 1},  // runs past its blocklet: one request
      {1 << 20, (3 << 20) + 7, 1, 3, 7},
  };
  // One byte is enough for ranges of up to 2 MiB because mapping only records the address; nothing
  // is read into it.
  char sink = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset));
    const auto r = QvfsxPrefetcher::mapRange(c.blocklet, c.offset, c.length, &sink);
    EXPECT_EQ(r->blockletIndex, c.index);
    EXPECT_EQ(r->offset, c.inBlocklet);
    EXPECT_EQ(r->length, c.length);
    EXPECT_EQ(r->buffer, &sink);
  }
}

// A file of three blocklets, blocklet 1 cached on remote node 1, read through a blocklet fetcher.
class PrefetchTaskTest : public PrefetchReadTest {
 protected:
  // The backend holds all three blocklets and the cache only the middle one, so the offset alone
  // decides the source: B up to 2B comes from the cache, the rest from the backend. The fetcher is
  // built last because it needs `status`.
  void SetUp() override {
    PrefetchReadTest::SetUp();
    bytes = fileBytes(3 * blockletSize());
    cache("pfx", 1, bytes.substr(static_cast<std::size_t>(blockletSize()), static_cast<std::size_t>(blockletSize())),
          {{1, 1}});
    status = inode("pfx", static_cast<int64_t>(bytes.size()), backendFile("pfx", &bytes));
    fetcher = fetcherOf(status);
  }

  // Each call builds a separate fetcher with its own cache reader and location fetcher, so a test
  // can close one without disturbing the fixture's. The final null means there is no writer for
  // the blocklets read.
  std::shared_ptr<QvfsxClientBlockletFetcher> fetcherOf(const std::shared_ptr<QvfsxInodeInfo>& file) {
    const auto e = engine();
    const auto rcc = readCacheContext(file);
    return std::make_shared<QvfsxClientBlockletFetcher>(readContext(file), true, false,
                                                        std::make_shared<QvfsxDistBlockletCacheReader>(e, rcc),
                                                        e->createBlockletLocationFetcher(rcc), nullptr);
  }

  std::string expected(int64_t offset, int64_t length) const {
    return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }

  std::string bytes;
  std::shared_ptr<QvfsxInodeInfo> status;
  std::shared_ptr<QvfsxClientBlockletFetcher> fetcher;
};

TEST_F(PrefetchTaskTest, FetchesReadCachedAndBackendRangesIntoTheirDestination) {
  QvfsxPrefetcher p(runtime, fetcher);
  EXPECT_FALSE(p.isAsyncDownload());
  const int64_t B = blockletSize();
  struct Case {
    const char* name;
    int64_t offset, length;
    bool intoPool;
    bool fromCache;
  };
  // `fromCache` is true just for the two offsets in blocklet 1. Each source is tried with both
  // kinds of destination.
  const std::vector<Case> cases = {
      {"cached blocklet into caller memory", B + 1000, 5000, false, true},
      {"backend blocklet into caller memory", 2 * B + 17, 70000, false, false},
      {"cached blocklet into a pool buffer", B + 200000, 65536, true, true},
      {"backend blocklet into a pool buffer", 5, 65536, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Noted per case, since the cluster's list keeps growing; a cached range must lengthen it and
    // a backend range must leave it alone.
    const std::size_t downloads = cluster.downloads().size();
    auto ctx = std::make_shared<QvoHandleCtx>();
    std::string got;
    if (c.intoPool) {
      auto buffer = taskBuffer(c.length);
      p.bufferFetch(ctx, c.offset, c.length, buffer, nullptr);
      got = taskPage(buffer, c.length);
    } else {
      // Sized before the call, because `fetch` gets a bare pointer and writes the whole range
      // through it.
      got.assign(static_cast<std::size_t>(c.length), '\0');
      p.fetch(ctx, c.offset, c.length, got.data(), nullptr);
    }
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_TRUE(got == expected(c.offset, c.length));
    EXPECT_EQ(cluster.downloads().size() > downloads, c.fromCache);
  }

  // A pool buffer whose page is gone, or shorter than the range: nothing is read.
  auto gone = taskBuffer(1000);
  auto ctx = std::make_shared<QvoHandleCtx>();
  // Releasing drops the page but leaves the buffer object alive, so the prefetcher has to check
  // the page and not just the pointer.
  gone->releasePageData(ctx);
  p.bufferFetch(ctx, 0, 1000, gone, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1000);
  EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), std::string("page is null when get buffer"));
  // A new context is needed: the old one already carries code 1000, and the next check would pass
  // on that leftover alone.
  ctx = std::make_shared<QvoHandleCtx>();
  p.bufferFetch(ctx, 0, 5000, taskBuffer(100), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1000);
}

TEST_F(PrefetchTaskTest, WriteBackKeepsTheBytesOfPoolBuffersWhereTheyLanded) {
  const int64_t B = blockletSize(), C = cacheread_test::chunkSize();
  const auto writer = std::make_shared<cacheread_test::RecordingOnReadWriter>();
  const auto e = engine();
  const auto rcc = readCacheContext(status);
  // Differs from `fetcherOf` in the second flag, set to true here, and in having a writer, which
  // together make blocklets read from the backend go on to the writer.
  auto writing = std::make_shared<QvfsxClientBlockletFetcher>(readContext(status), true, true,
                                                              std::make_shared<QvfsxDistBlockletCacheReader>(e, rcc),
                                                              e->createBlockletLocationFetcher(rcc), writer);
  QvfsxPrefetcher p(runtime, writing);
  const auto service = QvoStoreCore::getInstance().getIOBufferService();
  std::vector<std::shared_ptr<QvoIOBuffer>> pieces;
  // All destination buffers are acquired before the baseline below is taken, so any later growth
  // of the counter would be memory the fetches took for themselves.
  for (int64_t off = 0; off < B; off += C) pieces.push_back(taskBuffer(C));
  const int64_t consumed = service->getTotalConsumedBytes();
  // Backend blocklet 0, its pieces by turns through a synchronous fetch and a prefetch task.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const int64_t off = static_cast<int64_t>(i) * C;
    auto ctx = std::make_shared<QvoHandleCtx>();
    if (i % 2 == 0) {
      p.bufferFetch(ctx, off, C, pieces[i], nullptr);
    } else {
      const auto task = std::make_shared<QvfsxPrefetchTask>(writing, pieces[i], off, C, std::chrono::milliseconds(1000));
      // Called directly, so the task has finished on this thread before `getBuffer` asks for its
      // result.
      task->doRun();
      ASSERT_TRUE(task->getBuffer(ctx, nullptr));
    }
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    EXPECT_TRUE(taskPage(pieces[i], C) == expected(off, C));
    // True at the last but one piece, for example at i = 2 of 4. The blocklet still lacks its
    // final piece, so the count is taken before the complete blocklet is due at the writer.
    if (i + 2 == pieces.size()) {
      EXPECT_EQ(service->getTotalConsumedBytes(), consumed) << "no part buffer taken";
    }
  }
  // The write may finish after the last fetch has returned, so it is polled for. Exactly one write
  // is expected, holding the whole of blocklet 0 put together from pieces that arrived by two
  // different routes.
  ASSERT_TRUE(cachecalls_test::eventually([&] { return writer->written().size() == 1; }));
  EXPECT_TRUE(writer->written()[0].data == expected(0, B));
  writing->close();
}

// With 20 tasks queued a prefetch task is still taken; with 21 it is refused at once.
TEST_F(PrefetchTaskTest, ThePoolTakesATaskBehind20QueuedAndRefusesOneBehind21) {
  // Holds the pool with 20 tasks waiting, so nothing submitted below can start before `release`
  // and the queue length stays predictable.
  qvo::testing::HeldDownloadPool held(20);
  ASSERT_EQ(held.pool->getQueueSize(), 20u);
  QvfsxPrefetcher p(runtime, fetcher);
  const int64_t B = blockletSize();
  auto buffer = taskBuffer(4096);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto accepted = p.doSubmitTask(ctx, buffer, B + 4096, 4096, nullptr);
  ASSERT_TRUE(accepted) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_FALSE(accepted->isReady());
  // The accepted task is now the 21st in the queue, which is what makes the next submission exceed
  // the limit.
  EXPECT_EQ(held.pool->getQueueSize(), 21u);

  // Refusal gives a null task and puts the error on the submitter's context. The caller learns of
  // it at once, without waiting for the pool.
  auto refused = p.doSubmitTask(ctx, taskBuffer(4096), 0, 4096, nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1000);
  EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), std::string("Too many pending download tasks"));

  // Has to come before `getBuffer`, which would otherwise wait for a task the held pool cannot
  // start.
  held.release();
  // The refusal left code 1000 on the old context; only a fresh one can show that a successful
  // task adds no error.
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(accepted->getBuffer(ctx, nullptr), buffer);
  EXPECT_TRUE(ctx->isOk()) << "a successful task leaves the caller's context alone";
  EXPECT_TRUE(taskPage(buffer, 4096) == expected(B + 4096, 4096));
  const auto task = std::dynamic_pointer_cast<QvfsxPrefetchTask>(accepted);
  ASSERT_TRUE(task && task->getRequest());
  // B + 4096 maps to blocklet 1 at inner offset 4096, and that blocklet is cached on another node,
  // hence the remote source.
  EXPECT_EQ(task->getRequest()->blockletIndex, 1);
  EXPECT_EQ(task->getRequest()->offset, 4096);
  EXPECT_EQ(task->getRequest()->readSource, QvfsxCacheReadRequest::kSourceRemote);
}

// In asynchronous mode the task runs on the submitting thread: ready when it is handed back.
TEST_F(PrefetchTaskTest, AnAsynchronousTaskIsReadyWhenHandedBack) {
  const auto main = objectRuntime({{"vozedevo.vos.download.async.enable", "true"}});
  ASSERT_TRUE(main);
  // The mode comes from the runtime given to the prefetcher; the fetcher is still the fixture's,
  // built on the ordinary runtime.
  QvfsxPrefetcher p(main, fetcher);
  ASSERT_TRUE(p.isAsyncDownload());
  const int64_t B = blockletSize();
  // One offset in the cached blocklet and one in a blocklet only the backend has, as both kinds of
  // read must be complete on return.
  for (int64_t offset : {B + 100, 2 * B + 100}) {
    SCOPED_TRACE(offset);
    auto buffer = taskBuffer(30000);
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto task = p.doSubmitTask(ctx, buffer, offset, 30000, nullptr);
    ASSERT_TRUE(task) << QvoStrUtil::toPrint(ctx->getErrMsg());
    // Checked before `getBuffer`, which could itself wait and so hide a task that was still
    // running.
    EXPECT_TRUE(task->isReady());
    EXPECT_EQ(task->getBuffer(ctx, nullptr), buffer);
    EXPECT_TRUE(taskPage(buffer, 30000) == expected(offset, 30000));
  }
}

// A task's download runs its exchange on the task's own thread: once the blocklet's location is
// known, it completes while the RPC I/O thread is held by the completion of another call
// (released by a watchdog if the task cannot).
TEST_F(PrefetchTaskTest, ATaskDownloadsWhileTheRpcIoThreadIsHeld) {
  const int64_t B = blockletSize();
  // This first task makes the location of blocklet 1 known. Without it the task under test would
  // need a lookup as well as a download.
  auto first = std::make_shared<QvfsxPrefetchTask>(fetcher, taskBuffer(4096), B, 4096);
  first->doRun();
  ASSERT_TRUE(first->getTaskCtx() && first->getTaskCtx()->isOk());
  // A completion that blocks the thread running it. `holding` tells the test the thread is
  // occupied, `released` lets it go on, and `finished` tells the test that the closure is done
  // with its own members; all three are guarded by `mu`.
  struct Hold : google::protobuf::Closure {
    std::mutex mu;
    std::condition_variable cv;
    bool holding = false, released = false, finished = false;
    void Run() override {
      std::unique_lock<std::mutex> lock(mu);
      holding = true;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
      finished = true;
      cv.notify_all();
    }
    void release() {
      std::lock_guard<std::mutex> lock(mu);
      released = true;
      cv.notify_all();
    }
  } hold;
  qvrt::net::Channel channel;
  ASSERT_EQ(channel.Init(cluster.address(qvtest::CacheService::kTransfer, 0), nullptr), 0);
  qvrt::net::Controller cntl;
  tarvofsxrpc::TransferRequest req;
  req.set_method(static_cast<tarvofsxrpc::TransferMethod>(6));  // a download's close: any reply will do
  tarvofsxrpc::TransferReply reply;
  // Passing a closure makes the call asynchronous, so the controller, request, reply and `hold` on
  // this stack must outlive it; the wait for `finished` near the end ensures that.
  tarvofsxrpc::TransferService_Stub(&channel).n4nTransferCall(&cntl, &req, &reply, &hold);
  {
    // The task must not start until the completion really occupies the I/O thread, or it could
    // finish early and prove nothing.
    std::unique_lock<std::mutex> lock(hold.mu);
    hold.cv.wait(lock, [&] { return hold.holding; });
  }
  bool byWatchdog = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(hold.mu);
    // False only when 20 seconds pass without a release. The watchdog then frees the thread
    // itself, so a task that depends on it makes the test fail and not hang.
    if (!hold.cv.wait_for(lock, std::chrono::seconds(20), [&] { return hold.released; })) {
      byWatchdog = true;
      hold.released = true;
      hold.cv.notify_all();
    }
  });
  const std::size_t downloads = cluster.downloads().size();
  auto buffer = taskBuffer(65536);
  auto task = std::make_shared<QvfsxPrefetchTask>(fetcher, buffer, B + 300, 65536);
  // Runs on the test thread while the I/O thread is still blocked, and returns once the download
  // is over.
  task->doRun();
  {
    // `byWatchdog` is written under the same mutex, and it is read before the test's own release,
    // so false means the task finished with the thread still held.
    std::lock_guard<std::mutex> lock(hold.mu);
    EXPECT_FALSE(byWatchdog) << "the download waited for the RPC I/O thread";
  }
  // Wakes both the blocked completion and the watchdog, so the join below does not sit out the 20
  // seconds.
  hold.release();
  watchdog.join();
  {
    std::unique_lock<std::mutex> lock(hold.mu);
    hold.cv.wait(lock, [&] { return hold.finished; });
  }
  auto ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_EQ(task->getBuffer(ctx, nullptr), buffer) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_TRUE(taskPage(buffer, 65536) == expected(B + 300, 65536));
  EXPECT_EQ(task->getRequest()->readSource, QvfsxCacheReadRequest::kSourceRemote);
  EXPECT_GT(cluster.downloads().size(), downloads);
}

TEST_F(PrefetchTaskTest, AFailedTaskReportsItsOwnStatusThroughGetBuffer) {
  const int64_t B = blockletSize();
  // The inode claims three blocklets, but null content means no file is created, so the failure
  // appears only when the backend is read.
  const auto missing = inode("pfx-gone", 3 * B, backendFile("pfx-gone", nullptr));
  // Closes a fetcher of its own, since the page cases below use the fixture's and need it open.
  const auto closed = fetcherOf(status);
  closed->close();
  struct Case {
    const char* name;
    std::shared_ptr<QvfsxClientBlockletFetcher> fetcher;
    bool dropPage;
    int64_t bufferSize;
    int32_t code;
    std::string message;  // empty: not compared
  };
  // A code of -1 stands for any non-zero status, used where the error is the backend's own. The
  // other cases pin both code and text.
  const std::vector<Case> cases = {
      {"page gone", fetcher, true, 4096, 1000, "page is null when get buffer"},
      {"page shorter than the range", fetcher, false, 100, 1000, "buffer length is 100 expected 4096"},
      {"fetcher closed", closed, false, 4096, 1000, "Reader has been closed"},
      {"backend file missing", fetcherOf(missing), false, 4096, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = taskBuffer(c.bufferSize);
    if (c.dropPage) buffer->releasePageData(std::make_shared<QvoHandleCtx>());
    // Blocklet 2 is not cached, so the missing-file case has no cached copy to hide behind and
    // must go to the backend.
    auto task = std::make_shared<QvfsxPrefetchTask>(c.fetcher, buffer, 2 * B, 4096);
    task->doRun();
    // Failure counts as completion: the task becomes ready, so `getBuffer` returns null with the
    // task's status and does not run into its timeout.
    EXPECT_TRUE(task->isReady());
    auto ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(task->getBuffer(ctx, nullptr), nullptr);
    if (c.code >= 0) {
      EXPECT_EQ(ctx->getErrCode(), c.code);
    } else {
      EXPECT_NE(ctx->getErrCode(), 0);
    }
    if (!c.message.empty()) {
      EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), c.message);
    }
    ASSERT_TRUE(task->getTaskCtx());
    EXPECT_EQ(task->getTaskCtx()->getErrCode(), ctx->getErrCode());
  }
}

TEST_F(PrefetchTaskTest, GetBufferOfATaskThatNeverRunsGivesUpWith4117) {
  QvfsxPrefetcher p(runtime, fetcher);
  // Set before submitting, so the task is created with the short wait; the timeout message below
  // quotes the same 40 milliseconds.
  p.setTaskWait(std::chrono::milliseconds(40));
  // Held with nothing queued: the submission is far under the limit and is accepted, but cannot
  // start.
  qvo::testing::HeldDownloadPool held(0);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto task = p.doSubmitTask(ctx, taskBuffer(100), 0, 100, nullptr);
  ASSERT_TRUE(task);
  // Aborted before its turn: it never runs.
  task->abort();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(task->getBuffer(ctx, nullptr), nullptr);
  // Only a lower bound is checked: `getBuffer` must wait its full time, while how much later it
  // returns depends on scheduling.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(ctx->getErrCode(), 4117);
  EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), std::string("Wait for async read task timeout after 40 milliseconds"));
  held.release();
  // Letting the pool go does not bring the aborted task back; it stays unfinished.
  EXPECT_FALSE(task->isReady());
}

}  // namespace prefetch_tasks_test
}  // namespace cacheread_prefetch_test
