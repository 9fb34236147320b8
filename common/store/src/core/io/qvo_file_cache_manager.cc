/*
 * Tracks which byte ranges of one file are held in cached blobs and copies them out on request.
 * The table _ranges splits the file into adjacent entries without gaps; an entry is either empty
 * or points weakly at a blob registered with the shared blob manager. Asynchronous and synchronous
 * fetches both end in insertPrefetchTask, which cuts the table to make room for the new range.
 * fillWithCached reads through the table and empties entries whose blob has gone or failed.
 * Methods that take a Lock expect the caller to hold the one from acquireExclusive() across the
 * calls that must see the same table.
 */
#include "core/qvo_file_cache_manager.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "core/qvcom_prefetcher.h"
#include "core/qvcom_util.h"
#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_str_util.h"
#include "core/qvo_sync_prefetch_task.h"
#include "core/vev2_glog.h"

namespace {

// The first manager gets 1, and the atomic counter keeps the numbers distinct when managers are
// built on several threads at once. The number goes into each locator, so two managers with the
// same id and file name still build different locators.
uint64_t nextOwner() {
  static std::atomic<uint64_t> serial{0};
  return ++serial;
}

}  // namespace

QvoFileCacheManager::QvoFileCacheManager(std::shared_ptr<QvoCachedBlobManager> blobManager,
                                         std::shared_ptr<std::string> prefetcherId,
                                         std::shared_ptr<std::string> fileName, int64_t fileSize,
                                         std::shared_ptr<QvcomPrefetchMetrics> metrics)
    : _blobManager(std::move(blobManager)),
      _prefetcherId(std::move(prefetcherId)),
      _fileName(std::move(fileName)),
      _owner(nextOwner()),
      _metrics(std::move(metrics)) {
  // One empty entry covers the whole file, so a size of 300 starts as [0, 300). A negative size is
  // taken as 0 and leaves the single entry [0, 0).
  _ranges.emplace(Range(0, std::max<int64_t>(fileSize, 0)), RangeCachePack{});
}

// Unfinished tasks are aborted before the table is cleared, because abortAllTasks finds them
// through the weak pointers in the table.
QvoFileCacheManager::~QvoFileCacheManager() {
  auto lock = acquireExclusive();
  abortAllTasks(lock);
  clearAll(lock);
}

QvoFileCacheManager::Lock QvoFileCacheManager::acquireExclusive() const { return Lock(_mutex); }

// The size is not stored: it is the end of the last entry. Any change to the table therefore has
// to leave the last end where it was, as insertPrefetchTask does with its right-hand remainder.
int64_t QvoFileCacheManager::getFileSize() const { return _ranges.empty() ? 0 : _ranges.rbegin()->first.end; }

// An empty range passes, even one right at the end of the file, so callers that need bytes test
// the length as well.
bool QvoFileCacheManager::insideFile(const Range& range) const {
  return range.begin >= 0 && range.begin <= range.end && range.end <= getFileSize();
}

QvoCachedBlobLocator QvoFileCacheManager::locatorOf(const Range& key) const {
  return QvoCachedBlobLocator(_prefetcherId, _fileName, key, _owner);
}

// Returns whole table entries that overlap the range, in file order and not clipped to it. With
// entries [0, 100) and [100, 200), a request for [150, 180) gives [100, 200). An empty request
// returns the entry it falls inside, but nothing when it sits on an entry's start.
std::list<QvoFileCacheManager::Range> QvoFileCacheManager::getClosestEnclosingRanges(const Lock& /*lock*/,
                                                                                     const Range& range) const {
  std::list<Range> result;
  // LLONG_MAX as the end sorts this key after an entry with the same begin, so the step back lands
  // on the last entry that starts at or before range.begin.
  auto it = _ranges.upper_bound(Range(range.begin, LLONG_MAX));
  if (it != _ranges.begin()) --it;
  // Only a range at or past the end of the file starts after the entry found.
  if (it != _ranges.end() && it->first.end <= range.begin) ++it;
  for (; it != _ranges.end() && it->first.begin < range.end; ++it) result.push_back(it->first);
  return result;
}

