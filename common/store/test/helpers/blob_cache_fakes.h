// Fakes for the blob cache tests: a clock that moves only when told to, prefetch tasks that the
// test completes or fails, a prefetcher over synthetic file bytes, a recording metrics sink, and
// inspectors that check the invariants of the blob manager and of a file's range table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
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

// The bytes of a synthetic file: a function of the offset, never constant over 251 bytes.
char sourceByte(int64_t offset);
std::string sourceBytes(int64_t offset, int64_t length);

// A download the test ends with complete() (fills the buffer from the source) or fail().
class FakePrefetchTask : public QvcomPrefetchTask {
 public:
  FakePrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, int64_t offset, int64_t size);
  void doRun() override { complete(); }
  bool isReady() override { return _ready.load(); }
  std::shared_ptr<QvoIOBuffer> getBuffer(const QvoHandleCtxPtr& ctx,
                                         const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  void complete();
  void fail(int32_t code, const std::string& message);
  int getBufferCalls() const { return _getBufferCalls.load(); }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  std::atomic<bool> _ready{false};
  int32_t _code = 0;
  std::string _message;
  std::atomic<int> _getBufferCalls{0};
};

// Prefetcher over the synthetic file. Tasks complete at once unless `manual`; then the test ends
// them through tasks().
class FakePrefetcher : public QvcomPrefetcher {
 public:
  explicit FakePrefetcher(bool manual = false) : _manual(manual) {}
  void fetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer,
             const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  void bufferFetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                   const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                   const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  std::shared_ptr<QvcomPrefetchTask> doSubmitTask(const QvoHandleCtxPtr& ctx,
                                                  const std::shared_ptr<QvoIOBuffer>& ioBuffer, int64_t offset,
                                                  int64_t length,
                                                  const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  std::vector<std::shared_ptr<FakePrefetchTask>> tasks();
  // Failures to inject: a submission refused, a synchronous fetch failing.
  std::atomic<bool> refuseSubmit{false};
  std::atomic<bool> failFetch{false};
  // When above 0, every n-th submitted task fails (with 2000) instead of completing.
  std::atomic<int> failEveryNth{0};

 private:
  bool _manual;
  int _submitted = 0;
  std::mutex _mutex;
  std::vector<std::shared_ptr<FakePrefetchTask>> _tasks;
};

// Sums every counter by type and name.
class RecordingMetrics : public QvcomPrefetchMetrics {
 public:
  void incCounter(MetricsType type, std::string name, int32_t value, int32_t level) override;
  void setGauge(MetricsType, std::string, double, int32_t) override {}
  void updateHistogram(MetricsType, std::string, double, int32_t) override {}
  void updateSummary(MetricsType, std::string, double, int32_t) override {}
  std::shared_ptr<std::string> getUUID() override { return std::make_shared<std::string>("stream-uuid"); }
  int64_t counter(MetricsType type, const std::string& name);

 private:
  std::mutex _mutex;
  std::map<std::pair<int, std::string>, int64_t> _counters;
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
