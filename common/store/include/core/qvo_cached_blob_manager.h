// Process-wide cache of downloaded byte ranges ("blobs") of all open streams. It keeps their total
// size under one byte budget, gives completely read blobs a bounded second chance per prefetcher,
// and drops blobs nobody read for an idle time.
#pragma once

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/qvcom_range.h"

class QvcomPrefetchTask;

// Key of a blob: the prefetcher (one open stream), the file name (only for log lines), the file
// bytes it holds and the owner, the range table of the open stream that registered it. Prefetcher
// ids come from callers (a stream id may be given to several streams, on different files), so the
// owner keeps the blobs of two streams apart even when their ids are equal.
class QvoCachedBlobLocator {
 public:
  QvoCachedBlobLocator();
  QvoCachedBlobLocator(std::shared_ptr<std::string> prefetcherId, std::shared_ptr<std::string> fileName,
                       const QvcomRange<long long>& range, uint64_t owner = 0);

  const std::shared_ptr<std::string>& getPrefetcherId() const { return _prefetcherId; }
  const std::shared_ptr<std::string>& getFileName() const { return _fileName; }
  const QvcomRange<long long>& getRange() const { return _range; }
  uint64_t getOwner() const { return _owner; }

  // Same prefetcher id (two absent ids are equal), same owner and same range; the file name does
  // not count.
  bool operator==(const QvoCachedBlobLocator& other) const;
  size_t hash() const;

 private:
  std::shared_ptr<std::string> _prefetcherId;
  std::shared_ptr<std::string> _fileName;
  QvcomRange<long long> _range;
  uint64_t _owner = 0;
};

struct QvoCachedBlobLocatorHash {
  size_t operator()(const QvoCachedBlobLocator& l) const { return l.hash(); }
};

// "file:[begin,end)~length@prefetcherId"; absent texts print as "<null>".
std::ostream& operator<<(std::ostream& os, const QvoCachedBlobLocator& locator);

// Steady time of the blob manager: read-record times and the idle cleaner's waits. Tests replace
// it with a clock that moves only when told to.
class QvoBlobClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~QvoBlobClock() = default;
  virtual TimePoint now() const;
  // Waits on cv (lock held on entry and on return) until stop() is true or the clock reached
  // deadline.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                         const std::function<bool()>& stop);
};

// One blob: its range, the prefetch task whose IO buffer holds (or will hold) the bytes, and the
// record of what has been read of it.
class QvcomManagedCacheBlob {
 public:
  using TimePoint = QvoBlobClock::TimePoint;
  QvcomManagedCacheBlob();
  QvcomManagedCacheBlob(const QvcomRange<long long>& range, std::shared_ptr<QvcomPrefetchTask> task,
                        TimePoint now = std::chrono::steady_clock::now());

  // Records a read of `range` at `now`: sets the bits of the eight sample points it covers and
  // adds its whole length. A read that misses the blob changes nothing.
  void markAccessed(const QvcomRange<long long>& range, TimePoint now = std::chrono::steady_clock::now());
  // All eight sample points read and at least the blob's length of reads recorded.
  bool isFullyAccessed() const;

  const QvcomRange<long long>& getRange() const { return _range; }
  const std::shared_ptr<QvcomPrefetchTask>& getTask() const { return _task; }
  std::bitset<8> getAccessedPoints() const { return _accessedPoints; }
  int64_t getAccessedBytes() const { return _accessedBytes; }
  TimePoint getLastAccessTime() const { return _lastAccessTime; }

 private:
  QvcomRange<long long> _range;
  std::shared_ptr<QvcomPrefetchTask> _task;
  std::bitset<8> _accessedPoints;
  int64_t _accessedBytes = 0;
  TimePoint _lastAccessTime;
};

// Keyed list ordered by recency: the front holds the most recently pushed or looked-up entry, the
// back the least recent one. Guarded by its own reader/writer lock.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class QvcomAssociativeFifo {
 public:
  using Pair = std::pair<Key, Value>;

  // Replaces any entry of the pair's key and puts the pair at the front.
  void push(Pair pair) {
    std::unique_lock<std::shared_mutex> lock(_mutex);
    eraseUnlocked(pair.first);
    _entries.push_front(std::move(pair));
    _index.emplace(_entries.front().first, _entries.begin());
  }

  // The key's value, moving its entry to the front; empty when the key is absent.
  std::optional<Value> at(const Key& key) const {
    std::unique_lock<std::shared_mutex> lock(_mutex);
    auto it = _index.find(key);
    if (it == _index.end()) return std::nullopt;
    _entries.splice(_entries.begin(), _entries, it->second);
    return it->second->second;
  }

  bool erase(const Key& key) {
    std::unique_lock<std::shared_mutex> lock(_mutex);
    return eraseUnlocked(key);
  }

  // The caller holds the lock.
  bool eraseUnlocked(const Key& key) {
    auto it = _index.find(key);
    if (it == _index.end()) return false;
    _entries.erase(it->second);
    _index.erase(it);
    return true;
  }

  // Front to back; fn must not call this list.
  void forEach(const std::function<void(const Key&, const Value&)>& fn) const {
    std::shared_lock<std::shared_mutex> lock(_mutex);
    for (const auto& [key, value] : _entries) fn(key, value);
  }

  bool empty() const {
    std::shared_lock<std::shared_mutex> lock(_mutex);
    return _entries.empty();
  }

  // Removes and returns the back (least recent) entry.
  std::optional<Pair> pop() {
    std::unique_lock<std::shared_mutex> lock(_mutex);
    if (_entries.empty()) return std::nullopt;
    Pair back = std::move(_entries.back());
    _index.erase(back.first);
    _entries.pop_back();
    return back;
  }

 private:
  mutable std::shared_mutex _mutex;
  mutable std::list<Pair> _entries;
  std::unordered_map<Key, typename std::list<Pair>::iterator, Hash> _index;
};