// Gives whole entries, so for [10, 20) in an untouched file of 100 bytes the answer is [0, 100).
// countInflight decides whether a task that is still running counts as cached. The table is not
// changed here, even when a blob turns out to be gone.
std::list<QvoFileCacheManager::Range> QvoFileCacheManager::calculateUncachedRanges(const Lock& lock,
                                                                                   const Range& range,
                                                                                   bool countInflight) const {
  std::list<Range> result;
  for (const auto& key : getClosestEnclosingRanges(lock, range)) {
    const RangeCachePack& pack = _ranges.at(key);
    std::shared_ptr<QvcomManagedCacheBlob> blob;
    if (pack._hint == LifetimeHint::REGISTERED) {
      blob = pack._blob.lock();
    } else if (pack._hint == LifetimeHint::DOWNGRADED) {
      blob = _blobManager->getBlob(locatorOf(key));
    }
    std::shared_ptr<QvcomPrefetchTask> task = blob ? blob->getTask() : nullptr;
    bool cached = task && (countInflight || task->isReady());
    if (!cached) result.push_back(key);
  }
  return result;
}

// Works in two passes. The first collects the task of each entry touched and leaves before a byte
// is copied if one is empty or gone; the second gets the buffers, copies and touches the blobs.
// The second pass can also end in RETRY or EVICTED after part of destination was written, so its
// contents count only on HIT. A null destination skips just the copying.
QvoFileCacheManager::FillResult QvoFileCacheManager::fillWithCached(
    const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& range, char* destination,
    const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  // Bytes outside the table are held by no blob.
  if (range.length() > 0 && !insideFile(range)) return MISS;
  auto reset = [](RangeCachePack& pack) { pack = RangeCachePack{}; };

  struct Piece {
    std::map<Range, RangeCachePack>::iterator entry;
    std::shared_ptr<QvcomPrefetchTask> task;
  };
  // The stored iterators stay valid because nothing below inserts into or erases from _ranges;
  // entries are reset in place.
  std::vector<Piece> pieces;
  for (const auto& key : getClosestEnclosingRanges(lock, range)) {
    auto entry = _ranges.find(key);
    RangeCachePack& pack = entry->second;
    std::shared_ptr<QvcomManagedCacheBlob> blob;
    switch (pack._hint) {
      case LifetimeHint::NONE:
        return MISS;
      case LifetimeHint::REGISTERED:
        blob = pack._blob.lock();
        if (!blob) {
          reset(pack);
          return EVICTED;
        }
        break;
      case LifetimeHint::DOWNGRADED:
        // This state follows a failed touch. The weak pointer is tried first, then the manager is
        // asked by locator, and the entry is emptied only if both give nothing.
        blob = pack._blob.lock();
        if (!blob) blob = _blobManager->getBlob(locatorOf(key));
        if (!blob) {
          reset(pack);
          return MISS;
        }
        break;
    }
    if (!blob->getTask()) {
      reset(pack);
      return MISS;
    }
    // Holding the task keeps its buffer alive even when the blob manager drops the blob meanwhile.
    pieces.push_back({entry, blob->getTask()});
  }

  const char* file = QvoStrUtil::toPrint(_fileName);
  const char* id = QvoStrUtil::toPrint(_prefetcherId);
  for (auto& piece : pieces) {
    const Range& key = piece.entry->first;
    RangeCachePack& pack = piece.entry->second;
    CommonTimer timer;
    if (!piece.task->isReady()) {
      VLOG(99) << "Sync wait for range " << key << " in file " << file << " (prefetcherid: " << id << ")";
    }
    auto buffer = piece.task->getBuffer(ctx, metrics);
    // On RETRY the task's error stays in ctx, unlike the eviction path below, which clears it.
    // Unregistering the blob and emptying the entry keeps the next attempt from meeting the same
    // failed task.
    if (!ctx->isOk()) {
      LOG(WARNING) << "Got an unhealthy prefetch task on file " << file << " (prefetcherid: " << id << ")"
                   << " range " << key << ", code " << ctx->getErrCode() << " msg "
                   << QvoStrUtil::toPrint(ctx->getErrMsg()) << " . Removing unhealthy task from cached.";
      _blobManager->unregisterBlob(locatorOf(key));
      reset(pack);
      return RETRY;
    }
    if (timer.elapsedMilli() >= 1 && VLOG_IS_ON(2)) {
      VLOG(2) << "Waited on range " << key << " in file " << file << " (prefetcherid: " << id << ")"
              << " for " << timer.elapsed2();
    }
    // For a request of [150, 250) over blobs [100, 200) and [200, 300), the first turn copies 50
    // bytes from blob offset 50 to destination offset 0, and the second copies 50 bytes from blob
    // offset 0 to destination offset 50.
    long long start = std::max(range.begin, key.begin);
    long long blobOffset = start - key.begin;
    long long destOffset = start - range.begin;
    long long length = std::min(range.length() - destOffset, key.end - start);
    if (destination != nullptr && length > 0) {
      std::shared_ptr<std::string> data = buffer ? buffer->getPageData(ctx) : nullptr;
      // A buffer that lost its page (or holds less than the blob) no longer has the bytes.
      if (!ctx->isOk() || !data || static_cast<long long>(data->size()) < blobOffset + length) {
        ctx->clear();
        _blobManager->unregisterBlob(locatorOf(key));
        reset(pack);
        return EVICTED;
      }
      std::memcpy(destination + destOffset, data->data() + blobOffset, static_cast<size_t>(length));
    }
    // If the touch fails, the entry keeps its weak pointer but the next lookup may also go through
    // the manager. The bytes copied above remain good, so the result is still HIT.
    if (!_blobManager->touchBlob(locatorOf(key), Range(start, start + length))) {
      pack._hint = LifetimeHint::DOWNGRADED;
    }
  }
  return HIT;
}

