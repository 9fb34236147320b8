/*
 * Serves reads of one file from prefetched blobs and keeps downloading ahead of a reader that
 * moves forward. A read first tries the cache. If that fails it goes down a ladder: straight into
 * the caller's buffer or an eager asynchronous fetch, then a synchronous fetch, then an uncached
 * read. Served reads feed the contiguity test that grows the prefetch size and may start the next
 * prefetch, while jumps, fallbacks and memory pressure shrink it. The cache lock taken in
 * Runtime::read is passed down through these steps, and the QvoHandleCtx carries the error from
 * one step to the next.
 */
#include "core/qvcom_preread_controller_dynamic_block_impl.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "core/qvcom_coroutine_controller.h"
#include "core/qvcom_fixed_thread_pool.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvcom_util.h"
#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_file_cache_manager.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/qvo_sync_prefetch_task.h"
#include "core/vev2_glog.h"

using Runtime = QvcomPrereadControllerDynamicBlockImpl::Runtime;
using Range = QvcomPrereadControllerDynamicBlockImpl::Range;

namespace {

// Passed to count(), which casts them to QvcomPrefetchMetrics::MetricsType, so they have to agree
// with the values of that enum.
constexpr int32_t kStatic = 0;
constexpr int32_t kDynamic = 1;
// Queue length of the download thread pool around which prefetching stops. downloadsBusy() needs
// more than 18 and downloadsHaveRoom() fewer than 18, so at exactly 18 both return false: a
// prefetch passes the first check and asyncFetch then drops its pieces.
constexpr uint32_t kBusyQueuedTasks = 18;
// Read-ahead memory of one stream, a ring that moves with the reads: downloads reach at most
// kAheadBytes past the start of the latest read, and the stream's completely read blobs (its
// second chance) are given up, oldest first, where they and the window ahead would pass kRingBytes;
// while the stream has never read a byte again, those wholly behind the start of its latest read
// go as soon as the window moves on. Their blocks then serve the next downloads, so a sequential
// read holds the same memory however long the file, however large the prefetch size has grown. A
// prefetch size beyond kAheadBytes keeps the window full: it is topped up whenever a download block
// of room opens.
constexpr int64_t kRingBytes = int64_t{32} << 20;
constexpr int64_t kAheadBytes = int64_t{24} << 20;

// Failures the back ends report once their own retries are used up: a connection refused or
// lost (2001), a time-out (2002), or an answer of the server with an error status (6000 + HTTP
// status); the cache cluster's client reports them 10000 higher.
bool retriedByTheBackEnd(int32_t code) {
  // Brings the cluster client's codes down to the plain ones first: 16503 becomes 6503, an HTTP
  // 503, and matches, as does 12001 through 2001. Only statuses 300 to 599 count, so 6206 does not
  // match.
  if (code > 10000 && code < 17000) code -= 10000;
  return code == QvoStatusCode::HTTP_TRANSFER_FAILED || code == QvoStatusCode::HTTP_TIMEOUT ||
         (code >= 6300 && code <= 6599);
}

// Used for the closing log line of a read only. Values other than the three named ones are shown
// as "retry", in step with the default branch of Runtime::read.
const char* label(int32_t outcome) {
  switch (outcome) {
    case QvoFileCacheManager::HIT:
      return "hit";
    case QvoFileCacheManager::EVICTED:
      return "evicted";
    case QvoFileCacheManager::MISS:
      return "miss";
    default:
      return "retry";
  }
}

std::string text(const std::list<Range>& list) {
  std::ostringstream os;
  os << list;
  return os.str();
}

}  // namespace

// ---- controller ----

QvcomPrereadControllerDynamicBlockImpl::QvcomPrereadControllerDynamicBlockImpl(
    std::shared_ptr<QvcomPrefetchMetrics> metrics)
    : QvcomPrereadControllerImpl(std::move(metrics)) {}

// Builds the controller and its runtime. The file name is mandatory and its absence gives null;
// the other options are left to Runtime::Param.
std::shared_ptr<QvcomPrereadControllerDynamicBlockImpl> QvcomPrereadControllerDynamicBlockImpl::factory(
    std::shared_ptr<QvcomPrefetcher> prefetcher, int64_t fileSize, const Options& options,
    std::shared_ptr<QvcomPrefetchMetrics> metrics) {
  auto controller = std::make_shared<QvcomPrereadControllerDynamicBlockImpl>(metrics);
  auto name = options.find("fileName");
  if (name == options.end()) return nullptr;
  std::shared_ptr<std::string> id;
  // The metrics' UUID is preferred as the stream's id, so that logs and counters can be matched to
  // it. The blob manager is also given this id to tell whose blobs to trim or make space for, so
  // two live streams should not share one.
  if (metrics) {
    auto uuid = metrics->getUUID();
    if (uuid && !uuid->empty()) id = std::make_shared<std::string>(*uuid);
  }
  // Without a UUID the controller's own address, printed as a decimal number, is the id. It
  // differs from that of other controllers alive at the same time.
  if (!id) id = std::make_shared<std::string>(std::to_string(reinterpret_cast<uintptr_t>(controller.get())));
  Runtime::Param param(options);
  controller->_runtime = std::make_shared<Runtime>(std::move(prefetcher), std::make_shared<std::string>(name->second),
                                                   fileSize, param, std::move(metrics), id);
  controller->_prefetcherId = id;
  return controller;
}

void QvcomPrereadControllerDynamicBlockImpl::read(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                                                  char* buffer) {
  // The local copy holds its own reference, so the runtime lives until this call returns even if
  // the member has been reset by then.
  auto runtime = _runtime;
  if (!runtime) {
    ctx->setError(1000, "Prereader already closed");
    return;
  }
  runtime->read(ctx, offset, length, buffer);
}

