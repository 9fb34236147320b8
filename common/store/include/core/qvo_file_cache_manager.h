// Range table of one stream's file over the process-wide blob cache: an ordered partition of
// [0, file size) into entries that hold no data or point (weakly) at a blob. Answers which parts of
// a range are not cached, serves reads from the blobs, and starts and registers downloads.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/qvcom_range.h"

class QvoHandleCtx;
class QvoCachedBlobManager;
class QvoCachedBlobLocator;
class QvcomManagedCacheBlob;
class QvcomPrefetcher;
class QvcomPrefetchMetrics;
class QvcomPrefetchTask;
class QvoSyncPrefetchTask;
using QvoHandleCtxPtr = std::shared_ptr<QvoHandleCtx>;

class QvoFileCacheManager {
 public:
  using Range = QvcomRange<long long>;
  using Lock = std::unique_lock<std::shared_mutex>;

  enum class LifetimeHint : int32_t {
    NONE = 0,        // no data and no download
    REGISTERED = 1,  // blob registered in the normal pool by this manager; the weak pointer tells if it lives
    DOWNGRADED = 2,  // blob may have left the normal pool; looked up again through the blob manager
  };

  enum FillResult : int32_t { HIT = 0, EVICTED = 1, MISS = 2, RETRY = 3 };

  struct RangeCachePack {
    LifetimeHint _hint = LifetimeHint::NONE;
    std::weak_ptr<QvcomManagedCacheBlob> _blob;
  };

  QvoFileCacheManager(std::shared_ptr<QvoCachedBlobManager> blobManager, std::shared_ptr<std::string> prefetcherId,
                      std::shared_ptr<std::string> fileName, int64_t fileSize,
                      std::shared_ptr<QvcomPrefetchMetrics> metrics);
  // Aborts downloads not yet finished and unregisters every blob of the file.
  ~QvoFileCacheManager();
  QvoFileCacheManager(const QvoFileCacheManager&) = delete;
  QvoFileCacheManager& operator=(const QvoFileCacheManager&) = delete;

  // The lock every operation below expects its caller to hold for the whole call.
  Lock acquireExclusive() const;

  int64_t getFileSize() const;
  // Table keys overlapping the range, ascending and whole (not clipped to the range).
  std::list<Range> getClosestEnclosingRanges(const Lock& lock, const Range& range) const;
  // Overlapping keys whose data is neither cached nor, with countInflight, on its way.
  std::list<Range> calculateUncachedRanges(const Lock& lock, const Range& range, bool countInflight) const;
  // Copies the range into `destination` (may be null: only waits and records the reads) from the
  // blobs, waiting for downloads still running. On anything but HIT the offending entry is reset.
  FillResult fillWithCached(const Lock& lock, const QvoHandleCtxPtr& ctx, const Range& range, char* destination,
                            const std::shared_ptr<QvcomPrefetchMetrics>& metrics);
  // Registers the task's blob over `range`; overlapped entries are unregistered and replaced.
  void insertPrefetchTask(const Lock& lock, const Range& range, std::shared_ptr<QvcomPrefetchTask> task);
  // The task started is appended to `started` when given.
  void submitAsyncPrefetch(const Lock& lock, const QvoHandleCtxPtr& ctx,
                           const std::shared_ptr<QvcomPrefetcher>& prefetcher, const Range& range,
                           const std::shared_ptr<QvcomPrefetchMetrics>& metrics,
                           std::vector<std::shared_ptr<QvcomPrefetchTask>>* started = nullptr);
  // Downloads the range now, on this thread; the ready task, or null.
  std::shared_ptr<QvoSyncPrefetchTask> performSyncPrefetch(const Lock& lock, const QvoHandleCtxPtr& ctx,
                                                           const std::shared_ptr<QvcomPrefetcher>& prefetcher,
                                                           const Range& range,
                                                           const std::shared_ptr<QvcomPrefetchMetrics>& metrics);
  void abortAllTasks(const Lock& lock);
  // Unregisters every blob and resets the table to one empty entry over the file.
  void clearAll(const Lock& lock);

  Range getLastPrefetchRange() const { return _lastPrefetchRange; }
  void setLastPrefetchRange(const Range& range) { _lastPrefetchRange = range; }

  // The key of this table's blob over `key`: the prefetcher id, the file name, the range and this
  // table as the owner (unique in the process).
  QvoCachedBlobLocator locatorOf(const Range& key) const;

 private:
  friend class QvoFileCacheManagerInspector;

  bool insideFile(const Range& range) const;
  void count(const char* staticName, const char* streamName, int64_t bytes);

  mutable std::shared_mutex _mutex;
  std::shared_ptr<QvoCachedBlobManager> _blobManager;
  std::shared_ptr<std::string> _prefetcherId;
  std::shared_ptr<std::string> _fileName;
  uint64_t _owner;
  std::shared_ptr<QvcomPrefetchMetrics> _metrics;
  std::map<Range, RangeCachePack> _ranges;
  Range _lastPrefetchRange;
};