// Replaces the entries that overlap the range. Inserting [20, 50) into an empty [0, 100) leaves
// [0, 20), [20, 50) and [50, 100). An old blob that overlaps only in part is dropped whole, so
// putting [40, 80) over a cached [0, 60) makes [0, 40) uncached again.
void QvoFileCacheManager::insertPrefetchTask(const Lock& lock, const Range& range,
                                             std::shared_ptr<QvcomPrefetchTask> task) {
  if (range.length() <= 0 || !insideFile(range)) {
    VLOG(50) << "Not inserting range " << range << " outside file " << QvoStrUtil::toPrint(_fileName)
             << " (prefetcherid: " << QvoStrUtil::toPrint(_prefetcherId) << ")";
    return;
  }
  auto pieces = getClosestEnclosingRanges(lock, range);
  // The range is non-empty and inside the file and the table has no gaps, so there is at least one
  // piece and front() and back() are valid.
  long long lo = pieces.front().begin;
  long long hi = pieces.back().end;
  for (const auto& key : pieces) {
    _blobManager->unregisterBlob(locatorOf(key));
    _ranges.erase(key);
  }
  if (lo < range.begin) _ranges.emplace(Range(lo, range.begin), RangeCachePack{});
  auto blob = _blobManager->registerBlob(locatorOf(range), std::move(task));
  _ranges.emplace(range, RangeCachePack{LifetimeHint::REGISTERED, blob});
  if (range.end < hi) _ranges.emplace(Range(range.end, hi), RangeCachePack{});
}

void QvoFileCacheManager::count(const char* staticName, const char* streamName, int64_t bytes) {
  if (!_metrics) return;
  std::string name(staticName);
  std::string stream(streamName);
  _metrics->incCounter(QvoMetricsType::STATIC, name + "_count", 1, 1);
  _metrics->incCounter(QvoMetricsType::STATIC, name + "_bytes", bytes, 1);
  _metrics->incCounter(QvoMetricsType::DYNAMIC, stream + "_count", 1, 3);
  _metrics->incCounter(QvoMetricsType::DYNAMIC, stream + "_bytes", bytes, 3);
}

