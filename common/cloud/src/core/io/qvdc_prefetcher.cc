/*
 * Reads byte ranges of one object, either at once for the caller or ahead of time through a task.
 * Both ways issue a ranged get and treat a reply of another length than asked as a failure. A task
 * is handed to the coroutine controller or to the thread pool, depending on the options. It
 * publishes its outcome through complete, and getBuffer blocks on that outcome for a limited time.
 * Reads of several pieces run side by side and write directly into the caller's memory, so
 * fetchPieces may not return while one is running.
 */
#include "core/io/qvdc_prefetcher.h"

#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/io/qvdc_preread_metrics.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvcom_coroutine_controller.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvdc_url.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sync_await.h"

namespace {

constexpr const char* kStreamGetObjectCount = "tarvosdk_stream_getObject_count";
constexpr const char* kTooManyDownloads = "Too many pending download tasks";

// Whole seconds are shown as such: 30000 ms gives "30 seconds", 1500 ms gives "1500 milliseconds".
std::string waitText(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " seconds";
  return std::to_string(wait.count()) + " milliseconds";
}

// "<failure> as request length N does not equal to result length M" when the reply of `call`
// does not hold the `length` bytes asked; empty when it does.
std::string shortReply(const char* failure, QvdcGetObjectInnerCall& call, int64_t length) {
  const auto response = call.getResponse();
  // A missing response counts as -1, so it differs even from a request for 0 bytes.
  const int64_t received = response ? static_cast<int64_t>(response->getObjectDataView().size()) : -1;
  if (received == length) return {};
  return std::string(failure) + " as request length " + std::to_string(length) + " does not equal to result length " +
         std::to_string(received);
}

}  // namespace

// ---- QvdcOneShotPrefetchTask

QvdcOneShotPrefetchTask::QvdcOneShotPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, int64_t offset, int64_t length,
                                                 std::chrono::milliseconds wait)
    : QvcomPrefetchTask(std::move(buffer), offset, length), _errMsg(std::make_shared<std::string>()), _wait(wait) {}

// The first outcome wins and later calls change nothing, so the catch blocks in doRun may call
// this without knowing how far the task got. The flag is set under the mutex; otherwise a waiter
// could test it, miss the notification and sleep until its timeout. A null message becomes an
// empty one, so that _errMsg can be handed on as it is.
void QvdcOneShotPrefetchTask::complete(int32_t code, std::shared_ptr<std::string> message) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_ready.load(std::memory_order_relaxed)) return;
    _errCode = code;
    _errMsg = message ? std::move(message) : std::make_shared<std::string>();
    _ready.store(true, std::memory_order_release);
  }
  _cond.notify_all();
}

// Entry point on a pool thread, which it blocks until the coroutine ends. An exception is turned
// into an outcome, since getBuffer would otherwise wait out its full time and report a timeout in
// place of the cause.
void QvdcOneShotPrefetchTask::doRun() {
  try {
    qvrt::coro::syncAwait(asyncDoRun());
  } catch (const std::exception& e) {
    complete(1000, std::make_shared<std::string>(std::string("Prefetch task failed: ") + e.what()));
  } catch (...) {
    complete(1000, std::make_shared<std::string>("Prefetch task failed"));
  }
}

// Returns the buffer's page only if it can hold length bytes; a larger page is accepted. A page of
// 4096 bytes with length 5000 gives "buffer length is 4096 expected 5000". In each failing case
// ctx carries an error and the result is null.
std::shared_ptr<std::string> qvdcPageFor(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoIOBuffer>& buffer,
                                         int64_t length) {
  std::shared_ptr<std::string> data = buffer ? buffer->getPageData(ctx) : nullptr;
  if (!ctx->isOk()) return nullptr;
  if (!data) {
    ctx->setError(1000, "page is null when get buffer");
    return nullptr;
  }
  if (length < 0 || static_cast<int64_t>(data->size()) < length) {
    ctx->setError(1000, "buffer length is " + std::to_string(data->size()) + " expected " + std::to_string(length));
    return nullptr;
  }
  return data;
}

