// The object prefetcher and its prefetch tasks against the fake object store, on the download
// thread pool and under the download coroutine controller: short replies are failures with their
// text, a bounded wait that times out and later succeeds, the refusal when too many downloads are
// queued; and the per-stream metrics of reads, labelled with the reading stream's uuid.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/io/qvdc_prefetcher.h"
#include "core/io/qvdc_preread_metrics.h"
#include "core/io/qvdc_reader.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_io_options.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "helpers/streams_test_support.h"
#include "runtime/coro/io_context_pool.h"
#include "testing/thread_sleeps.h"

using namespace rest_test;
using namespace streams_test;
using qvo::testing::FakeFault;

namespace {

// The value of a series in the Prometheus text: `name` alone, or labelled uuid="<uuid>".
double seriesValue(const std::string& name, const std::string& uuid = "") {
  const std::string text = QvoStoreCore::getInstance().getMetricsService()->dumpPrometheus(QvoMetricsDumperType::ALL);
  const std::string prefix = uuid.empty() ? name + " " : name + "{uuid=\"" + uuid + "\"} ";
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
  }
  return 0;
}

std::shared_ptr<QvoIOBuffer> poolBuffer(int64_t size) {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto buffer = QvoStoreCore::getInstance().getIOBufferService()->acquire(ctx, size, nullptr);
  EXPECT_TRUE(ctx->isOk()) << ctxText(ctx);
  return buffer;
}