// Drops the controller's reference to the runtime, after which read() reports error 1000 and the
// size queries return -1. The runtime is destroyed once the last reference is gone.
void QvcomPrereadControllerDynamicBlockImpl::close() { _runtime.reset(); }

std::shared_ptr<QvoCachedBlobManager> QvcomPrereadControllerDynamicBlockImpl::blobManager() {
  auto runtime = _runtime;
  if (!runtime) {
    VLOG(50) << "CachedBlobManager is not initialized.";
    return nullptr;
  }
  return runtime->getOrInitBlobManager();
}

// Returns -1 once the controller is closed, which keeps that state apart from a manager that holds
// zero bytes.
int64_t QvcomPrereadControllerDynamicBlockImpl::getCacheManagedSize() {
  auto blobs = blobManager();
  return blobs ? blobs->getTotalManagedSize() : -1;
}

int64_t QvcomPrereadControllerDynamicBlockImpl::getCleanedSize() {
  auto blobs = blobManager();
  return blobs ? blobs->getCleanedSize() : -1;
}

// ---- runtime ----

Runtime::Runtime(std::shared_ptr<QvcomPrefetcher> prefetcher, std::shared_ptr<std::string> fileName, int64_t fileSize,
                 const Param& param, std::shared_ptr<QvcomPrefetchMetrics> metrics,
                 std::shared_ptr<std::string> prefetcherId, std::shared_ptr<QvoCachedBlobManager> blobManager)
    : _param(param),
      _blobManager(std::move(blobManager)),
      _fileName(std::move(fileName)),
      _fileSize(fileSize),
      _prefetcherId(std::move(prefetcherId)),
      _prefetcher(std::move(prefetcher)),
      _metrics(std::move(metrics)) {
  static std::once_flag once;
  std::call_once(once, [] { LOG(INFO) << "Revision 12: shrink prefetch size to avoid stampede"; });
  VLOG(99) << "Initializing prefetcher " << QvoStrUtil::toPrint(_prefetcherId) << " on file "
           << QvoStrUtil::toPrint(_fileName) << " size " << _fileSize << " with options " << _param.toString();
  // Built in the body rather than the initializer list because it needs the blob manager, which
  // getOrInitBlobManager() supplies when none was passed in, and the members set above.
  _fileCacheManager =
      std::make_shared<QvoFileCacheManager>(getOrInitBlobManager(), _prefetcherId, _fileName, _fileSize, _metrics);
  // A cold start begins at 0. With a positive minimum, maybeTriggerPrefetch then does nothing
  // until enough contiguous reading has made updatePrefetchSize raise the size. Otherwise
  // prefetching can start after the first served read.
  _prefetchSize.store(_param.coldStart ? 0 : _param.minPrefetchSize);
}

Runtime::~Runtime() {
  // The file's blobs go before the rest of the stream's state.
  _fileCacheManager.reset();
}

std::string Runtime::who() const {
  return std::string(" (prefetcherid: ") + QvoStrUtil::toPrint(_prefetcherId) + ")";
}

// Does nothing without metrics, so callers need no check of their own. The type is one of kStatic
// and kDynamic.
void Runtime::count(int32_t type, const char* name, int64_t value, int32_t level) {
  if (!_metrics) return;
  _metrics->incCounter(static_cast<QvcomPrefetchMetrics::MetricsType>(type), name, value, level);
}

void Runtime::summary(const char* name, double value, int32_t level) {
  if (!_metrics) return;
  _metrics->updateSummary(QvcomPrefetchMetrics::MetricsType::STATIC, name, value, level);
}

