/*
 * Keeps prefetched blobs within a byte budget, in one normal pool and in a second-chance pool per
 * prefetcher id. registerBlob makes room and adds to the normal pool; touchBlob records reads and,
 * if so configured, moves a fully read blob to its second-chance pool, from which space is
 * reclaimed first. _managedSize covers both kinds of pool, so moving a blob leaves it unchanged
 * while eviction lowers it. The pools are guarded by _mutex: the public operations lock it, and
 * helpers such as eraseBlob, discardBySize and downgradeBlob expect it to be held. An optional
 * thread sweeps out idle blobs.
 */
#include "core/qvo_cached_blob_manager.h"

#include "core/qvcom_prefetcher.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

const std::string kEmptyId;

// Returns a reference, so the null case needs an object that outlives the call.
const std::string& idText(const std::shared_ptr<std::string>& id) { return id ? *id : kEmptyId; }

struct ManagerHolder {
  std::mutex mutex;
  std::atomic<bool> ready{false};
  std::shared_ptr<QvoCachedBlobManager> manager;
};

}  // namespace

// ---- locator ----

QvoCachedBlobLocator::QvoCachedBlobLocator() : _prefetcherId(std::make_shared<std::string>()) {}

QvoCachedBlobLocator::QvoCachedBlobLocator(std::shared_ptr<std::string> prefetcherId,
                                           std::shared_ptr<std::string> fileName, const QvcomRange<long long>& range,
                                           uint64_t owner)
    : _prefetcherId(std::move(prefetcherId)), _fileName(std::move(fileName)), _range(range), _owner(owner) {}

// The file name takes no part in identity; here it serves for printing. hash must not use a field
// that is ignored here, or equal locators could land in different buckets.
bool QvoCachedBlobLocator::operator==(const QvoCachedBlobLocator& other) const {
  return QvoStrUtil::equals(_prefetcherId, other._prefetcherId) && _owner == other._owner && _range == other._range;
}

size_t QvoCachedBlobLocator::hash() const {
  uint64_t h = 17;
  h = 31 * h + static_cast<uint64_t>(std::hash<std::string>()(idText(_prefetcherId)));
  h = 31 * h + static_cast<uint64_t>(std::hash<QvcomRange<long long>>()(_range));
  // A locator without an owner keeps the plain combination.
  if (_owner != 0) h = 31 * h + _owner;
  return static_cast<size_t>(h);
}

std::ostream& operator<<(std::ostream& os, const QvoCachedBlobLocator& locator) {
  return os << QvoStrUtil::toPrint(locator.getFileName()) << ":" << locator.getRange() << "@"
            << QvoStrUtil::toPrint(locator.getPrefetcherId());
}

// ---- clock ----

QvoBlobClock::TimePoint QvoBlobClock::now() const { return std::chrono::steady_clock::now(); }

// Returns at the deadline or as soon as stop holds, and at once if it already does. The lock is
// released while waiting, and wake-ups without a stop are slept through.
void QvoBlobClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                             const std::function<bool()>& stop) {
  cv.wait_until(lock, deadline, stop);
}

// ---- blob ----

QvcomManagedCacheBlob::QvcomManagedCacheBlob() : _lastAccessTime(std::chrono::steady_clock::now()) {}

// The time comes from the caller, so that idle checks compare two readings of the manager's own
// clock.
QvcomManagedCacheBlob::QvcomManagedCacheBlob(const QvcomRange<long long>& range,
                                             std::shared_ptr<QvcomPrefetchTask> task, TimePoint now)
    : _range(range), _task(std::move(task)), _lastAccessTime(now) {}

void QvcomManagedCacheBlob::markAccessed(const QvcomRange<long long>& range, TimePoint now) {
  if (!range.intersectsWith(_range)) return;
  // Spreads eight sample points over the blob. Length 71 gives step 10 and points 0 to 70; length
  // 100 gives step 14 and a last point of 98. Below 8 bytes the step is 0 and the points all fall
  // on the first byte.
  long long step = (_range.length() - 1) / 7;
  for (int i = 0; i < 8; ++i) {
    long long point = _range.begin + i * step;
    if (range.covers(point)) _accessedPoints.set(static_cast<size_t>(i));
  }
  // Adds the full length of the read, including repeats and bytes outside the blob, so this is a
  // volume and not a measure of coverage.
  _accessedBytes += range.length();
  _lastAccessTime = now;
}

