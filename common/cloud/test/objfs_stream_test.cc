// Stream calls on object-store paths: data and control calls through the C interface in both
// dialects, and the object store's own stream queue driven through its store with completion
// callbacks (order, synchronous close, calls after close, the first queued calls, the timed wait
// of an asynchronous open); a failed flush of a flushable stream is never reported as stored later.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/io/qvdc_flushable_writer.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_io_operation.h"
#include "helpers/objfs_test_support.h"
#include "helpers/rest_test_support.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::Stream;
using objfs_test::textOf;

constexpr int kWrite = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;

class ObjfsStreamTest : public ObjfsTest {
 protected:
  std::shared_ptr<QvoIOOperation> family(const Stream& s) {
    return std::dynamic_pointer_cast<QvoIOOperation>(s.realStore()->getStoreOperation(QvoIOOperation::kFamily));
  }
  // An asynchronous write of `data` (kept alive by the caller) on the object store's own queue.
  std::shared_ptr<QvoWriteCall> writeAsync(const Stream& s, const std::string& data, QvoCallback callback) {
    auto ctx = s.realCtx();
    auto options = family(s)->writeOptions(ctx);
    options->setBuf(data.data());
    options->setLength(static_cast<int64_t>(data.size()));
    auto call = family(s)->writeCall(ctx, options);
    call->setCallback(std::move(callback));
    s.realStore()->perform(ctx, call);
    return call;
  }
};

TEST_P(ObjfsStreamTest, WrittenBytesReadBackThroughEveryReadCall) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
  {
    auto w = open("f", kWrite);
    ASSERT_TRUE(*w) << status().message;
    EXPECT_EQ(qvo_write(w->ctx(), data.data(), 1000, nullptr), 1000) << w->status().message;
    EXPECT_EQ(qvo_write(w->ctx(), data.data() + 1000, 2000, nullptr), 2000);
    EXPECT_EQ(qvo_tell(w->ctx(), nullptr), 3000);
    // A write stream has no reader: nothing is read or sought.
    char c;
    EXPECT_EQ(qvo_read(w->ctx(), &c, 1, nullptr), -1);
    EXPECT_EQ(qvo_seek(w->ctx(), 0, nullptr), -1);
    EXPECT_EQ(qvo_getFileLength(w->ctx(), nullptr), -1);
    EXPECT_EQ(w->status().code, 0) << w->status().message;
    EXPECT_TRUE(qvo_close(w->ctx(), nullptr)) << w->status().message;
    // A closed stream refuses further writes with a status, and the object stays as closed.
    EXPECT_LE(qvo_write(w->ctx(), "x", 1, nullptr), 0);
    EXPECT_NE(w->status().code, 0);
  }
  EXPECT_EQ(fake().objectData("alpha", "f"), data);

  auto r = open("f", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*r) << status().message;
  EXPECT_EQ(qvo_getFileLength(r->ctx(), nullptr), 3000);
  std::vector<char> buf(3000);
  EXPECT_EQ(qvo_read(r->ctx(), buf.data(), 10, nullptr), 10);
  EXPECT_EQ(std::string(buf.data(), 10), data.substr(0, 10));
  EXPECT_EQ(qvo_seek(r->ctx(), 2990, nullptr), 2990);
  EXPECT_EQ(qvo_tell(r->ctx(), nullptr), 2990);
  EXPECT_EQ(qvo_readFully(r->ctx(), buf.data(), 10, nullptr), 10);
  EXPECT_EQ(std::string(buf.data(), 10), data.substr(2990));
  EXPECT_EQ(qvo_pread(r->ctx(), buf.data(), 5, 100, nullptr), 5);
  EXPECT_EQ(std::string(buf.data(), 5), data.substr(100, 5));
  // A read-fully past the end fails and moves nothing.
  EXPECT_LE(qvo_readFully(r->ctx(), buf.data(), 10, nullptr), 0);
  EXPECT_NE(r->status().code, 0);
  // A read stream refuses writes and flushes with a status: a write it cannot take must not pass
  // for one that wrote nothing. The stream stays usable.
  EXPECT_LE(qvo_write(r->ctx(), "x", 1, nullptr), 0);
  EXPECT_EQ(r->status().code, 3005);
  EXPECT_EQ(r->status().message, "stream is not open for writing");
  EXPECT_FALSE(qvo_flush(r->ctx(), nullptr));
  EXPECT_EQ(r->status().code, 3005);
  EXPECT_EQ(qvo_pread(r->ctx(), buf.data(), 5, 0, nullptr), 5) << r->status().message;
  EXPECT_EQ(qvo_getFinalizeReply(r->ctx(), nullptr), nullptr);
  EXPECT_TRUE(qvo_close(r->ctx(), nullptr)) << r->status().message;
}