// Entry point of a read. Success or failure is reported through ctx alone. A request outside the
// file or a ctx that already carries an error is turned away before any state of the stream
// changes, so it neither breaks a contiguous run nor shrinks the prefetch size.
void Runtime::read(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer) {
  const char* F = QvoStrUtil::toPrint(_fileName);
  VLOG(99) << "Received read request on file " << F << who() << " offset " << offset << " length " << length;
  if (offset < 0 || offset + length > _fileSize) {
    LOG(WARNING) << "Request out of range fileSize " << _fileSize << who() << " request " << offset << "~" << length;
    ctx->setError(1000, "Request out of range");
    return;
  }
  if (ctx->hasErr()) {
    LOG(INFO) << "Invoked with a dirty handleCtx" << who() << " with message " << QvoStrUtil::toPrint(ctx->getErrMsg())
              << ", returning directly";
    return;
  }
  const Range request = Range::fromRunLength(offset, length);
  // Forgets the failure noted by the previous read; if it stayed, syncRetry and uncachedRead would
  // refuse to run for this one.
  _transferFailure = 0;
  // Has to be compared before _readEnd is raised below, or every non-empty read would look like
  // one going back. After a read of 0 to 100, one of 50 to 150 sets the flag, since 50 < 100. It
  // then stays set, and recycleBehind stops giving up blobs merely for lying behind the reader.
  if (request.begin < _readEnd) _readsBack = true;
  _readEnd = std::max<int64_t>(_readEnd, request.end);
  updatePrefetchSize(request);
  CommonTimer timer;
  count(kDynamic, "tarvosdk_stream_read_total_bytes", length, 3);
  count(kDynamic, "tarvosdk_stream_read_total_count", 1, 3);
  count(kStatic, "tarvosdk_prefetch_read_total_bytes", length, 1);
  count(kStatic, "tarvosdk_prefetch_read_total_count", 1, 1);
  summary("tarvosdk_prefetch_read_request_size", static_cast<double>(length), 1);

  getOrInitBlobManager();
  // Held until the read returns, waits and downloads included. The helpers take it by reference as
  // proof that the caller owns it.
  auto lock = _fileCacheManager->acquireExclusive();
  auto outcome = _fileCacheManager->fillWithCached(lock, ctx, request, buffer, _metrics);
  switch (outcome) {
    case QvoFileCacheManager::HIT:
      VLOG(99) << "Satisfied request on file " << F << " range " << request << " with already submitted prefetch "
               << "(prefetcherid: " << QvoStrUtil::toPrint(_prefetcherId) << ")";
      count(kDynamic, "tarvosdk_stream_prefetch_satisfied_bytes", length, 3);
      count(kDynamic, "tarvosdk_stream_prefetch_satisfied_request_count", 1, 3);
      count(kStatic, "tarvosdk_prefetch_satisfied_bytes", length, 1);
      count(kStatic, "tarvosdk_prefetch_satisfied_request_count", 1, 1);
      finishServedRead(lock, ctx, request);
      break;
    case QvoFileCacheManager::EVICTED:
      VLOG(99) << "Trying to fill with evicted cached blob on file " << F << who();
      // Data fetched for this stream was dropped before it was read, a sign that it prefetches
      // more than memory can keep, so the size shrinks before the bytes are fetched again.
      avoidStampede(true);
      eagerFetch(lock, ctx, request, buffer);
      break;
    case QvoFileCacheManager::MISS:
      // directRead returns false only when it has not touched the buffer or ctx, so the eager
      // fetch starts afresh.
      if (!directRead(lock, ctx, request, buffer)) eagerFetch(lock, ctx, request, buffer);
      break;
    default:
      // The shrinking adds up along the ladder, as syncRetry and uncachedRead each shrink once
      // more. With a rate of 2 and a low enough minimum, 8 MiB goes to 4 here, 2 in syncRetry and
      // 1 in uncachedRead. The failure itself is not noted, so a prefetch that failed earlier does
      // not stop this read from making its own attempt.
      decreasePrefetchSize();
      syncRetry(lock, ctx, request, buffer);
      break;
  }
  summary("tarvosdk_prefetch_read_latency", static_cast<double>(timer.elapsedMilli()), 1);
  VLOG(2) << "Finished read request on file " << F << who() << " range " << request << " first try " << label(outcome)
          << " latency " << timer.elapsed2();
}

// Reached only by reads that came from blobs or from directRead. Those that end in syncRetry or
// uncachedRead leave _lastRange alone and start no prefetch, so the next read is compared with the
// last one that passed here.
void Runtime::finishServedRead(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request) {
  _lastRange = request;
  maybeTriggerPrefetch(lock, ctx, request);
  // The bytes are already in the buffer. An error now in ctx comes from submitting the prefetch,
  // and must not turn a served read into a failed one.
  ctx->clear();
}

// True only with giveupPrefetchOnMemoryFull set. Without that option the fetch goes ahead and
// ensureSpaceFor is asked to find the room.
bool Runtime::memoryShort(int64_t length) {
  return _param.giveupPrefetchOnMemoryFull && length >= getOrInitBlobManager()->getAvailableCapacity();
}

// Submits downloads for the request, then waits for them by asking the cache to fill the buffer.
// Each failure leads into syncRetry, except that short memory goes directly to uncachedRead,
// because syncRetry would need cache blocks as well.
void Runtime::eagerFetch(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request, char* buffer) {
  const char* F = QvoStrUtil::toPrint(_fileName);
  VLOG(99) << "Need to fetch eagerly on file " << F << who() << " range " << request;
  if (memoryShort(request.length())) {
    VLOG(80) << "Memory not sufficient for cached fetch (prefetcherid: " << QvoStrUtil::toPrint(_prefetcherId)
             << ", filename: " << F << "), falling back to non-cached";
    count(kStatic, "tarvosdk_prefetch_fallback_mem_insufficient_count", 2, 1);
    uncachedRead(ctx, request, buffer);
    return;
  }
  // Emptied before the fetch and again on each way out below, so that awaitOwnDownloads sees just
  // the tasks submitted for this read.
  _ownDownloads.clear();
  auto submitted = asyncFetch(lock, ctx, request, request.begin, true);
  if (!ctx->isOk()) {
    VLOG(50) << "Failed to submit eager fetch in async on file " << F << who() << ", message: "
             << QvoStrUtil::toPrint(ctx->getErrMsg());
    _ownDownloads.clear();
    syncRetry(lock, ctx, request, buffer);
    return;
  }
  auto outcome = _fileCacheManager->fillWithCached(lock, ctx, request, buffer, _metrics);
  if (outcome != QvoFileCacheManager::HIT) {
    VLOG(50) << "Failed to fill with eager fetched on file " << F << " range " << request << who()
             << ", message: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    // A wait for this read's own downloads that ran out (4117) waits on for them; the failure
    // they end with, after the back end's retries, is the read's.
    if (outcome == QvoFileCacheManager::RETRY && ctx->getErrCode() == QvoStatusCode::ASYNC_READ_TIMEOUT &&
        awaitOwnDownloads(ctx)) {
      // They came in late but whole: they serve the read.
      for (const auto& task : _ownDownloads) {
        _fileCacheManager->insertPrefetchTask(lock, Range::fromRunLength(task->getOffset(), task->getSize()), task);
      }
      ctx->clear();
      outcome = _fileCacheManager->fillWithCached(lock, ctx, request, buffer, _metrics);
    }
    // A code that the back end has already retried is noted here, and syncRetry then returns at
    // once with the error still in ctx. Other errors leave the flag at zero and the ladder goes
    // on.
    if (outcome == QvoFileCacheManager::RETRY) noteTransferFailure(ctx);
  }
  if (outcome != QvoFileCacheManager::HIT) {
    _ownDownloads.clear();
    syncRetry(lock, ctx, request, buffer);
    return;
  }
  _ownDownloads.clear();
  // Aligning to download blocks may have fetched past the request. With 4 MiB blocks, a read of 0
  // to 3 MiB fetches 0 to 4 MiB, and recording 4 MiB as the end makes the next prefetch start
  // there and not at 3. If nothing went beyond the request, its own end is the starting point.
  if (!submitted.empty() && submitted.back().end > request.end) {
    _fileCacheManager->setLastPrefetchRange(Range(submitted.front().begin, submitted.back().end));
  } else {
    _fileCacheManager->setLastPrefetchRange(request);
  }
  finishServedRead(lock, ctx, request);
}