// Both tests are needed: eight one-byte reads can hit the points of a 100-byte blob with 8 bytes
// read, and repeated reads of one spot can reach 100 bytes without hitting them.
bool QvcomManagedCacheBlob::isFullyAccessed() const {
  return _accessedPoints.all() && _accessedBytes >= _range.length();
}

// ---- manager ----

std::shared_ptr<QvoCachedBlobManager> QvoCachedBlobManager::getOrInit(int64_t capacity,
                                                                      std::optional<std::chrono::seconds> idleTime,
                                                                      bool cleanFullyAccessed,
                                                                      int32_t secondChanceCapacity) {
  // The process root exists before the holder, so the manager (and its cleaner, which updates
  // metrics) goes away before the root's services at exit.
  (void)QvoStoreCore::getInstance().getMetricsService();
  static ManagerHolder holder;
  // The acquire pairs with the release store below, so a thread that sees ready also sees the
  // manager. From then on the arguments of a call are ignored: the first caller's settings hold
  // for the process.
  if (holder.ready.load(std::memory_order_acquire)) return holder.manager;
  std::lock_guard<std::mutex> lock(holder.mutex);
  // Checked again under the mutex because another thread may have built the manager while this one
  // waited; the mutex already gives the ordering, so relaxed is enough.
  if (!holder.ready.load(std::memory_order_relaxed)) {
    holder.manager =
        std::make_shared<QvoCachedBlobManager>(capacity, idleTime, cleanFullyAccessed, secondChanceCapacity);
    // Must follow the assignment, since readers on the fast path take the pointer without the
    // mutex.
    holder.ready.store(true, std::memory_order_release);
  }
  return holder.manager;
}

QvoCachedBlobManager::QvoCachedBlobManager(int64_t capacity, std::optional<std::chrono::seconds> idleTime,
                                           bool cleanFullyAccessed, int32_t secondChanceCapacity,
                                           std::shared_ptr<QvoBlobClock> clock)
    : _capacity(capacity),
      _secondChanceCapacity(secondChanceCapacity),
      _cleanFullyAccessed(cleanFullyAccessed),
      _idleTime(idleTime),
      _clock(clock ? std::move(clock) : std::make_shared<QvoBlobClock>()) {
  LOG(INFO) << "Initializing CachedBlobManager with capacity " << _capacity << ", "
            << "clean fully accessed " << (_cleanFullyAccessed ? 1 : 0) << ", "
            << "second-chance capacity " << _secondChanceCapacity << ", "
            << "idle timeout " << (_idleTime ? std::to_string(_idleTime->count()) + "s" : std::string("none"));
  auto metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() >= 1) {
    metrics->setGauge(QvoMetricsType::STATIC, "tarvosdk_prefetch_cache_capacity", {}, static_cast<double>(_capacity));
  }
  if (_idleTime) {
    // Taken before the thread exists, so the first sweep is due one idle time after construction,
    // however late the thread gets to run.
    auto first = _clock->now() + *_idleTime;
    _cleanerThread = std::thread([this, first] { cleanerTask(first); });
  }
}

QvoCachedBlobManager::~QvoCachedBlobManager() {
  {
    std::lock_guard<std::mutex> lock(_cleanerMutex);
    // Set under the cleaner's mutex so that the change cannot fall between its check of the flag
    // and its going to sleep, where the notification would be lost.
    _stopped = true;
  }
  _cleanerCv.notify_all();
  // The thread must have ended before the members it uses are destroyed. Without an idle time none
  // was started and there is nothing to join.
  if (_cleanerThread.joinable()) _cleanerThread.join();
}

void QvoCachedBlobManager::setSizeGauge() const {
  auto metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() >= 1) {
    metrics->setGauge(QvoMetricsType::STATIC, "tarvosdk_prefetch_cache_size", {},
                      static_cast<double>(_managedSize.load()));
  }
}

// Byte counters need metrics level 2, while the size gauges are already written at level 1.
void QvoCachedBlobManager::countBytes(const char* name, int64_t bytes) const {
  auto metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() >= 2) metrics->incCounter(QvoMetricsType::STATIC, name, {}, bytes);
}

// Hands out shared ownership, so the pool stays valid for a caller that erases its map entry.
std::shared_ptr<QvoCachedBlobManager::Pool> QvoCachedBlobManager::secondChancePool(
    const std::shared_ptr<std::string>& prefetcherId) const {
  auto it = _secondChancePools.find(idText(prefetcherId));
  return it == _secondChancePools.end() ? nullptr : it->second;
}

