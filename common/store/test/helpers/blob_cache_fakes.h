// Fakes for the blob cache tests: a clock that moves only when told to, a task that has only a
// range, and inspectors that check the invariants of the blob manager and of a file's range table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/qvcom_prefetcher.h"
#include "core/qvcom_range.h"
#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_file_cache_manager.h"

// Steady time that moves only by advance(); waiters wake when their deadline is reached.
class ManualBlobClock : public QvoBlobClock {
 public:
  TimePoint now() const override;
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& stop) override;
  void advance(std::chrono::steady_clock::duration d);
  // Threads waiting on this clock now.
  size_t waiters() const;

 private:
  mutable std::mutex _mutex;
  TimePoint _now = TimePoint() + std::chrono::hours(1);
  std::vector<std::pair<std::mutex*, std::condition_variable*>> _waiting;
};

// A task that only has a range: ready at once, without a buffer. Enough for the blob manager,
// which never looks at the bytes.
class RangeOnlyTask : public QvcomPrefetchTask {
 public:
  RangeOnlyTask(int64_t offset, int64_t size) : QvcomPrefetchTask(nullptr, offset, size) {}
  void doRun() override {}
  bool isReady() override { return true; }
  std::shared_ptr<QvoIOBuffer> getBuffer(const QvoHandleCtxPtr&,
                                         const std::shared_ptr<QvcomPrefetchMetrics>&) override {
    return _buffer;
  }
};

class QvoCachedBlobManagerInspector {
 public:
  // Empty when the accounting holds: the managed size equals the bytes of all pools, a locator is
  // in at most one pool, every second-chance pool is non-empty, within its limit and holds only
  // its prefetcher's blobs. Otherwise what is wrong.
  static std::string check(QvoCachedBlobManager& manager);
  // Where the locator's blob sits: "normal", "second-chance" or "" (not cached). No reordering.
  static std::string whereIs(QvoCachedBlobManager& manager, const QvoCachedBlobLocator& locator);
  // The locator's blob in whichever pool holds it, without renewing its place; null if none.
  static QvoCachedBlobManager::BlobPtr find(QvoCachedBlobManager& manager, const QvoCachedBlobLocator& locator);
  // Runs one sweep of the idle cleaner now; the bytes it removed.
  static int64_t sweep(QvoCachedBlobManager& manager) { return manager.cleanIdleBlobs(); }
  // The normal pool's locators' ranges, front (most recent) to back.
  static std::vector<QvcomRange<long long>> normalOrder(QvoCachedBlobManager& manager);
};

class QvoFileCacheManagerInspector {
 public:
  using Entries = std::vector<std::pair<QvcomRange<long long>, QvoFileCacheManager::LifetimeHint>>;
  static Entries entries(QvoFileCacheManager& manager, const QvoFileCacheManager::Lock& lock);
  // Empty when the keys partition [0, file size) in order; otherwise what is wrong.
  static std::string checkPartition(QvoFileCacheManager& manager, const QvoFileCacheManager::Lock& lock,
                                    int64_t fileSize);
  // Empty when every entry whose blob still lives finds that very blob in the blob manager under
  // the entry's locator; call only while no other thread uses the blob manager.
  static std::string checkBlobs(QvoFileCacheManager& manager, const QvoFileCacheManager::Lock& lock);
};