// Returns whether the read has been dealt with, not whether it succeeded: after a failed download
// it has already gone through syncRetry, and the outcome is in ctx. False means the caller has to
// fetch by another way.
bool Runtime::directRead(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request, char* buffer) {
  // A read of at least a download piece whose bytes no blob holds from some point to its end gets
  // those bytes straight in the caller's memory, in the download pieces a fetch of them is split
  // into (at once where the back end can, the first on the caller's thread): no block to fault in
  // and no copy out of it. A head the blobs hold (a prefetch behind the reader) is copied from them
  // after, its download running meanwhile. The read counts as served, so the run and the prefetch
  // ahead go on from it.
  if (buffer == nullptr || request.length() < _param.maxDownloadBlock) return false;
  const Range aligned = alignedRange(request);
  const auto missing = _fileCacheManager->calculateUncachedRanges(lock, aligned, true);
  // The uncached ranges have to reach the aligned end, and the loop below requires each to begin
  // where the one before it ends. A cached hole in the middle would otherwise be downloaded again
  // as part of the tail.
  if (missing.empty() || missing.back().end < aligned.end) return false;
  for (auto it = missing.begin(), next = std::next(it); next != missing.end(); ++it, ++next) {
    if (it->end != next->begin) return false;
  }
  // Alignment may put the first missing byte before the request, so it is clipped to the request's
  // start. For a read of 10 to 30 with 16 to 32 missing, the tail is 16 to 30, written at buffer +
  // 6, and the head is 10 to 16.
  const long long from = std::max<long long>(missing.front().begin, request.begin);
  // With a cached head, the tail alone has to be worth a full download piece; a shorter one is
  // left to eagerFetch.
  if (from > request.begin && request.end - from < _param.maxDownloadBlock) return false;
  const Range tail(from, request.end);
  VLOG(99) << "Reading uncached range " << tail << " of file " << QvoStrUtil::toPrint(_fileName) << who()
           << " into the caller's buffer";
  char* const tailBuffer = buffer + (from - request.begin);
  std::vector<std::pair<int64_t, int64_t>> pieces;
  for (const auto& piece : splitDownloadRange(tail)) pieces.emplace_back(piece.begin, piece.length());
  _prefetcher->fetchPieces(ctx, pieces, tailBuffer, _metrics);
  if (!ctx->isOk()) {
    VLOG(50) << "Direct read failed on file " << QvoStrUtil::toPrint(_fileName) << who()
             << ", message: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    noteTransferFailure(ctx);
    syncRetry(lock, ctx, request, buffer);
    return true;
  }
  const Range head(request.begin, from);
  if (head.length() > 0 &&
      _fileCacheManager->fillWithCached(lock, ctx, head, buffer, _metrics) != QvoFileCacheManager::HIT) {
    VLOG(50) << "Failed to fill the head " << head << " of a direct read on file " << QvoStrUtil::toPrint(_fileName)
             << who() << ", message: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    // Only the head is retried, since the tail's bytes are already in their place in the buffer.
    syncRetry(lock, ctx, head, buffer);
    return true;
  }
  // No blob holds the tail, yet the range is recorded as if prefetched, so that the next prefetch
  // starts at the end of this read.
  _fileCacheManager->setLastPrefetchRange(request);
  finishServedRead(lock, ctx, request);
  return true;
}

// Second rung of the ladder: one synchronous fetch through the cache, then uncachedRead if that
// fails too. It returns early, leaving the error in ctx, when the back end has already used up its
// retries during this read.
void Runtime::syncRetry(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request, char* buffer) {
  const char* F = QvoStrUtil::toPrint(_fileName);
  if (transferFailed(ctx)) return;
  VLOG(2) << "Retry eager fetch in sync on file " << F << who() << " range " << request;
  if (memoryShort(request.length())) {
    VLOG(80) << "Memory not sufficient for cached fetch on file " << F << who() << ", falling back to non-cached";
    count(kStatic, "tarvosdk_prefetch_fallback_mem_insufficient_count", 2, 1);
    uncachedRead(ctx, request, buffer);
    return;
  }
  decreasePrefetchSize();
  // The error of the earlier attempt has to go first, because syncFetch and the check after it
  // take an error in ctx as their own.
  ctx->clear();
  syncFetch(lock, ctx, request, buffer);
  if (ctx->isOk()) return;
  VLOG(50) << "Sync fetch failed too on file " << F << who() << " range " << request
           << ", message: " << QvoStrUtil::toPrint(ctx->getErrMsg());
  // If the synchronous fetch failed in a way the back end had already retried, uncachedRead sees
  // the note and returns without another download.
  noteTransferFailure(ctx);
  uncachedRead(ctx, request, buffer);
}

void Runtime::noteTransferFailure(const QvoHandleCtxPtr& ctx) {
  if (retriedByTheBackEnd(ctx->getErrCode())) _transferFailure = ctx->getErrCode();
}