class QvoCachedBlobManager {
 public:
  using BlobPtr = std::shared_ptr<QvcomManagedCacheBlob>;
  using Pool = QvcomAssociativeFifo<QvoCachedBlobLocator, BlobPtr, QvoCachedBlobLocatorHash>;

  // The process-wide manager; the first call creates it with these arguments, later calls ignore
  // theirs.
  static std::shared_ptr<QvoCachedBlobManager> getOrInit(int64_t capacity, std::optional<std::chrono::seconds> idleTime,
                                                         bool cleanFullyAccessed, int32_t secondChanceCapacity);

  // Starts the idle cleaner when an idle time is given. A null clock means the steady clock.
  QvoCachedBlobManager(int64_t capacity, std::optional<std::chrono::seconds> idleTime, bool cleanFullyAccessed,
                       int32_t secondChanceCapacity, std::shared_ptr<QvoBlobClock> clock = nullptr);
  ~QvoCachedBlobManager();
  QvoCachedBlobManager(const QvoCachedBlobManager&) = delete;
  QvoCachedBlobManager& operator=(const QvoCachedBlobManager&) = delete;

  int64_t getConfiguredCapacity() const { return _capacity; }
  int64_t getTotalManagedSize() const { return _managedSize.load(); }
  // Negative when over budget.
  int64_t getAvailableCapacity() const { return _capacity - _managedSize.load(); }
  int64_t getCleanedSize() const { return _cleanedSize.load(); }

  // Makes room for the task, replaces any blob of the locator and puts a new blob in the normal
  // pool (also when not enough room could be made).
  BlobPtr registerBlob(const QvoCachedBlobLocator& locator, std::shared_ptr<QvcomPrefetchTask> task);
  // The locator's blob from whichever pool holds it (renewing its place there), or null.
  BlobPtr getBlob(const QvoCachedBlobLocator& locator);
  // Records a read. False when the blob is missing, has no task, or is completely read while
  // completely read blobs are downgraded; true when it stays in place.
  bool touchBlob(const QvoCachedBlobLocator& locator, const QvcomRange<long long>& range);
  void unregisterBlob(const QvoCachedBlobLocator& locator);
  // When `bytes` exceed the free capacity, discards blobs (the prefetcher's second-chance blobs
  // first, then any normal-pool blob, least recently used first); returns the bytes discarded.
  int64_t ensureSpaceFor(const std::shared_ptr<std::string>& prefetcherId, int64_t bytes);
  // Discards the prefetcher's second-chance blobs, least recently used first, until they hold at
  // most `keep` bytes; returns the bytes discarded.
  int64_t trimSecondChance(const std::shared_ptr<std::string>& prefetcherId, int64_t keep);
  // Discards the prefetcher's second-chance blobs that end at or before `offset`; returns the
  // bytes discarded.
  int64_t trimSecondChanceBefore(const std::shared_ptr<std::string>& prefetcherId, int64_t offset);


 private:
  friend class QvoCachedBlobManagerInspector;

  // One sweep of the idle cleaner: removes every blob idle for at least the idle time. Returns
  // the bytes removed; nothing without an idle time.
  int64_t cleanIdleBlobs();
  BlobPtr getBlobUnlocked(const QvoCachedBlobLocator& locator);
  bool eraseBlob(const QvoCachedBlobLocator& locator);
  bool downgradeBlob(const QvoCachedBlobLocator& locator);
  int64_t discardBySize(const std::shared_ptr<std::string>& prefetcherId, int64_t bytes);
  // Pops the pool's least recently used blobs while it holds more than `keep` of its `bytes`;
  // returns what it holds then.
  int64_t evictSecondChance(Pool& pool, int64_t bytes, int64_t keep);
  int64_t sweepUnlocked();
  // Sweeps at `next`, then once per idle time, until stopped.
  void cleanerTask(QvoBlobClock::TimePoint next);
  std::shared_ptr<Pool> secondChancePool(const std::shared_ptr<std::string>& prefetcherId) const;
  static int64_t poolBytes(const Pool& pool);
  void setSizeGauge() const;
  void countBytes(const char* name, int64_t bytes) const;

  mutable std::shared_mutex _mutex;
  std::mutex _cleanerMutex;
  std::condition_variable _cleanerCv;
  std::atomic<bool> _stopped{false};
  int64_t _capacity;
  int64_t _secondChanceCapacity;
  bool _cleanFullyAccessed;
  std::optional<std::chrono::seconds> _idleTime;
  std::shared_ptr<QvoBlobClock> _clock;
  Pool _normalPool;
  std::unordered_map<std::string, std::shared_ptr<Pool>> _secondChancePools;
  std::atomic<int64_t> _managedSize{0};
  std::thread _cleanerThread;
  std::atomic<int64_t> _cleanedSize{0};
};