// Blocks until complete has run or _wait is over. A timeout reports an error but does not stop the
// task, which may still fill the page afterwards. The outcome is not used up: a later call returns
// the same buffer or the same error.
std::shared_ptr<QvoIOBuffer> QvdcOneShotPrefetchTask::getBuffer(const QvoHandleCtxPtr& ctx,
                                                                const std::shared_ptr<QvcomPrefetchMetrics>&) {
  std::unique_lock<std::mutex> lock(_mutex);
  if (!_cond.wait_for(lock, _wait, [this] { return _ready.load(std::memory_order_acquire); })) {
    ctx->setError(4117, "Wait for async read task timeout after " + waitText(_wait));
    return nullptr;
  }
  if (_errCode != 0) {
    ctx->setError(_errCode, _errMsg);
    return nullptr;
  }
  return _buffer;
}

// ---- QvdcPrefetchTask

QvdcPrefetchTask::QvdcPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, std::shared_ptr<QvdcObjectHttpOptions> options,
                                   std::shared_ptr<std::string> objectKey, std::shared_ptr<std::string> bucket,
                                   int64_t offset, int64_t length,
                                   const std::shared_ptr<QvcomPrefetchMetrics>& metrics,
                                   std::chrono::milliseconds wait)
    : QvdcOneShotPrefetchTask(std::move(buffer), offset, length, wait),
      _options(std::move(options)),
      _objectKey(std::move(objectKey)),
      _bucket(std::move(bucket)) {
  // Only the uuid is kept from the metrics object. With another kind of metrics, or none, it stays
  // null and asyncDoRun skips the request counter.
  if (auto own = std::dynamic_pointer_cast<QvdcPrereadMetrics>(metrics)) _uuid = own->getUUID();
  VLOG(99) << "QvdcPrefetchTask vosKey " << QvoStrUtil::toPrint(_objectKey) << " bucket "
           << QvoStrUtil::toPrint(_bucket) << " uuid " << QvoStrUtil::toPrint(_uuid);
}

QvdcPrefetchTask::~QvdcPrefetchTask() = default;

// Downloads the range into the task's page. The page is fetched here and not at construction, so
// that its cost falls on the thread that runs the download. The locals live in the coroutine
// frame, which keeps the page and the request alive while the coroutine is suspended.
qvrt::coro::Lazy<void> QvdcPrefetchTask::asyncDoRun() {
  VLOG(99) << "Start pre-read task for vosKey " << QvoStrUtil::toPrint(_objectKey) << " bucket "
           << QvoStrUtil::toPrint(_bucket) << " uuid " << QvoStrUtil::toPrint(_uuid) << " offset " << _offset
           << " length " << _size;
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  std::shared_ptr<std::string> data = _buffer ? _buffer->getPageData(ctx) : nullptr;
  if (!ctx->isOk() || !data) {
    if (ctx->isOk()) ctx->setError(1000, "page is null when get buffer");
    complete(ctx->getErrCode(), ctx->getErrMsg());
    co_return;
  }
  int32_t code = 0;
  std::shared_ptr<std::string> message;
  try {
    auto call = std::make_shared<QvdcGetObjectInnerCall>(_options);
    call->setBucket(_bucket);
    call->setObject(_objectKey);
    call->setOffset(_offset, _size);
    call->setRespBody(data);
    co_await call->lazyExecute(ctx);
    VLOG(99) << "Finish pre-read task for vosKey " << QvoStrUtil::toPrint(_objectKey) << " bucket "
             << QvoStrUtil::toPrint(_bucket) << " uuid " << QvoStrUtil::toPrint(_uuid) << " offset " << _offset
             << " length " << _size;
    const auto& service = QvoStoreCore::getInstance().getMetricsService();
    // Counted before the status is looked at, so failed requests are included.
    if (_uuid && service && service->getMetricsLevel() >= 3)
      service->incCounter(QvoMetricsType::DYNAMIC, kStreamGetObjectCount, {*_uuid}, 1);
    if (ctx->isOk()) {
      // A successful status is not enough: a range that runs past the object's end may return
      // fewer bytes. With 4096 asked and 1000 received the task fails, so that readers do not take
      // old page content for data.
      if (std::string text = shortReply("Prefetch task failed", *call, _size); !text.empty()) {
        LOG(WARNING) << text;
        code = 1000;
        message = std::make_shared<std::string>(std::move(text));
      }
    } else {
      code = ctx->getErrCode();
      message = ctx->getErrMsg();
    }
  } catch (const std::exception& e) {
    code = 1000;
    message = std::make_shared<std::string>(std::string("Prefetch task failed: ") + e.what());
  }
  complete(code, std::move(message));
}