// A write stream refuses the calls of a read stream the same way, and its data still lands.
TEST_P(ObjfsStreamTest, AWriteStreamRefusesReadsWithAStatus) {
  auto w = open("f", kWrite);
  ASSERT_TRUE(*w) << status().message;
  ASSERT_EQ(qvo_write(w->ctx(), "abc", 3, nullptr), 3);
  char buf[8];
  struct Row {
    const char* what;
    std::function<int64_t()> call;
    int64_t failed;
  };
  const std::vector<Row> rows = {
      {"read", [&] { return qvo_read(w->ctx(), buf, 2, nullptr); }, -1},
      {"read fully", [&] { return qvo_readFully(w->ctx(), buf, 2, nullptr); }, -1},
      {"pread", [&] { return qvo_pread(w->ctx(), buf, 2, 0, nullptr); }, -1},
      {"seek", [&] { return qvo_seek(w->ctx(), 1, nullptr); }, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.call(), row.failed);
    EXPECT_EQ(w->status().code, 3005);
    EXPECT_EQ(w->status().message, "stream is not open for reading");
  }
  EXPECT_TRUE(qvo_close(w->ctx(), nullptr)) << w->status().message;
  EXPECT_EQ(fake().objectData("alpha", "f"), "abc");
}

TEST_P(ObjfsStreamTest, ACloseThatLeavesTheUploadOpenHandsOutItsFinalizeReply) {
  auto w = open("big", kWrite, {{"QVO_CREATE_OPTS_OBJECT_LARGE_PART_THREHOLD", "0"}});
  ASSERT_TRUE(*w) << status().message;
  const std::string data(64, 'z');
  EXPECT_EQ(qvo_write(w->ctx(), data.data(), 64, nullptr), 64);
  objfs_test::Options keep({{"QVO_CLOSE_OPTS_IS_COMPLETE_FILE", "FALSE"}, {"some.other.key", "1"}});
  EXPECT_TRUE(qvo_close(w->ctx(), keep.get())) << w->status().message;
  EXPECT_FALSE(fake().objectData("alpha", "big").has_value()) << "the object is not completed";
  qvo_finalize_reply_result_t reply = qvo_getFinalizeReply(w->ctx(), nullptr);
  ASSERT_NE(reply, nullptr) << w->status().message;
  EXPECT_NE(qvo_getFinalizeReplyResultUploadId(reply), nullptr);
  qvo_freeFinalizeReplyResult(reply);
}

// Queued calls run one at a time in submission order: while the first call's callback holds the
// queue, the second has not run; a synchronous close then waits for both.
TEST_P(ObjfsStreamTest, QueuedCallsRunInOrderAndASynchronousCloseJoinsThem) {
  auto w = open("q", kWrite);
  ASSERT_TRUE(*w) << status().message;
  std::mutex m;
  std::vector<std::string> ran;
  std::latch release(1);
  const std::vector<std::string> parts = {"one-", "two-", "three-", "four"};
  std::vector<std::shared_ptr<QvoWriteCall>> calls;
  for (size_t i = 0; i < parts.size(); ++i) {
    calls.push_back(
        writeAsync(*w, parts[i], [&, i](std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCoreTask> task) {
          auto call = std::dynamic_pointer_cast<QvoWriteCall>(task);
          {
            std::lock_guard<std::mutex> lock(m);
            ran.push_back(parts[i] + std::to_string(call ? call->getResult() : -2) + (ctx->isOk() ? "" : textOf(ctx)));
          }
          if (i == 0) release.wait();
        }));
  }
  // The queue is held in the first callback: nothing after it has run.
  calls[1]->timeWait(w->realCtx(), 1);
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_LE(ran.size(), 1u);
  }
  for (const auto& c : calls) EXPECT_EQ(c->getCallId(), w->real()->getQueueId().value) << "one queue per stream";
  release.count_down();
  // A direct close of the object store's stream: every write queued before it has run.
  auto fam = family(*w);
  auto ctx = w->realCtx();
  auto close = fam->closeCall(ctx, fam->closeOptions(ctx));
  close->execute(ctx);
  EXPECT_TRUE(close->getResult()) << textOf(ctx);
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(ran, (std::vector<std::string>{"one-4", "two-4", "three-6", "four4"}));
  }
  EXPECT_EQ(fake().objectData("alpha", "q"), "one-two-three-four");

  // A call after the close completes at once with an error; its waiter returns.
  std::atomic<bool> called{false};
  std::atomic<int32_t> code{0};
  const std::string late = "late";
  auto after = writeAsync(*w, late, [&](std::shared_ptr<QvoStoreHandleCtx> c, std::shared_ptr<QvoCoreTask>) {
    code = c->getErrCode();
    called = true;
  });
  after->wait(w->realCtx());
  EXPECT_TRUE(called);
  EXPECT_NE(code.load(), 0);
  EXPECT_EQ(fake().objectData("alpha", "q"), "one-two-three-four");
}