// Walks the whole pool, so the cost grows with its entries. It sums range lengths, the same unit
// _managedSize uses.
int64_t QvoCachedBlobManager::poolBytes(const Pool& pool) {
  int64_t bytes = 0;
  pool.forEach([&](const QvoCachedBlobLocator& locator, const BlobPtr&) { bytes += locator.getRange().length(); });
  return bytes;
}

QvoCachedBlobManager::BlobPtr QvoCachedBlobManager::getBlobUnlocked(const QvoCachedBlobLocator& locator) {
  if (auto blob = _normalPool.at(locator)) return *blob;
  if (auto pool = secondChancePool(locator.getPrefetcherId())) {
    if (auto blob = pool->at(locator)) return *blob;
  }
  return nullptr;
}

// A lookup does not count as an access: the last access time moves in touchBlob, so a blob that is
// only looked up still becomes idle.
QvoCachedBlobManager::BlobPtr QvoCachedBlobManager::getBlob(const QvoCachedBlobLocator& locator) {
  std::unique_lock<std::shared_mutex> lock(_mutex);
  return getBlobUnlocked(locator);
}

QvoCachedBlobManager::BlobPtr QvoCachedBlobManager::registerBlob(const QvoCachedBlobLocator& locator,
                                                                 std::shared_ptr<QvcomPrefetchTask> task) {
  std::unique_lock<std::shared_mutex> lock(_mutex);
  int64_t size = task ? task->getSize() : locator.getRange().length();
  // With 10 bytes available and a blob of 30, 20 must go. If the pools cannot yield that much, the
  // blob is registered all the same and the size may exceed the capacity.
  int64_t overflow = size - getAvailableCapacity();
  if (overflow > 0) discardBySize(locator.getPrefetcherId(), overflow);
  // Removes an entry with the same locator, whose bytes would otherwise be counted twice. It
  // follows the discard, which may already have taken that entry.
  eraseBlob(locator);
  auto blob = std::make_shared<QvcomManagedCacheBlob>(locator.getRange(), std::move(task), _clock->now());
  _normalPool.push({locator, blob});
  // The books use the range length even if the task reported another size, because each removal
  // subtracts the range length too.
  int64_t length = locator.getRange().length();
  _managedSize += length;
  setSizeGauge();
  countBytes("tarvosdk_prefetch_cache_registered_size", length);
  VLOG(99) << "Registered cache blob " << locator << ", current size is " << _managedSize.load() << "/" << _capacity;
  return blob;
}

// Frees from the prefetcher's own second-chance pool first and then from the normal pool; those of
// other prefetchers are left alone. Whole blobs go, so asking for 20 with blobs of 8 frees 24, and
// the result is smaller than asked if the pools run dry.
int64_t QvoCachedBlobManager::discardBySize(const std::shared_ptr<std::string>& prefetcherId, int64_t bytes) {
  const char* id = QvoStrUtil::toPrint(prefetcherId);
  VLOG(99) << "Trying to clear for " << bytes << " bytes of cache space (prefetcherid: " << id << ")...";
  int64_t discarded = 0;
  if (auto pool = secondChancePool(prefetcherId)) {
    while (discarded < bytes) {
      auto entry = pool->pop();
      if (!entry) break;
      int64_t length = entry->first.getRange().length();
      _managedSize -= length;
      discarded += length;
      VLOG(99) << "Discarding cached blob from second-chance pool " << entry->first << " (prefetcherid: " << id << ")";
    }
    // Empty pools are dropped so that the map does not keep an entry for each prefetcher id ever
    // seen.
    if (pool->empty()) _secondChancePools.erase(idText(prefetcherId));
  }
  while (discarded < bytes) {
    auto entry = _normalPool.pop();
    if (!entry) break;
    int64_t length = entry->first.getRange().length();
    _managedSize -= length;
    discarded += length;
    VLOG(99) << "Discarding cached blob from normal pool " << entry->first << " (prefetcherid: " << id << ")";
  }
  setSizeGauge();
  countBytes("tarvosdk_prefetch_cache_discarded_size", discarded);
  VLOG(99) << "Finished clearing cached blobs, discarded " << discarded << ", current size is " << _managedSize.load()
           << "/" << _capacity << "(prefetcherid: " << id << ")";
  return discarded;
}