bool Runtime::transferFailed(const QvoHandleCtxPtr& ctx) const {
  if (_transferFailure == 0) return false;
  LOG(ERROR) << "Fetch failed" << who() << " after the back end's retries, code " << _transferFailure
             << ", message " << QvoStrUtil::toPrint(ctx->getErrMsg());
  return true;
}

// Waits for every task in _ownDownloads and returns true only if there was at least one and all
// succeeded. A failure the back end had retried is copied to ctx and ends the wait at once. After
// other failures ctx keeps the time-out, so the read still goes on to syncRetry.
bool Runtime::awaitOwnDownloads(const QvoHandleCtxPtr& ctx) {
  // Each wait is bounded by the task's own; this many in a row means the task does not move.
  constexpr int kMaxWaits = 30;
  bool whole = !_ownDownloads.empty();
  for (const auto& task : _ownDownloads) {
    // A separate context per task lets a wait be repeated and cleared without losing the caller's
    // error.
    auto own = std::make_shared<QvoHandleCtx>();
    for (int i = 0; i < kMaxWaits; ++i) {
      own->clear();
      task->getBuffer(own, _metrics);
      if (own->getErrCode() != QvoStatusCode::ASYNC_READ_TIMEOUT) break;
    }
    if (own->isOk()) continue;
    whole = false;
    if (retriedByTheBackEnd(own->getErrCode())) {
      VLOG(50) << "Own download of " << QvoStrUtil::toPrint(_fileName) << who() << " ended in failure, message: "
               << QvoStrUtil::toPrint(own->getErrMsg());
      ctx->setError(own->getErrCode(), own->getErrMsg());
      return false;
    }
  }
  return whole;
}

// Last rung: downloads exactly the requested bytes into the caller's buffer, without alignment or
// cache blocks. Nothing follows it, so an error left in ctx is the final result of the read.
void Runtime::uncachedRead(const QvoHandleCtxPtr& ctx, const Range& request, char* buffer) {
  if (transferFailed(ctx)) return;
  VLOG(2) << "Retry eager fetch without alloc on file " << QvoStrUtil::toPrint(_fileName) << who() << " range "
          << request;
  decreasePrefetchSize();
  count(kStatic, "tarvosdk_prefetch_fallback_nocache_count", 1, 1);
  ctx->clear();
  _prefetcher->fetch(ctx, request.begin, request.length(), buffer, _metrics);
  if (!ctx->isOk()) {
    LOG(ERROR) << "Fallback fetch failed" << who() << " , message " << QvoStrUtil::toPrint(ctx->getErrMsg());
  }
}

// Runs before the read is served, so _lastRange still describes the previous served read. A
// contiguous run adds up until it earns one increase, while a jump restarts the count and shrinks
// the size.
void Runtime::updatePrefetchSize(const Range& request) {
  const int64_t lower = _param.coldStart ? 0 : _param.minPrefetchSize;
  // The upper bound is raised to the lower one where needed, since std::clamp is undefined when
  // its low bound exceeds its high one.
  _prefetchSize.store(std::clamp<int64_t>(_prefetchSize.load(), lower, std::max(lower, _param.maxPrefetchSize)));
  VLOG(99) << "Updating prefetch size for file " << QvoStrUtil::toPrint(_fileName) << who()
           << " _cumulativeContiguousLength " << _cumulativeContiguousLength << " current _prefetchSize "
           << _prefetchSize.load() << " on request " << request;
  // Both bounds are exclusive. After a read of 100 to 200 with seekIgnoreRange 50, a read starting
  // at 51 to 249 continues the run. The first read of a stream has an empty _lastRange and so
  // counts as a jump.
  const bool contiguous = _lastRange.length() != 0 && _lastRange.begin - _param.seekIgnoreRange < request.begin &&
                          request.begin < _lastRange.end + _param.seekIgnoreRange;
  if (!contiguous) {
    _cumulativeContiguousLength = 0;
    // Reset so that the first served read after a jump, even one backwards, counts as the furthest
    // in maybeTriggerPrefetch.
    _furthestReadEnd = 0;
    decreasePrefetchSize();
    return;
  }
  // Bytes skipped by a short forward seek count as progress too. After a read ending at 100, one
  // of 150 to 200 adds 100, the distance between the two ends, and not its length of 50.
  int64_t gap = _lastRange.end - request.end;
  _cumulativeContiguousLength += std::max<int64_t>(request.length(), gap < 0 ? -gap : gap);
  // The larger the size, the longer the run needed for the next step. With a trigger ratio of 0.25
  // and a size of 8 MiB, 6 MiB of contiguous reading are needed, and never less than one minimum
  // download block.
  auto threshold = std::max<int64_t>(
      _param.minDownloadBlock,
      static_cast<int64_t>((1.0 - _param.triggerDistanceWrtPrefetchSize) * static_cast<double>(_prefetchSize.load())));
  if (_cumulativeContiguousLength >= threshold) {
    _cumulativeContiguousLength = 0;
    increasePrefetchSize();
  }
}

// Starts from at least the minimum and then multiplies, so a cold stream skips the minimum itself:
// with a minimum of 1 MiB and a rate of 2, 0 becomes 2 MiB, unless maxPrefetchSize is lower.
void Runtime::increasePrefetchSize() {
  VLOG(99) << "Try increasing prefetch size";
  const int64_t old = _prefetchSize.load();
  int64_t size = std::max(old, _param.minPrefetchSize);
  size = std::min(static_cast<int64_t>(static_cast<double>(size) * _param.increaseRate), _param.maxPrefetchSize);
  _prefetchSize.store(size);
  if (size != old) {
    VLOG(50) << "Prefetch size for file " << QvoStrUtil::toPrint(_fileName) << " at stream "
             << QvoStrUtil::toPrint(_prefetcherId) << " increased " << old << " --> " << size;
  }
}