// ---- QvdcPrefetcher

QvdcPrefetcher::QvdcPrefetcher(std::shared_ptr<QvdcObjectHttpOptions> options, std::shared_ptr<std::string> uri)
    : _options(std::move(options)), _uri(std::move(uri)) {
  // The uri is parsed once here, and its key and bucket serve every later request. The constructor
  // has no caller's context to report to, so a parse error goes to the log.
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  QvdcUrl url(_uri);
  url.init(ctx);
  if (!ctx->isOk()) {
    LOG(WARNING) << "url init failed, shouldn't be here, err: " << QvoStrUtil::toPrint(ctx->getErrMsg());
  }
  _objectKey = url.getObjectKey();
  _bucket = url.getBucket();
}

bool QvdcPrefetcher::isAsyncDownload() const { return _options && _options->getDownloadAsyncEnable(); }

// Synchronous get shared by fetch, bufferFetch and the first piece of fetchPieces. The reply goes
// into body if one is given, else into data, which must have room for length bytes. The request
// runs on a context of its own, so that an earlier error in ctx is not mistaken for its result.
void QvdcPrefetcher::rangedGet(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* data,
                               const std::shared_ptr<std::string>& body,
                               const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  QvdcGetObjectInnerCall call(_options);
  call.setBucket(_bucket);
  call.setObject(_objectKey);
  call.setOffset(offset, length);
  if (body) {
    call.setRespBody(body);
  } else {
    call.setRespBodyView(data, static_cast<uint64_t>(length));
  }
  auto own = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(own);
  if (metrics) metrics->incCounter(QvoMetricsType::DYNAMIC, kStreamGetObjectCount, 1, 3);
  if (!own->isOk()) {
    ctx->setError(own->getErrCode(), own->getErrMsg());
    return;
  }
  if (std::string text = shortReply("Failed to read", call, length); !text.empty()) {
    LOG(WARNING) << text;
    ctx->setError(1000, text);
  }
}

void QvdcPrefetcher::fetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer,
                           const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  rangedGet(ctx, offset, length, buffer, nullptr, metrics);
}

// Picks an executor on first use and keeps it for the prefetcher's life. When several threads
// arrive together, one exchange succeeds; for the others the failed exchange loads the winner's
// pointer into executor, so all return the same one.
qvrt::coro::IoExecutor* QvdcPrefetcher::ioExecutor() {
  qvrt::coro::IoExecutor* executor = _executor.load(std::memory_order_acquire);
  if (executor == nullptr) {
    qvrt::coro::IoExecutor* picked = qvrt::coro::globalIoContextPool().getExecutor();
    executor = _executor.compare_exchange_strong(executor, picked, std::memory_order_acq_rel) ? picked : executor;
  }
  return executor;
}