// Looks in the normal pool, then in the second-chance pool, and returns false without touching the
// size if the locator is in neither.
bool QvoCachedBlobManager::eraseBlob(const QvoCachedBlobLocator& locator) {
  int64_t length = locator.getRange().length();
  if (_normalPool.erase(locator)) {
    _managedSize -= length;
    setSizeGauge();
    VLOG(99) << "Erased cache blob " << locator << " from normal pool, current cache size is " << _managedSize.load()
             << "/" << _capacity;
    return true;
  }
  auto pool = secondChancePool(locator.getPrefetcherId());
  if (!pool || !pool->erase(locator)) return false;
  _managedSize -= length;
  // Computed for the log line below, before the pool may leave the map.
  int64_t remaining = poolBytes(*pool);
  if (pool->empty()) _secondChancePools.erase(idText(locator.getPrefetcherId()));
  setSizeGauge();
  VLOG(99) << "Erased cache blob " << locator << " from second-chance pool, current second-chance pool size is "
           << remaining << "/" << _secondChanceCapacity << ", cache size is " << _managedSize.load() << "/"
           << _capacity;
  return true;
}

// Moves a blob without changing _managedSize, as its bytes are still held. Returns false if the
// blob is not in the normal pool, which includes one that was downgraded earlier.
bool QvoCachedBlobManager::downgradeBlob(const QvoCachedBlobLocator& locator) {
  auto blob = _normalPool.at(locator);
  if (!blob) return false;
  VLOG(99) << "Downgrading cache blob " << locator;
  _normalPool.erase(locator);
  auto& pool = _secondChancePools[idText(locator.getPrefetcherId())];
  if (!pool) pool = std::make_shared<Pool>();
  pool->push({locator, *blob});
  countBytes("tarvosdk_prefetch_cache_downgraded_size", locator.getRange().length());
  // The limit applies per prefetcher, and the blob just added is not exempt: with a capacity of 0
  // the pool is emptied again at once.
  const int64_t bytes = evictSecondChance(*pool, poolBytes(*pool), _secondChanceCapacity);
  setSizeGauge();
  VLOG(99) << "Current second-chance pool size for " << locator << " is " << bytes << "/" << _secondChanceCapacity
           << ", cache size is " << _managedSize.load() << "/" << _capacity;
  // pool refers to the map's own entry, so nothing may use it after this erase.
  if (pool->empty()) _secondChancePools.erase(idText(locator.getPrefetcherId()));
  return true;
}

// Expects bytes to be the pool's current total and returns what remains. With three blobs of 10
// and keep 15, it goes from 30 to 20 to 10. Removing an emptied pool from the map is left to the
// caller.
int64_t QvoCachedBlobManager::evictSecondChance(Pool& pool, int64_t bytes, int64_t keep) {
  while (bytes > keep) {
    auto entry = pool.pop();
    if (!entry) break;
    int64_t length = entry->first.getRange().length();
    _managedSize -= length;
    bytes -= length;
    countBytes("tarvosdk_prefetch_cache_unregistered_size", length);
    VLOG(99) << "Evicted cache blob " << entry->first << " from second-chance";
  }
  return bytes;
}

// Returns the bytes freed, which is 0 if there is no pool or it already fits within keep.
int64_t QvoCachedBlobManager::trimSecondChance(const std::shared_ptr<std::string>& prefetcherId, int64_t keep) {
  std::unique_lock<std::shared_mutex> lock(_mutex);
  auto pool = secondChancePool(prefetcherId);
  if (!pool) return 0;
  const int64_t before = poolBytes(*pool);
  if (before <= keep) return 0;
  const int64_t after = evictSecondChance(*pool, before, keep);
  if (pool->empty()) _secondChancePools.erase(idText(prefetcherId));
  setSizeGauge();
  return before - after;
}

int64_t QvoCachedBlobManager::trimSecondChanceBefore(const std::shared_ptr<std::string>& prefetcherId,
                                                     int64_t offset) {
  std::unique_lock<std::shared_mutex> lock(_mutex);
  auto pool = secondChancePool(prefetcherId);
  if (!pool) return 0;
  // Collected first and erased afterwards, so the pool is not changed while forEach walks it.
  std::vector<QvoCachedBlobLocator> behind;
  pool->forEach([&](const QvoCachedBlobLocator& locator, const BlobPtr&) {
    // The blob must end at or before the offset: one ending at 100 goes for offset 100 and stays
    // for 99.
    if (locator.getRange().end <= offset) behind.push_back(locator);
  });
  int64_t bytes = 0;
  for (const auto& locator : behind) {
    if (!pool->erase(locator)) continue;
    const int64_t length = locator.getRange().length();
    _managedSize -= length;
    bytes += length;
    countBytes("tarvosdk_prefetch_cache_unregistered_size", length);
    VLOG(99) << "Evicted cache blob " << locator << " from second-chance";
  }
  if (pool->empty()) _secondChancePools.erase(idText(prefetcherId));
  if (bytes > 0) setSizeGauge();
  return bytes;
}