// Two first asynchronous calls at the same moment start one queue, which both use.
TEST_P(ObjfsStreamTest, ConcurrentFirstQueuedCallsStartOneQueue) {
  for (int round = 0; round < 20; ++round) {
    auto w = open("c" + std::to_string(round), kWrite);
    ASSERT_TRUE(*w) << status().message;
    std::latch go(2);
    std::vector<std::shared_ptr<QvoTellCall>> calls(2);
    std::atomic<int> done{0};
    auto fam = family(*w);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        auto ctx = w->realCtx();
        auto call = fam->tellCall(ctx, fam->tellOptions(ctx));
        call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) { ++done; });
        calls[static_cast<size_t>(t)] = call;
        go.arrive_and_wait();
        w->realStore()->perform(ctx, call);
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& c : calls) c->wait(w->realCtx());
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(calls[0]->getCallId(), calls[1]->getCallId());
    EXPECT_EQ(calls[0]->getCallId(), w->real()->getQueueId().value);
    EXPECT_TRUE(qvo_close(w->ctx(), nullptr)) << w->status().message;
  }
}

// A timed wait on an asynchronous open waits for the open's run: while the open's callback is held
// the wait times out; once released, it returns with the stream made.
TEST_P(ObjfsStreamTest, TimedWaitOnAnAsynchronousOpenWaitsForTheOpen) {
  put("f", "data");
  auto probe = open("f", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*probe) << status().message;
  auto store = probe->realStore();
  auto fam = family(*probe);
  auto ctx = store->createStoreHandleCtx(nullptr);
  auto options = fam->openOptions(ctx);
  options->setPath(std::make_shared<std::string>(path("f")));
  options->setFlags(QVO_OPEN_READ_ONLY);
  auto call = fam->openCall(ctx, options);
  std::latch release(1);
  std::atomic<bool> opened{false};
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> task) {
    auto done = std::dynamic_pointer_cast<QvoOpenCall>(task);
    opened = done != nullptr && done->getResult() != nullptr;
    release.wait();
  });
  store->perform(ctx, call);
  auto waitCtx = store->createStoreHandleCtx(nullptr);
  call->timeWait(waitCtx, 1);
  EXPECT_EQ(waitCtx->getErrCode(), 1000) << "the run is still in its callback";
  EXPECT_EQ(textOf(waitCtx).rfind("1000 timeWait errno ", 0), 0u) << textOf(waitCtx);
  release.count_down();
  auto after = store->createStoreHandleCtx(nullptr);
  call->timeWait(after, 600000);
  EXPECT_EQ(after->getErrCode(), 0) << textOf(after);
  EXPECT_TRUE(opened);
  call->wait(after);
}

// With "async.enable" every call runs through the store's asynchronous path: queued calls on the
// stream's queue, the close too, which must not wait for its own queue.
class ObjfsAsyncStoreTest : public ObjfsStreamTest {
 protected:
  std::map<std::string, std::string> storeSettings() const override { return {{"async.enable", "true"}}; }
};