// Fetches one piece and leaves its outcome in own, never in the caller's context, which other
// pieces would be touching at the same time. The pointer data is not owned: the starter has to
// keep that memory until the coroutine ends.
qvrt::coro::Lazy<void> QvdcPrefetcher::pieceGet(int64_t offset, int64_t length, char* data,
                                                std::shared_ptr<QvdcStoreHandleCtx> own) {
  auto call = std::make_shared<QvdcGetObjectInnerCall>(_options);
  call->setBucket(_bucket);
  call->setObject(_objectKey);
  call->setOffset(offset, length);
  call->setRespBodyView(data, static_cast<uint64_t>(length));
  co_await call->lazyExecute(own);
  if (!own->isOk()) co_return;
  if (std::string text = shortReply("Failed to read", *call, length); !text.empty()) own->setError(1000, text);
}

void QvdcPrefetcher::fetchPieces(const QvoHandleCtxPtr& ctx, const std::vector<std::pair<int64_t, int64_t>>& pieces,
                                 char* buffer, const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  // With a single piece nothing can run in parallel, and without async download there is no
  // executor to use, so the base class does the work.
  if (pieces.size() < 2 || !isAsyncDownload()) return QvcomPrefetcher::fetchPieces(ctx, pieces, buffer, metrics);
  // The caller waits for every piece it started whatever the others' outcome, an exception of its
  // own included: a piece still running writes into the caller's memory.
  struct Pending {
    std::mutex mutex;
    std::condition_variable ended;
    int64_t running = 0;  // a piece may end before it is counted
  };
  auto pending = std::make_shared<Pending>();
  std::vector<std::shared_ptr<QvdcStoreHandleCtx>> outcomes;
  std::exception_ptr thrown;
  try {
    const int64_t first = pieces.front().first;
    qvrt::coro::IoExecutor* executor = ioExecutor();
    for (size_t i = 1; i < pieces.size(); ++i) {
      auto own = std::make_shared<QvdcStoreHandleCtx>();
      // Stored before the piece starts: if growing the vector throws, no request is running
      // without a record of it.
      outcomes.push_back(own);
      const auto [offset, length] = pieces[i];
      // A piece lands at its distance from the first one. With pieces {100, 50} and {200, 30}, the
      // second is written at buffer + 100 and the gap between them is left alone. Offsets must
      // therefore not lie before the first piece's.
      pieceGet(offset, length, buffer + (offset - first), own)
          .via(executor)
          .start([pending, own](qvrt::coro::Try<void>&& done) {
            // Done before the count is lowered, so that the caller, once woken through the same
            // mutex, sees the error. The shared Pending also outlives the caller's return while
            // this callback is still releasing the lock.
            if (done.hasError() && own->isOk()) own->setError(1000, "Prefetch piece failed");
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (--pending->running == 0) pending->ended.notify_all();
          });
      // Counting after the start means a start that throws leaves nothing to wait for. A piece
      // that ends first takes the count to -1 and this brings it back to 0. Passing through 0
      // early does no harm, as the wait begins only after the loop.
      std::lock_guard<std::mutex> lock(pending->mutex);
      ++pending->running;
    }
    // The calling thread fetches the first piece itself instead of idling while the others run.
    rangedGet(ctx, first, pieces.front().second, buffer, nullptr, metrics);
  } catch (...) {
    thrown = std::current_exception();
  }
  {
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->ended.wait(lock, [&] { return pending->running == 0; });
  }
  if (thrown) std::rethrow_exception(thrown);
  if (metrics) {
    // rangedGet has already counted the first piece, so three pieces add 2 here.
    metrics->incCounter(QvoMetricsType::DYNAMIC, kStreamGetObjectCount, static_cast<int64_t>(outcomes.size()), 3);
  }
  // Reports one error, the first in piece order; an error of the first piece, already in ctx,
  // takes precedence.
  for (const auto& own : outcomes) {
    if (!ctx->isOk()) break;
    if (!own->isOk()) ctx->setError(own->getErrCode(), own->getErrMsg());
  }
}