// Waits (bounded) until the task has ended.
bool waitReady(QvcomPrefetchTask& task) {
  for (int i = 0; i < 3000 && !task.isReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return task.isReady();
}

class StreamsPrefetchTest : public ::testing::TestWithParam<std::tuple<QvdcObjectType, bool>> {
 protected:
  void SetUp() override {
    enableMetrics();
    store_ = std::make_unique<RestStore>(std::get<0>(GetParam()));
    store_->options()->setDownloadAsyncEnable(std::get<1>(GetParam()));
    data_ = objectBytes(200000, 5);
    store_->fake().putObject("bkt", "pf", data_);
    store_->fake().putObject("bkt", "five", "abcde");
    metrics_ = std::make_shared<QvdcPrereadMetrics>(std::make_shared<std::string>("pf-stream"));
  }
  std::shared_ptr<QvdcPrefetcher> prefetcher(const std::string& key) {
    return std::make_shared<QvdcPrefetcher>(store_->options(), objectPath(std::get<0>(GetParam()), key));
  }

  std::unique_ptr<RestStore> store_;
  std::string data_;
  std::shared_ptr<QvdcPrereadMetrics> metrics_;
};

TEST_P(StreamsPrefetchTest, FetchesAndTasksDeliverTheRange) {
  auto p = prefetcher("pf");
  EXPECT_EQ(p->isAsyncDownload(), std::get<1>(GetParam()));
  EXPECT_EQ(*p->getBucket(), "bkt");
  EXPECT_EQ(*p->getObjectKey(), "pf");
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  std::string out(1000, '\0');
  p->fetch(ctx, 5000, 1000, out.data(), metrics_);
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  EXPECT_EQ(out, data_.substr(5000, 1000));

  auto buffer = poolBuffer(3000);
  p->bufferFetch(ctx, 7000, 3000, buffer, metrics_);
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  EXPECT_EQ(buffer->getPageData(ctx)->substr(0, 3000), data_.substr(7000, 3000));

  auto task = p->submitPrefetchTask(ctx, 150000, 50000, metrics_);
  ASSERT_TRUE(task) << ctxText(ctx);
  auto filled = task->getBuffer(ctx, metrics_);
  ASSERT_TRUE(filled) << ctxText(ctx);
  EXPECT_TRUE(task->isReady());
  EXPECT_TRUE(filled->getPageData(ctx)->substr(0, 50000) == data_.substr(150000, 50000));
  // Once completed, every call answers the same at once.
  EXPECT_EQ(task->getBuffer(ctx, metrics_), filled);
}

// A reply shorter than asked (the range reaches past the object's end) is a failure naming both
// lengths, never a success (the GET call itself, or the prefetcher's own check, refuses it); the 5
// bytes stay where they arrived.
void expectShortReply(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  EXPECT_TRUE(ctx->getErrCode() == 1000 || ctx->getErrCode() == 3009) << ctxText(ctx);
  const std::string m = ctx->getErrMsg() ? *ctx->getErrMsg() : std::string();
  EXPECT_NE(m.find('8'), std::string::npos) << m;
  EXPECT_NE(m.find('5'), std::string::npos) << m;
}

TEST_P(StreamsPrefetchTest, AShortReplyFailsWithItsLengths) {
  auto p = prefetcher("five");
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  std::string out(8, '\0');
  p->fetch(ctx, 0, 8, out.data(), metrics_);
  expectShortReply(ctx);
  EXPECT_EQ(out.substr(0, 5), "abcde");

  ctx = std::make_shared<QvdcStoreHandleCtx>();
  p->bufferFetch(ctx, 0, 8, poolBuffer(8), metrics_);
  expectShortReply(ctx);

  ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto task = p->doSubmitTask(ctx, poolBuffer(8), 0, 8, metrics_);
  ASSERT_TRUE(task) << ctxText(ctx);
  EXPECT_EQ(task->getBuffer(ctx, metrics_), nullptr);
  expectShortReply(ctx);
}

TEST_P(StreamsPrefetchTest, AFailedRequestReachesTheWaiter) {
  auto p = prefetcher("missing");
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto task = p->doSubmitTask(ctx, poolBuffer(100), 0, 100, metrics_);
  ASSERT_TRUE(task) << ctxText(ctx);
  EXPECT_EQ(task->getBuffer(ctx, metrics_), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 3001) << ctxText(ctx);
  // A context that already failed makes no request and keeps its failure.
  store_->fake().server().clearJournal();
  auto failed = std::make_shared<QvdcStoreHandleCtx>();
  failed->setError(4120, "earlier");
  prefetcher("pf")->bufferFetch(failed, 0, 100, poolBuffer(100), metrics_);
  EXPECT_EQ(*failed->getErrMsg(), "earlier");
  EXPECT_EQ(store_->fake().server().countRequests("GET"), 0u);
}

// The pieces of one read into the caller's memory: with async downloads all but the first start on
// the stream's I/O context while the caller's thread reads the first, so their GETs overlap;
// otherwise one GET asks for them all. The call returns once every piece has ended: a piece that
// failed fails the read, the others' bytes are in place by then.
constexpr int64_t kPiecesFrom = 1000;
const std::vector<std::pair<int64_t, int64_t>> kReadPieces = {{1000, 30000}, {31000, 30000}, {61000, 29000}};
constexpr int64_t kPiecesLength = 89000;

TEST_P(StreamsPrefetchTest, ThePiecesOfAReadAreFetchedAtOnceWithAsyncDownloads) {
  const bool async = std::get<1>(GetParam());
  auto p = prefetcher("pf");
  store_->fake().setGetDelay(std::chrono::milliseconds(100));
  store_->fake().server().clearJournal();
  std::string out(kPiecesLength, '\0');
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  p->fetchPieces(ctx, kReadPieces, out.data(), metrics_);
  store_->fake().setGetDelay(std::chrono::milliseconds(0));
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  EXPECT_TRUE(out == data_.substr(kPiecesFrom, kPiecesLength));
  EXPECT_EQ(store_->fake().server().countRequests("GET"), async ? kReadPieces.size() : 1u);
  EXPECT_EQ(store_->fake().maxGetsInFlight(), async ? static_cast<int>(kReadPieces.size()) : 1);
}

TEST_P(StreamsPrefetchTest, AFailedPieceFailsTheReadOnceEveryPieceEnded) {
  const bool async = std::get<1>(GetParam());
  auto p = prefetcher("pf");
  store_->fake().setGetDelay(std::chrono::milliseconds(100));
  store_->fake().server().addFaults("GET", "/", {FakeFault::withStatus(403)});
  std::string out(kPiecesLength, '\0');
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  p->fetchPieces(ctx, kReadPieces, out.data(), metrics_);
  // Read before anything else can run: a piece still going would not have its bytes yet.
  size_t whole = 0;
  for (const auto& [offset, length] : kReadPieces) {
    whole += out.compare(static_cast<size_t>(offset - kPiecesFrom), static_cast<size_t>(length), data_,
                         static_cast<size_t>(offset), static_cast<size_t>(length)) == 0;
  }
  store_->fake().setGetDelay(std::chrono::milliseconds(0));
  EXPECT_FALSE(ctx->isOk());
  EXPECT_EQ(whole, async ? kReadPieces.size() - 1 : 0u);
}

// A task whose buffer lost its page ends at once with 1000 and sends nothing.
TEST_P(StreamsPrefetchTest, ATaskWithoutItsPageEndsAtOnce) {
  auto p = prefetcher("pf");
  p->setTaskWait(std::chrono::seconds(60));  // an unbounded-looking wait: the task must end by itself
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto buffer = poolBuffer(1000);
  buffer->releasePageData(ctx);
  store_->fake().server().clearJournal();
  auto task = p->doSubmitTask(ctx, buffer, 0, 1000, metrics_);
  ASSERT_TRUE(task) << ctxText(ctx);
  EXPECT_EQ(task->getBuffer(ctx, metrics_), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1000) << ctxText(ctx);
  EXPECT_EQ(store_->fake().server().countRequests("GET"), 0u);
}

// The wait for a task is bounded; a task that ends after the wait gives its buffer to a later call.
TEST_P(StreamsPrefetchTest, TheWaitIsBoundedAndALaterCallGetsTheBuffer) {
  auto p = prefetcher("pf");
  p->setTaskWait(std::chrono::milliseconds(100));
  store_->fake().server().addFaults("GET", "/", {FakeFault::delayed(std::chrono::milliseconds(1500))});
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto task = p->doSubmitTask(ctx, poolBuffer(4000), 1000, 4000, metrics_);
  ASSERT_TRUE(task) << ctxText(ctx);
  EXPECT_EQ(task->getBuffer(ctx, metrics_), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4117);
  EXPECT_EQ(ctx->getErrMsg()->rfind("Wait for async read task timeout after ", 0), 0u) << ctxText(ctx);
  ASSERT_TRUE(waitReady(*task));
  ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto buffer = task->getBuffer(ctx, metrics_);
  ASSERT_TRUE(buffer) << ctxText(ctx);
  EXPECT_EQ(buffer->getPageData(ctx)->substr(0, 4000), data_.substr(1000, 4000));
}

INSTANTIATE_TEST_SUITE_P(Downloads, StreamsPrefetchTest,
                         ::testing::Combine(::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(dialectName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_coroutine" : "_pool");
                         });

// A runnable that blocks its worker until released.
class BlockingRunnable : public QvcomRunnable {
 public:
  explicit BlockingRunnable(std::shared_ptr<std::atomic<bool>> open) : open_(std::move(open)) {}
  void doRun() override {
    while (!open_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

 private:
  std::shared_ptr<std::atomic<bool>> open_;
};

// With 20 runnables queued a download is still taken; with 21 it is refused at once.
TEST(StreamsPrefetchLimitTest, TheDownloadPoolRefusesPast20Queued) {
  enableMetrics();
  RestStore store(QvdcObjectType::Vos);
  store.fake().putObject("bkt", "q", objectBytes(1000));
  auto& resources = QvcomResourceManager::Instance();
  const QvcomResourceManagerConf saved = resources.getConf();
  QvcomResourceManagerConf conf = saved;
  conf.downloadThreads = 1;
  resources.init(conf);
  resources.reset();
  auto pool = resources.getDownloadThreadPool();
  auto open = std::make_shared<std::atomic<bool>>(false);
  pool->submit(std::make_shared<BlockingRunnable>(open));  // occupies the one worker
  for (int i = 0; i < 20 && pool->getQueueSize() < 20; ++i) pool->submit(std::make_shared<BlockingRunnable>(open));
  // The worker may not have taken the first one yet.
  for (int i = 0; i < 500 && pool->getQueueSize() > 19; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  while (pool->getQueueSize() < 20) pool->submit(std::make_shared<BlockingRunnable>(open));
  ASSERT_EQ(pool->getQueueSize(), 20u);

  QvdcPrefetcher p(store.options(), objectPath(QvdcObjectType::Vos, "q"));
  auto metrics = std::make_shared<QvdcPrereadMetrics>(std::make_shared<std::string>("limit"));
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto accepted = p.doSubmitTask(ctx, poolBuffer(1000), 0, 1000, metrics);
  ASSERT_TRUE(accepted) << ctxText(ctx);
  EXPECT_EQ(pool->getQueueSize(), 21u);
  EXPECT_EQ(seriesValue("tarvosdk_prefetch_thread_pool_queue_size"), 21);
  auto refused = p.doSubmitTask(ctx, poolBuffer(1000), 0, 1000, metrics);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1000);
  EXPECT_EQ(*ctx->getErrMsg(), "Too many pending download tasks");

  open->store(true);
  ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto buffer = accepted->getBuffer(ctx, metrics);
  ASSERT_TRUE(buffer) << ctxText(ctx);
  EXPECT_EQ(buffer->getPageData(ctx)->substr(0, 1000), objectBytes(1000));
  resources.init(saved);
  resources.reset();
}

// ---- where a stream's downloads run

// Two streams reading one object in pieces, one download after the other, with a pool of 8 I/O
// contexts none of which runs yet: 0 when each stream's downloads started on one context, else
// what went wrong.
int streamsSequentialDownloads() {
  constexpr int kContexts = 8;
  constexpr int kTasks = 8;
  constexpr int kPiece = 4096;
  qvrt::coro::globalIoContextPool(kContexts);
  RestStore store(QvdcObjectType::S3);
  store.options()->setDownloadAsyncEnable(true);
  const std::string data = objectBytes(kTasks * kPiece, 3);
  store.fake().putObject("bkt", "seq", data);
  auto metrics = std::make_shared<QvdcPrereadMetrics>(std::make_shared<std::string>("seq"));
  auto run = [&](QvdcPrefetcher& p) {
    for (int i = 0; i < kTasks; ++i) {
      auto ctx = std::make_shared<QvdcStoreHandleCtx>();
      auto task = p.doSubmitTask(ctx, poolBuffer(kPiece), int64_t{i} * kPiece, kPiece, metrics);
      auto buffer = task ? task->getBuffer(ctx, metrics) : nullptr;
      if (!buffer || buffer->getPageData(ctx)->substr(0, kPiece) != data.substr(i * kPiece, kPiece)) return false;
    }
    return true;
  };
  QvdcPrefetcher first(store.options(), objectPath(QvdcObjectType::S3, "seq"));
  if (!run(first)) return 1;
  // The stream's context, and those of its connections and of the connection pool's timers.
  const int threads = qvo::testing::threadsNamed("coro-io-");
  if (threads > kContexts / 2) return 10 + threads;
  QvdcPrefetcher second(store.options(), objectPath(QvdcObjectType::S3, "seq"));
  if (!run(second)) return 2;
  if (qvo::testing::threadsNamed("coro-io-") > kContexts / 2 + 1) return 3;
  return 0;
}

// In a process of its own, so that no I/O thread of the pool runs yet. Taking the pool's next
// context for each download started a thread on every context of the pool for one sequential
// reader.
TEST(StreamsPrefetchExecutorDeathTest, OneStreamsDownloadsStartOnOneIoContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(streamsSequentialDownloads()), ::testing::ExitedWithCode(0), "");
}

// ---- metrics

TEST(StreamsMetricsTest, ReportsAreLevelledAndLabelledWithTheStream) {
  enableMetrics();  // level 3
  QvdcPrereadMetrics metrics(std::make_shared<std::string>("m-uuid"));
  EXPECT_EQ(*metrics.getUUID(), "m-uuid");
  const double dyn = seriesValue("tarvosdk_stream_read_total_count", "m-uuid");
  const double stat = seriesValue("tarvosdk_prefetch_read_total_count");
  metrics.incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_read_total_count", 2, 3);
  metrics.incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_read_total_count", 100, 4);  // above the level
  metrics.incCounter(QvoMetricsType::STATIC, "tarvosdk_prefetch_read_total_count", 5, 1);
  metrics.incCounter(static_cast<QvoMetricsType>(2), "tarvosdk_prefetch_read_total_count", 7, 1);
  EXPECT_EQ(seriesValue("tarvosdk_stream_read_total_count", "m-uuid"), dyn + 2);
  EXPECT_EQ(seriesValue("tarvosdk_prefetch_read_total_count"), stat + 5);
  metrics.setGauge(QvoMetricsType::STATIC, "tarvosdk_prefetch_coroutine_count", 9, 3);
  EXPECT_EQ(seriesValue("tarvosdk_prefetch_coroutine_count"), 9);
  metrics.setGauge(QvoMetricsType::STATIC, "tarvosdk_prefetch_coroutine_count", 4, 4);
  EXPECT_EQ(seriesValue("tarvosdk_prefetch_coroutine_count"), 9);
}

// Positional and vectored reads count their requests and bytes under the reading stream's uuid,
// failed requests too.
TEST(StreamsMetricsTest, ReadsCountRequestsAndBytesPerStream) {
  enableMetrics();
  RestStore store(QvdcObjectType::Vos);
  store.fake().putObject("bkt", "counted", objectBytes(100000));
  auto reader = openReader(store, "counted", storeConfig(QvdcObjectType::Vos));
  auto ctx = streamCtx("counted-stream");
  const double gets = seriesValue("tarvosdk_stream_getObject_count", "counted-stream");
  const double bytes = seriesValue("tarvosdk_stream_read_total_bytes", "counted-stream");
  std::string buffer(1000, '\0'), second(1000, '\0');
  int64_t count = 0;
  reader->pread(ctx, 0, 1000, buffer.data(), count);
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  std::vector<std::shared_ptr<QvoPreadRange>> ranges = {std::make_shared<QvoPreadRange>(buffer.data(), 1000, 0),
                                                        std::make_shared<QvoPreadRange>(second.data(), 1000, 90000)};
  reader->preadv(ctx, ranges, count);
  ASSERT_TRUE(ctx->isOk()) << ctxText(ctx);
  store.fake().server().addFaults("GET", "/", {FakeFault::withStatus(403)});
  reader->pread(ctx, 0, 500, buffer.data(), count);
  EXPECT_FALSE(ctx->isOk());
  EXPECT_EQ(seriesValue("tarvosdk_stream_getObject_count", "counted-stream"), gets + 4);
  EXPECT_EQ(seriesValue("tarvosdk_stream_read_total_bytes", "counted-stream"), bytes + 3500);
  reader->close(ctx);
}

}  // namespace