// Returns true only if the blob remains usable where it was found. False covers an unknown
// locator, a blob without a task, and one that this or an earlier read has completed while
// cleaning of fully read blobs is on.
bool QvoCachedBlobManager::touchBlob(const QvoCachedBlobLocator& locator, const QvcomRange<long long>& range) {
  std::unique_lock<std::shared_mutex> lock(_mutex);
  auto blob = getBlobUnlocked(locator);
  if (!blob || !blob->getTask()) {
    // Does nothing for an unknown locator; its purpose is to remove an entry that has no task.
    eraseBlob(locator);
    return false;
  }
  blob->markAccessed(range, _clock->now());
  if (_cleanFullyAccessed && blob->isFullyAccessed()) {
    // Fails for a blob already in the second-chance pool, so the fully-accessed bytes are counted
    // once per downgrade and not on each later read.
    if (downgradeBlob(locator)) {
      countBytes("tarvosdk_prefetch_cache_fully_accessed_size", locator.getRange().length());
    }
    return false;
  }
  return true;
}

void QvoCachedBlobManager::unregisterBlob(const QvoCachedBlobLocator& locator) {
  std::unique_lock<std::shared_mutex> lock(_mutex);
  if (eraseBlob(locator)) countBytes("tarvosdk_prefetch_cache_unregistered_size", locator.getRange().length());
}

// Returns the bytes actually discarded. That is 0 when the space already suffices, and it may be
// less than the shortfall when the pools run out.
int64_t QvoCachedBlobManager::ensureSpaceFor(const std::shared_ptr<std::string>& prefetcherId, int64_t bytes) {
  int64_t overflow = bytes - getAvailableCapacity();
  if (overflow <= 0) return 0;
  std::unique_lock<std::shared_mutex> lock(_mutex);
  return discardBySize(prefetcherId, overflow);
}

int64_t QvoCachedBlobManager::cleanIdleBlobs() {
  // This check guards the sweep, which dereferences _idleTime without testing it.
  if (!_idleTime) return 0;
  std::unique_lock<std::shared_mutex> lock(_mutex);
  return sweepUnlocked();
}

int64_t QvoCachedBlobManager::sweepUnlocked() {
  auto now = _clock->now();
  std::vector<QvoCachedBlobLocator> idle;
  auto collect = [&](const QvoCachedBlobLocator& locator, const BlobPtr& blob) {
    // Reaching the limit is enough: with an idle time of 60 seconds, a blob last read exactly 60
    // seconds ago is removed.
    if (now - blob->getLastAccessTime() >= *_idleTime) idle.push_back(locator);
  };
  _normalPool.forEach(collect);
  for (const auto& [id, pool] : _secondChancePools) pool->forEach(collect);
  int64_t cleaned = 0;
  // Erasing waits until both walks are done, because eraseBlob can remove a whole pool from the
  // map iterated above.
  for (const auto& locator : idle) {
    VLOG(99) << "Cleaning cached blob " << locator << " due to inactivity";
    if (eraseBlob(locator)) {
      int64_t length = locator.getRange().length();
      cleaned += length;
      _cleanedSize += length;
      countBytes("tarvosdk_prefetch_cache_idle_cleaned_size", length);
    }
  }
  return cleaned;
}

// Sweeps once per idle time, so a blob can stay for almost two: with 60 seconds and sweeps at 120
// and 180, one read at 61 survives the first and goes in the second.
void QvoCachedBlobManager::cleanerTask(QvoBlobClock::TimePoint next) {
  while (!_stopped.load()) {
    {
      // Held only while waiting, so the destructor can set the flag during a sweep without
      // blocking on it.
      std::unique_lock<std::mutex> lock(_cleanerMutex);
      _clock->waitUntil(lock, _cleanerCv, next, [this] { return _stopped.load(); });
    }
    // The wait also ends on a stop, and the sweep is then skipped so that destruction is not
    // delayed.
    if (_stopped.load()) break;
    cleanIdleBlobs();
    // Sweeps keep their spacing; after a long stall the next one is a whole idle time away.
    next += *_idleTime;
    auto now = _clock->now();
    // With 60 seconds and a sweep due at 120, a stall until 200 moves the next one to 260 instead
    // of running the missed sweeps back to back.
    if (next <= now) next = now + *_idleTime;
  }
}