// The table changes only once a task has been started, so a failed submission leaves the earlier
// entries as they were and reports through ctx. An empty range is no error and simply starts
// nothing.
void QvoFileCacheManager::submitAsyncPrefetch(const Lock& lock, const QvoHandleCtxPtr& ctx,
                                              const std::shared_ptr<QvcomPrefetcher>& prefetcher, const Range& range,
                                              const std::shared_ptr<QvcomPrefetchMetrics>& metrics,
                                              std::vector<std::shared_ptr<QvcomPrefetchTask>>* started) {
  const char* file = QvoStrUtil::toPrint(_fileName);
  const char* id = QvoStrUtil::toPrint(_prefetcherId);
  if (range.length() <= 0) {
    VLOG(99) << "Nothing to do for range " << range << "on file " << file << " (prefetcherid: " << id << ")";
    return;
  }
  if (!insideFile(range)) {
    ctx->setError(4120, "prefetch range " + std::to_string(range.begin) + "-" + std::to_string(range.end) +
                            " outside file of size " + std::to_string(getFileSize()));
    return;
  }
  VLOG(2) << "Submitting prefetch task on file " << file << " (prefetcherid: " << id << ")"
          << " range " << range;
  auto task = prefetcher->submitPrefetchTask(ctx, range.begin, range.length(), metrics);
  if (ctx->isOk() && task) {
    // Recorded for the caller first, because the move on the next line empties the local pointer.
    if (started) started->push_back(task);
    insertPrefetchTask(lock, range, std::move(task));
    count("tarvosdk_prefetch_async_fetch", "tarvosdk_stream_prefetch_async_fetch", range.length());
    return;
  }
  // A null task without an error must still look like a failure to callers that test ctx.
  if (ctx->isOk()) ctx->setError(1000, "prefetch task not started");
  VLOG(50) << "Failed to submit prefetch task on file " << file << " (prefetcherid: " << id << ")"
           << " range " << range << ", message : " << QvoStrUtil::toPrint(ctx->getErrMsg());
}

// The fetch runs inside make() on the calling thread while the caller's lock is held, so others
// who need this manager's lock wait until it ends. Old entries are replaced only after the bytes
// have arrived.
std::shared_ptr<QvoSyncPrefetchTask> QvoFileCacheManager::performSyncPrefetch(
    const Lock& lock, const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvcomPrefetcher>& prefetcher,
    const Range& range, const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  const char* file = QvoStrUtil::toPrint(_fileName);
  const char* id = QvoStrUtil::toPrint(_prefetcherId);
  if (range.length() <= 0) {
    VLOG(99) << "Nothing to do for range " << range << "on file " << file << " (prefetcherid: " << id << ")";
    return nullptr;
  }
  if (!insideFile(range)) {
    ctx->setError(4120, "prefetch range " + std::to_string(range.begin) + "-" + std::to_string(range.end) +
                            " outside file of size " + std::to_string(getFileSize()));
    return nullptr;
  }
  VLOG(2) << "Performing sync prefetch on file " << file << " (prefetcherid: " << id << ")"
          << " range " << range;
  auto task = QvoSyncPrefetchTask::make(prefetcher, ctx, range, metrics);
  if (ctx->isOk() && task) {
    insertPrefetchTask(lock, range, task);
    count("tarvosdk_prefetch_sync_fetch", "tarvosdk_stream_prefetch_sync_fetch", range.length());
    return task;
  }
  if (ctx->isOk()) ctx->setError(1000, "Failed to allocate malloc buffer");
  VLOG(30) << "Failed to perform sync fetch on file " << file << " (prefetcherid: " << id << ")"
           << " range " << range << ", message : " << QvoStrUtil::toPrint(ctx->getErrMsg());
  return nullptr;
}

// Entries stay in the table. One whose blob is gone yields a null pointer and is skipped, and
// finished tasks are left alone.
void QvoFileCacheManager::abortAllTasks(const Lock& /*lock*/) {
  for (auto& [key, pack] : _ranges) {
    auto blob = pack._blob.lock();
    if (blob && blob->getTask() && !blob->getTask()->isReady()) blob->getTask()->abort();
  }
}

void QvoFileCacheManager::clearAll(const Lock& /*lock*/) {
  VLOG(99) << "Clear all cached for file " << QvoStrUtil::toPrint(_fileName)
           << " (prefetcherid: " << QvoStrUtil::toPrint(_prefetcherId) << ")";
  // Read before the clear, since the size comes from the last entry and would be 0 afterwards.
  int64_t size = getFileSize();
  for (const auto& [key, pack] : _ranges) {
    if (pack._hint != LifetimeHint::NONE) _blobManager->unregisterBlob(locatorOf(key));
  }
  _ranges.clear();
  _ranges.emplace(Range(0, size), RangeCachePack{});
}