void Runtime::decreasePrefetchSize() {
  VLOG(99) << "Try decreasing prefetch size";
  const int64_t old = _prefetchSize.load();
  auto size = static_cast<int64_t>(static_cast<double>(old) / _param.decreaseRate);
  // Falling under the minimum switches prefetching off on a cold-start stream and stops at the
  // minimum on others. With a minimum of 1 MiB and a rate of 2, 1.5 MiB divides to 0.75 and ends
  // as 0 or 1 MiB.
  if (size < _param.minPrefetchSize) size = _param.coldStart ? 0 : _param.minPrefetchSize;
  _prefetchSize.store(size);
  if (size != old) {
    VLOG(50) << "Prefetch size for file " << QvoStrUtil::toPrint(_fileName) << " at stream "
             << QvoStrUtil::toPrint(_prefetcherId) << " decreased " << old << " --> " << size;
  }
}

// Checked once before a prefetch is planned, whereas downloadsHaveRoom() is asked again before
// each piece. Asynchronous back ends are measured by running coroutines against their limit,
// others by the thread pool's queue. The number written to pending is for the log.
bool Runtime::downloadsBusy(int64_t* pending) const {
  if (_prefetcher->isAsyncDownload()) {
    auto controller = QvcomResourceManager::Instance().getDownloadCoroutineController();
    *pending = controller->count();
    return controller->count() > controller->limit();
  }
  *pending = QvcomResourceManager::Instance().getDownloadThreadPool()->getQueueSize();
  return *pending > static_cast<int64_t>(kBusyQueuedTasks);
}

bool Runtime::downloadsHaveRoom() const {
  if (_prefetcher->isAsyncDownload()) {
    auto controller = QvcomResourceManager::Instance().getDownloadCoroutineController();
    return controller->count() < controller->limit();
  }
  return QvcomResourceManager::Instance().getDownloadThreadPool()->getQueueSize() < kBusyQueuedTasks;
}

// Starts the next prefetch when the reader has come close enough to the end of the last one.
// Returns true only if every piece was submitted or nothing was missing. Errors it leaves in ctx
// are cleared by finishServedRead.
bool Runtime::maybeTriggerPrefetch(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request) {
  const char* F = QvoStrUtil::toPrint(_fileName);
  // Taken before _furthestReadEnd is raised on the next line; afterwards it could never be true.
  const bool furthest = request.end > _furthestReadEnd;
  _furthestReadEnd = std::max<int64_t>(_furthestReadEnd, request.end);
  const int64_t size = _prefetchSize.load();
  if (size < _param.minPrefetchSize || request.end >= _fileSize) return false;
  const Range last = _fileCacheManager->getLastPrefetchRange();
  // How far before the end of the last prefetch the next one starts. With a ratio of 0.5, a size
  // of 4 MiB and a last end at 10 MiB, a read ending at 8 MiB or later triggers, provided
  // minPrefetchDistance is no larger than 2 MiB.
  int64_t distance = std::max<int64_t>(
      _param.minPrefetchDistance,
      static_cast<int64_t>(_param.triggerDistanceWrtPrefetchSize * static_cast<double>(size)));
  // A prefetch size past the ring's reach would let the window drain to that size's share before
  // it is refilled; a read that goes further than any before it tops it up instead, as soon as a
  // download block of room opens ahead.
  if (size > kAheadBytes && furthest) distance = std::max<int64_t>(distance, kAheadBytes - _param.minDownloadBlock);
  if (request.end < last.end - distance) return false;
  // Continues where the last prefetch ended. The limit is counted from the start of the read, so
  // the bytes being read use up part of the window: for an 8 MiB read at most 16 MiB lie beyond
  // its end.
  Range range(last.end, std::min<long long>(last.end + size, request.begin + kAheadBytes));
  // Rounded down first and cut to the file size afterwards, so only the end of the file can give
  // an unaligned end. If less than a block of room is open, the range comes out empty or negative
  // and the next line returns.
  range.end = std::min<long long>(_fileSize, qvcom_range_detail::alignDown<long long>(range.end, _param.minDownloadBlock));
  if (range.length() <= 0) return false;
  summary("tarvosdk_prefetch_fetch_size", static_cast<double>(range.length()), 2);
  int64_t pending = 0;
  if (downloadsBusy(&pending)) {
    VLOG(99) << "Probed " << pending << " pending downloads for file " << F << who() << ", abort prefetch submission";
    count(kStatic, "tarvosdk_prefetch_fallback_task_busy", 2, 1);
    return false;
  }
  const int64_t available = getOrInitBlobManager()->getAvailableCapacity();
  if (range.length() >= available) {
    // The size shrinks for later prefetches, but the range already planned keeps its length.
    // Unless the option below gives it up, asyncFetch goes on with it and asks for space.
    avoidStampede(false);
    if (_param.giveupPrefetchOnMemoryFull) {
      VLOG(99) << "Giving up prefetch on file " << F << who() << " range " << range << " since memory near full ("
               << available << " avail)";
      count(kStatic, "tarvosdk_prefetch_fallback_mem_insufficient_count", 2, 1);
      return false;
    }
  }
  VLOG(99) << "Fire prefetch ahead on file " << F << who() << " range " << range;
  auto submitted = asyncFetch(lock, ctx, range, request.begin, false);
  if (ctx->isOk()) {
    _fileCacheManager->setLastPrefetchRange(range);
    return true;
  }
  VLOG(99) << "Prefetch ahead failed to submit some task on file " << F << who()
           << ", which is totally fine, message: " << QvoStrUtil::toPrint(ctx->getErrMsg());
  // Only the part that was really submitted is recorded. With the whole range recorded, the next
  // prefetch would start behind the dropped pieces and never fetch them ahead.
  if (!submitted.empty()) {
    _fileCacheManager->setLastPrefetchRange(Range(submitted.front().begin, submitted.back().end));
  }
  return false;
}