TEST_P(ObjfsAsyncStoreTest, StreamsWorkAndCloseDoesNotWaitForItself) {
  auto w = open("a", kWrite);
  ASSERT_TRUE(*w) << status().message;
  EXPECT_EQ(qvo_write(w->ctx(), "hello ", 6, nullptr), 6) << w->status().message;
  EXPECT_EQ(qvo_write(w->ctx(), "world", 5, nullptr), 5);
  EXPECT_EQ(qvo_tell(w->ctx(), nullptr), 11);
  EXPECT_TRUE(w->real()->isQueueInited()) << "the calls ran on the stream's queue";
  EXPECT_TRUE(qvo_close(w->ctx(), nullptr)) << w->status().message;
  EXPECT_TRUE(w->real()->isQueueStopped());
  EXPECT_EQ(fake().objectData("alpha", "a"), "hello world");
  // After the close the stream refuses further calls with a status.
  EXPECT_LE(qvo_write(w->ctx(), "x", 1, nullptr), 0);
  EXPECT_NE(w->status().code, 0);

  auto r = open("a", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*r) << status().message;
  char buf[11];
  EXPECT_EQ(qvo_readFully(r->ctx(), buf, 11, nullptr), 11) << r->status().message;
  EXPECT_EQ(std::string(buf, 11), "hello world");
  EXPECT_EQ(qvo_pread(r->ctx(), buf, 5, 6, nullptr), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(qvo_getFileLength(r->ctx(), nullptr), 11);
  EXPECT_TRUE(qvo_close(r->ctx(), nullptr)) << r->status().message;
}

// Opens and closes are counted when metrics are on: the write counters only for writers that
// started, the read open counter also for a reader whose start failed.
class ObjfsMetricsTest : public ObjfsStreamTest {
 protected:
  std::map<std::string, std::string> storeSettings() const override { return {{"metrics.level", "1"}}; }
};

TEST_P(ObjfsMetricsTest, OpensAndClosesAreCounted) {
  const char* names[] = {"tarvosdk_write_stream_open_count", "tarvosdk_write_stream_close_count",
                         "tarvosdk_read_stream_open_count", "tarvosdk_read_stream_close_count"};
  std::vector<double> before;
  for (const char* n : names) before.push_back(rest_test::metricValue(n));
  {
    auto w = open("m", kWrite);
    ASSERT_TRUE(*w) << status().message;
    EXPECT_EQ(qvo_write(w->ctx(), "abc", 3, nullptr), 3);
    EXPECT_TRUE(qvo_close(w->ctx(), nullptr)) << w->status().message;
    auto r = open("m", QVO_OPEN_READ_ONLY);
    ASSERT_TRUE(*r) << status().message;
    EXPECT_TRUE(qvo_close(r->ctx(), nullptr)) << r->status().message;
    // A refused open counts nothing.
    EXPECT_FALSE(*open("m", QVO_OPEN_CREATE));
  }
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rest_test::metricValue(names[i]) - before[i], 1.0) << names[i];
}


// Streams of the flushable writer ("fuse.flush.enable"): a flush that failed, explicit or timed
// ("flush.interval.millisecond" 0 flushes after every write), is never followed by a flush or a
// close that reports the bytes stored.
class MendObjfsFlushTest : public ObjfsStreamTest {
 protected:
  std::map<std::string, std::string> storeSettings() const override { return {{"fuse.flush.enable", "true"}}; }
  void refusePutsOf(const std::string& key) {
    fake().server().addFaults("PUT", "/" + key, {fake().errorFault(403, "AccessDenied", "Put refused")});
  }
  bool flushable(const Stream& s) const {
    return s.writer() != nullptr && dynamic_cast<QvdcFlushableWriter*>(s.writer()->getWriter().get()) != nullptr;
  }
  // A retried flush and the close fail, and nothing is stored.
  void expectNothingReportedStored(const Stream& w, const std::string& key) {
    EXPECT_FALSE(qvo_flush(w.ctx(), nullptr)) << "a retried flush";
    EXPECT_EQ(w.status().code, 4115) << w.status().message;
    EXPECT_FALSE(qvo_close(w.ctx(), nullptr)) << "the close";
    EXPECT_EQ(w.status().code, 4115) << w.status().message;
    EXPECT_FALSE(qvo_close(w.ctx(), nullptr)) << "a retried close";
    EXPECT_FALSE(fake().objectData("alpha", key).has_value());
  }
};

class MendObjfsTimedFlushTest : public MendObjfsFlushTest {
 protected:
  std::map<std::string, std::string> storeSettings() const override {
    return {{"fuse.flush.enable", "true"}, {"flush.interval.millisecond", "0"}};
  }
};

TEST_P(MendObjfsFlushTest, AFailedFlushIsNeverReportedAsStoredLater) {
  refusePutsOf("f");
  auto w = open("f", kWrite);
  ASSERT_TRUE(*w) << status().message;
  ASSERT_TRUE(flushable(*w));
  EXPECT_EQ(qvo_write(w->ctx(), "hello", 5, nullptr), 5) << w->status().message;
  EXPECT_FALSE(qvo_flush(w->ctx(), nullptr));
  EXPECT_NE(w->status().message.find("Put refused"), std::string::npos) << w->status().message;
  expectNothingReportedStored(*w, "f");
}

TEST_P(MendObjfsTimedFlushTest, AFailedTimedFlushFailsTheWriteAndEveryLaterCall) {
  refusePutsOf("t");
  auto w = open("t", kWrite);
  ASSERT_TRUE(*w) << status().message;
  ASSERT_TRUE(flushable(*w));
  EXPECT_LE(qvo_write(w->ctx(), "hello", 5, nullptr), 0) << "the write whose flush failed";
  EXPECT_NE(w->status().message.find("Put refused"), std::string::npos) << w->status().message;
  expectNothingReportedStored(*w, "t");
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsStreamTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, MendObjfsFlushTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, MendObjfsTimedFlushTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsMetricsTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsAsyncStoreTest, OBJFS_SCHEMES);

}  // namespace