// Fills the buffer's page directly. An earlier error in ctx ends the call at once, since the check
// after getPageData could not tell it from a new one.
void QvdcPrefetcher::bufferFetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                                 const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                                 const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  if (!ctx->isOk()) return;
  std::shared_ptr<std::string> data = ioBuffer ? ioBuffer->getPageData(ctx) : nullptr;
  if (!ctx->isOk()) return;
  if (!data) {
    ctx->setError(1000, "page is null when get buffer");
    return;
  }
  rangedGet(ctx, offset, length, nullptr, data, metrics);
}

// Returns null with the error in ctx when the download is refused. An executor is picked only in
// async mode, so a prefetcher that uses the pool never asks for one.
std::shared_ptr<QvcomPrefetchTask> QvdcPrefetcher::doSubmitTask(const QvoHandleCtxPtr& ctx,
                                                                const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                                                                int64_t offset, int64_t length,
                                                                const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  auto task = std::make_shared<QvdcPrefetchTask>(ioBuffer, _options, _objectKey, _bucket, offset, length, metrics,
                                                 _taskWait);
  qvrt::coro::IoExecutor* executor = isAsyncDownload() ? ioExecutor() : nullptr;
  if (!qvdcSubmitDownload(ctx, task, isAsyncDownload(), metrics, nullptr, executor)) return nullptr;
  return task;
}

// ---- the download path

namespace {

// Shared by the whole process. Only refusals by the thread pool path are counted, not those of the
// coroutine controller.
std::atomic<uint64_t> gDownloadRefusals{0};

}  // namespace

uint64_t qvdcDownloadRefusals() { return gDownloadRefusals.load(std::memory_order_relaxed); }

bool qvdcSubmitDownload(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvdcOneShotPrefetchTask>& task, bool async,
                        const std::shared_ptr<QvcomPrefetchMetrics>& metrics,
                        const std::function<std::string()>& poolTrace, qvrt::coro::IoExecutor* executor) {
  auto& resources = QvcomResourceManager::Instance();
  if (async) {
    auto controller = resources.getDownloadCoroutineController();
    // Started on an I/O thread: the page's block and the request are made there, not on the
    // reading thread that asks for the prefetch.
    if (executor == nullptr) executor = qvrt::coro::globalIoContextPool().getExecutor();
    // The coroutine is a member function and reaches the task only through its this pointer, so
    // the task is handed over along with it and has to outlive it.
    if (!controller->download(task->asyncDoRun().via(executor), task)) {
      ctx->setError(1000, kTooManyDownloads);
      return false;
    }
    if (metrics)
      metrics->setGauge(QvoMetricsType::STATIC, "tarvosdk_prefetch_coroutine_count",
                        static_cast<double>(controller->count()), 3);
    return true;
  }
  auto pool = resources.getDownloadThreadPool();
  const uint32_t queued = pool->getQueueSize();
  // A queue of exactly kQvdcMaxQueuedDownloads still takes one more. Reading the size and
  // submitting are separate steps, so the limit is approximate when several threads submit
  // together.
  if (queued > kQvdcMaxQueuedDownloads) {
    // fetch_add returns the count before this refusal, so the 1st, 101st and 201st are logged and
    // a flood of them does not fill the log.
    if (gDownloadRefusals.fetch_add(1, std::memory_order_relaxed) % 100 == 0) {
      LOG(INFO) << kTooManyDownloads << ", pending " << queued;
    }
    ctx->setError(1000, kTooManyDownloads);
    return false;
  }
  // The text is built only when this log level is on; callers without a trace pass an empty
  // function.
  if (poolTrace && VLOG_IS_ON(99)) VLOG(99) << poolTrace();
  pool->submit(task);
  if (metrics)
    metrics->setGauge(QvoMetricsType::STATIC, "tarvosdk_prefetch_thread_pool_queue_size",
                      static_cast<double>(pool->getQueueSize()), 3);
  return true;
}
