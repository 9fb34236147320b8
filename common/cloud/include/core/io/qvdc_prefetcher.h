// The object store as the data source of read-ahead: synchronous ranged reads into caller memory
// or a pool buffer, and background downloads (prefetch tasks) on the process-wide download
// coroutine controller or download thread pool. Every request is a ranged GetObject of one object.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/qvcom_prefetcher.h"
#include "runtime/coro/lazy.h"

class QvdcObjectHttpOptions;
class QvdcStoreHandleCtx;
namespace qvrt::coro {
class IoExecutor;
}

// A prefetch task whose run ends once: the outcome is published under the task's lock, then every
// caller waiting in getBuffer is woken. getBuffer waits a bounded time and never cancels the run.
class QvdcOneShotPrefetchTask : public QvcomPrefetchTask {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{10000};

  QvdcOneShotPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, int64_t offset, int64_t length,
                          std::chrono::milliseconds wait);

  // The download, not yet started. Run it once; it refers to the task by plain pointer, so whoever
  // starts it keeps the task alive until it ends.
  virtual qvrt::coro::Lazy<void> asyncDoRun() = 0;
  // Runs asyncDoRun to its end on the calling thread; an exception it lets out ends the task with
  // 1000 "Prefetch task failed: ...".
  void doRun() override;

  bool isReady() override { return _ready.load(std::memory_order_acquire); }
  // The buffer once the run has ended well; null with 4117 when the run has not ended within the
  // wait, or with the run's failure.
  std::shared_ptr<QvoIOBuffer> getBuffer(const QvoHandleCtxPtr& ctx,
                                         const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;

 protected:
  // Publishes the outcome (code 0: the buffer holds the range); only the first call counts.
  void complete(int32_t code, std::shared_ptr<std::string> message);

 private:
  std::condition_variable _cond;
  std::mutex _mutex;
  std::atomic<bool> _ready{false};
  int32_t _errCode = 0;
  std::shared_ptr<std::string> _errMsg;
  std::chrono::milliseconds _wait;
};

class QvdcPrefetchTask : public QvdcOneShotPrefetchTask {
 public:
  QvdcPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, std::shared_ptr<QvdcObjectHttpOptions> options,
                   std::shared_ptr<std::string> objectKey, std::shared_ptr<std::string> bucket, int64_t offset,
                   int64_t length, const std::shared_ptr<QvcomPrefetchMetrics>& metrics,
                   std::chrono::milliseconds wait = kDefaultWait);
  ~QvdcPrefetchTask() override;

  qvrt::coro::Lazy<void> asyncDoRun() override;

  const std::shared_ptr<std::string>& getUUID() const { return _uuid; }

 private:
  std::shared_ptr<QvdcObjectHttpOptions> _options;
  std::shared_ptr<std::string> _objectKey;
  std::shared_ptr<std::string> _bucket;
  std::shared_ptr<std::string> _uuid;
};

// The page of `buffer` when it has room for `length` bytes; otherwise null with the page's own
// failure, 1000 "page is null when get buffer" or 1000 "buffer length is <size> expected
// <length>" in ctx. Whoever fills the page through it never writes past its end.
std::shared_ptr<std::string> qvdcPageFor(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoIOBuffer>& buffer,
                                         int64_t length);

// More queued download runnables than this refuse a prefetch task.
inline constexpr uint32_t kQvdcMaxQueuedDownloads = 20;

// Starts `task` on the process-wide download path: under the download coroutine controller when
// `async` (the coroutine starts on an I/O thread), otherwise as a runnable on the download thread
// pool while at most kQvdcMaxQueuedDownloads tasks wait there. Never waits for room: a refusal
// leaves 1000 "Too many pending download tasks" in ctx and returns false. Pool refusals are
// counted over the process; the 1st, 101st, 201st ... is logged at INFO with the queue size.
// `poolTrace`, when set, gives the verbosity-99 line logged before a pool submission. The path's
// load goes to `metrics` (level 3) when it is not null. `executor`, when set, is the I/O context an
// async download starts on; otherwise the I/O pool's next one.
bool qvdcSubmitDownload(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvdcOneShotPrefetchTask>& task, bool async,
                        const std::shared_ptr<QvcomPrefetchMetrics>& metrics,
                        const std::function<std::string()>& poolTrace = nullptr,
                        qvrt::coro::IoExecutor* executor = nullptr);
// Pool refusals of qvdcSubmitDownload so far in this process.
uint64_t qvdcDownloadRefusals();

class QvdcPrefetcher : public QvcomPrefetcher {
 public:
  QvdcPrefetcher(std::shared_ptr<QvdcObjectHttpOptions> options, std::shared_ptr<std::string> uri);
  ~QvdcPrefetcher() override = default;

  void fetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer,
             const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  // With async downloads the pieces but the first start on the stream's I/O context, each its own
  // GET, while the caller's thread reads the first; otherwise one GET of them all.
  void fetchPieces(const QvoHandleCtxPtr& ctx, const std::vector<std::pair<int64_t, int64_t>>& pieces, char* buffer,
                   const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  void bufferFetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                   const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                   const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  bool isAsyncDownload() const override;
  std::shared_ptr<QvcomPrefetchTask> doSubmitTask(const QvoHandleCtxPtr& ctx,
                                                  const std::shared_ptr<QvoIOBuffer>& ioBuffer, int64_t offset,
                                                  int64_t length,
                                                  const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;

  // How long a consumer waits for one of this prefetcher's tasks (10 seconds unless changed).
  void setTaskWait(std::chrono::milliseconds wait) { _taskWait = wait; }
  const std::shared_ptr<std::string>& getBucket() const { return _bucket; }
  const std::shared_ptr<std::string>& getObjectKey() const { return _objectKey; }

 private:
  // One ranged GET into `data` (a view of `length` bytes, or the whole string `body`).
  void rangedGet(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* data,
                 const std::shared_ptr<std::string>& body, const std::shared_ptr<QvcomPrefetchMetrics>& metrics);

  // The I/O context of this stream's async downloads (see _executor).
  qvrt::coro::IoExecutor* ioExecutor();
  // One ranged GET into the `length` bytes at `data`, on an I/O context; the outcome in `own`.
  qvrt::coro::Lazy<void> pieceGet(int64_t offset, int64_t length, char* data, std::shared_ptr<QvdcStoreHandleCtx> own);

  std::shared_ptr<QvdcObjectHttpOptions> _options;
  std::shared_ptr<std::string> _uri;
  std::shared_ptr<std::string> _objectKey;
  std::shared_ptr<std::string> _bucket;
  std::chrono::milliseconds _taskWait = QvdcPrefetchTask::kDefaultWait;
  // The I/O context this stream's async downloads start on, taken from the pool at the first one:
  // a stream's downloads do not start a thread on every context of the pool, streams still spread
  // over it.
  std::atomic<qvrt::coro::IoExecutor*> _executor{nullptr};
};