// Widens a range to whole download blocks but never past the file. With blocks of 4 and a file of
// 10 bytes, 5 to 9 becomes 4 to 10, the upper end of 12 being cut.
Range Runtime::alignedRange(const Range& range) const {
  const long long block = _param.minDownloadBlock;
  return Range(std::max<long long>(qvcom_range_detail::alignDown<long long>(range.begin, block), 0),
               std::min<long long>(qvcom_range_detail::alignUp<long long>(range.end, block), _fileSize));
}

// Turns a range into the list of downloads to submit: align it, keep what the cache lacks, merge,
// then split. An empty list means everything is already held or on its way and is no error.
std::list<Range> Runtime::calculateOptimizedFetchTasks(const Lock& lock, const Range& range) {
  const char* F = QvoStrUtil::toPrint(_fileName);
  const Range aligned = alignedRange(range);
  VLOG(99) << "Fetch range aligned to " << aligned << " on file " << F << ", with prefetcherid "
           << QvoStrUtil::toPrint(_prefetcherId);
  auto pieces = _fileCacheManager->calculateUncachedRanges(lock, aligned, true);
  if (pieces.empty()) {
    VLOG(99) << "Range " << aligned << " of file " << F << who() << " is already fully cached, nothing to fetch";
    return pieces;
  }
  auto& first = pieces.front();
  if (aligned.begin < first.end) first.begin = std::max(aligned.begin, first.begin);
  auto& last = pieces.back();
  if (last.begin < aligned.end) last.end = std::min(aligned.end, last.end);
  // A positive forceSplitDownloadByAlign replaces the merge limit and the way of splitting as
  // well, so downloadSplits and maxDownloadBlock then have no influence on the pieces.
  const bool forced = _param.forceSplitDownloadByAlign > 0;
  Range::mergeSorted(pieces, forced ? _param.forceSplitDownloadByAlign : _param.minDownloadBlock);
  if (forced) {
    Range::splitByAlign(pieces, _param.forceSplitDownloadByAlign);
  } else {
    std::list<Range> split;
    for (const auto& piece : pieces) split.splice(split.end(), splitDownloadRange(piece));
    pieces.swap(split);
  }
  VLOG(99) << "Final fetching ranges for file " << F << who() << ": " << text(pieces);
  return pieces;
}

// Cuts a range into adjoining pieces in ascending order. Long ranges get pieces of at most the
// maximum block, middling ones exactly downloadSplits pieces, and short ones pieces of the minimum
// block.
std::list<Range> Runtime::splitDownloadRange(const Range& range) const {
  const int64_t n = _param.downloadSplits;
  const int64_t lo = _param.minDownloadBlock;
  const int64_t hi = _param.maxDownloadBlock;
  const int64_t len = range.length();
  std::list<Range> out;
  // Works backwards from the end in full blocks, and halves a remainder of between one and two
  // blocks so that no tiny piece is left. With a maximum of 4, a range of 0 to 10 gives 6 to 10,
  // then the remaining 6 are halved into 3 to 6 and 0 to 3.
  if (n <= 0 || len >= n * hi) {
    long long end = range.end;
    int64_t rest = len;
    while (rest > 0) {
      if (rest > 2 * hi) {
        out.emplace_front(end - hi, end);
        end -= hi;
        rest -= hi;
      } else if (rest > hi) {
        int64_t upper = rest / 2;
        out.emplace_front(end - upper, end);
        out.emplace_front(range.begin, end - upper);
        rest = 0;
      } else {
        out.emplace_front(range.begin, end);
        rest = 0;
      }
    }
  } else if (len >= n * lo) {
    const int64_t piece = len / n;
    for (int64_t i = 0; i < n; ++i) {
      long long b = range.begin + i * piece;
      // The last piece takes the remainder of the division: 10 bytes in 3 pieces give 0 to 3, 3 to
      // 6 and 6 to 10.
      long long e = i == n - 1 ? range.end : b + piece;
      out.emplace_back(b, e);
    }
  } else if (len < lo) {
    out.push_back(range);
  } else {
    long long b = range.begin;
    // Stops while at least one minimum block is left, so the last piece is between one and just
    // under two blocks long. With a minimum of 4, a range of 0 to 11 gives 0 to 4 and 4 to 11.
    while (range.end - b >= 2 * lo) {
      out.emplace_back(b, b + lo);
      b += lo;
    }
    out.emplace_back(b, range.end);
  }
  return out;
}

// Submits the missing pieces of a range and returns those submitted, in order, even when ctx ends
// with an error; they go on downloading. The cursor is the start of the current read, and eager
// marks a fetch the caller is waiting for, which may not drop pieces.
std::list<Range> Runtime::asyncFetch(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& range, int64_t cursor,
                                     bool eager) {
  const char* F = QvoStrUtil::toPrint(_fileName);
  VLOG(99) << "Start to async fetch on file " << F << " (size " << _fileSize
           << ", prefetcherid: " << QvoStrUtil::toPrint(_prefetcherId) << ") range " << range;
  std::list<Range> submitted;
  if (range.begin >= _fileSize) {
    ctx->setError(1000, "requesting range over end of file");
    return submitted;
  }
  auto pieces = calculateOptimizedFetchTasks(lock, range);
  if (pieces.empty()) return submitted;
  int64_t total = 0;
  for (const auto& p : pieces) total += p.length();
  // Comes before the request for space, so the stream gives up its own finished blobs before it
  // claims room that other streams may be using.
  recycleBehind(range, cursor);
  if (getOrInitBlobManager()->ensureSpaceFor(_prefetcherId, total) > 0) {
    VLOG(99) << "Prefetcher of " << F << who() << " is stamping on other prefetch streams while async fetching range "
             << range;
    avoidStampede(true);
  }
  for (auto it = pieces.begin(); it != pieces.end(); ++it) {
    Range piece = *it;
    bool rest = false;
    if (!downloadsHaveRoom()) {
      if (!eager) {
        VLOG(99) << "Download pool busy, discarding the remainder for file " << F << who() << " starting at "
                 << piece.begin;
        ctx->setError(1000, "Abandon some task due to busy download pool.");
        count(kStatic, "tarvosdk_prefetch_fallback_task_busy", 2, 1);
        return submitted;
      }
      // An eager fetch needs all its bytes, so what is left goes out as one download and takes one
      // place in the queue. It runs to the end of the last piece and so also spans any cached gap
      // in between.
      piece = Range(it->begin, pieces.back().end);
      rest = true;
      VLOG(99) << "Download pool busy, submit the rest of prefetch for file " << F << who() << " in one go " << piece;
    }
    // Only an eager fetch records its tasks, since awaitOwnDownloads has no business waiting for a
    // prefetch.
    _fileCacheManager->submitAsyncPrefetch(lock, ctx, _prefetcher, piece, _metrics, eager ? &_ownDownloads : nullptr);
    if (!ctx->isOk()) return submitted;
    submitted.push_back(piece);
    if (rest) break;
  }
  return submitted;
}

// Keeps finished blobs plus the window ahead within kRingBytes. With the read at 100 MiB and
// downloads reaching 124 MiB, 24 MiB are taken ahead and 8 MiB of read blobs may stay. A fetch
// longer than the ring gives a negative rest, which is raised to 0.
void Runtime::recycleBehind(const Range& fetched, int64_t cursor) {
  if (!_readsBack) getOrInitBlobManager()->trimSecondChanceBefore(_prefetcherId, cursor);
  const long long furthest = std::max(fetched.end, _fileCacheManager->getLastPrefetchRange().end);
  getOrInitBlobManager()->trimSecondChance(_prefetcherId, std::max<int64_t>(0, kRingBytes - (furthest - cursor)));
}

// Downloads the aligned range as one blob and copies the requested part from it. Errors are left
// in ctx for syncRetry, which then turns to uncachedRead.
void Runtime::syncFetch(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& request, char* buffer) {
  const char* F = QvoStrUtil::toPrint(_fileName);
  VLOG(99) << "Start to sync fetch on file " << F << ", (size " << _fileSize << "), range " << request
           << ", with prefetcherid " << QvoStrUtil::toPrint(_prefetcherId);
  const Range aligned = alignedRange(request);
  VLOG(99) << "Fetch range aligned to " << aligned << " on file " << F << ", with prefetcherid "
           << QvoStrUtil::toPrint(_prefetcherId);
  if (getOrInitBlobManager()->ensureSpaceFor(_prefetcherId, aligned.length()) > 0) {
    VLOG(99) << "Prefetcher of " << F << who() << " is stamping on other prefetch streams while sync fetching range "
             << request;
    avoidStampede(true);
  }
  auto task = _fileCacheManager->performSyncPrefetch(lock, ctx, _prefetcher, aligned, _metrics);
  if (!ctx->isOk()) return;
  if (!task) {
    // Nothing was fetched: only an empty request is complete without data.
    if (request.length() > 0) ctx->setError(1000, "Sync fetch got no data");
    return;
  }
  if (buffer && request.length() > 0) {
    auto data = task->getBuffer()->getPageData(ctx);
    if (!ctx->isOk()) return;
    // The blob starts at the aligned position, not at the request. With blocks of 4, a request of
    // 6 to 10 fetches 4 to 12 and copies 4 bytes from position 2. The check below stops a short
    // answer from being read past its end.
    const auto from = static_cast<size_t>(request.begin - aligned.begin);
    if (!data || data->size() < from + static_cast<size_t>(request.length())) {
      ctx->setError(1000, "page data length not match");
      return;
    }
    std::memcpy(buffer, data->data() + from, static_cast<size_t>(request.length()));
  }
  // Given the request and not the aligned range, because only those bytes have gone to the reader;
  // the rest of the blob is still unread.
  getOrInitBlobManager()->touchBlob(_fileCacheManager->locatorOf(aligned), request);
}

// Shrinks the prefetch size when streams compete for memory, unless the option is OFF. In
// UNRECOVERABLE mode, and if the caller allows it, the shrunken size also becomes the stream's
// maximum, so later contiguous reading cannot grow past it. A prefetch that merely finds memory
// nearly full passes false and can recover.
void Runtime::avoidStampede(bool unrecoverableAllowed) {
  if (_param.avoidStampede == Param::OFF) return;
  decreasePrefetchSize();
  if (_param.avoidStampede == Param::UNRECOVERABLE && unrecoverableAllowed) {
    _param.setMaxPrefetchSize(_prefetchSize.load());
    count(kStatic, "tarvosdk_prefetch_avoid_stampede_unrecoverable_count", 1, 1);
  } else {
    count(kStatic, "tarvosdk_prefetch_avoid_stampede_recoverable_count", 1, 1);
  }
}
