// Process-wide I/O buffer pool: holds every I/O buffer of the process to one byte budget, evicts
// the least recently active pages by state (spilling written pages to their local file) and waits
// a bounded time for memory. Construction starts no thread; init starts the background thread
// when it is enabled.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/qvo_page.h"

class QvoHandleCtx;
class QvoIOBuffer;
class QvoOptions;
using QvoHandleCtxPtr = std::shared_ptr<QvoHandleCtx>;

struct QvoIOBufferServiceConf {
  bool backgroundThreadEnable = false;
  int64_t backgroundIntervalMs = 5000;
  int64_t shrinkIntervalMs = 60000;
  int64_t acquireWaitIntervalMs = 1000;
  int64_t acquireWaitTotalMs = 10000;
};

class QvoIOBufferService : public std::enable_shared_from_this<QvoIOBufferService> {
 public:
  QvoIOBufferService() = default;
  virtual ~QvoIOBufferService();
  QvoIOBufferService(const QvoIOBufferService&) = delete;
  QvoIOBufferService& operator=(const QvoIOBufferService&) = delete;

  // Takes effect once; later calls change nothing.
  void init(const QvoHandleCtxPtr& ctx, const QvoIOBufferServiceConf& conf);
  // A buffer of `size` bytes. When the budget is exceeded, evicts and waits up to the acquire wait
  // total; when memory is still short then, fails with 1009 instead of going past the budget.
  std::shared_ptr<QvoIOBuffer> acquire(const QvoHandleCtxPtr& ctx, int64_t size,
                                       const std::shared_ptr<QvoOptions>& options);
  // A buffer only when the budget allows it at once (1004 otherwise); never evicts or waits.
  std::shared_ptr<QvoIOBuffer> tryAcquire(const QvoHandleCtxPtr& ctx, int64_t size,
                                          const std::shared_ptr<QvoOptions>& options);
  void updateState(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoIOBuffer>& buffer, QvoPage::STATE state,
                   const std::shared_ptr<QvoOptions>& options);
  void updateState(const QvoHandleCtxPtr& ctx, uint64_t pageId, QvoPage::STATE state,
                   const std::shared_ptr<QvoOptions>& options);
  int64_t getTotalConsumedBytes() const;
  int64_t getConsumedBytesByState(QvoPage::STATE state);
  void destroy(const QvoHandleCtxPtr& ctx);

  bool isInitialized() const { return _initialized.load(); }
  QvoIOBufferServiceConf getConf() const { return _conf; }
  // Milliseconds clock of the pool (system clock unless replaced, e.g. by tests).
  void setClock(std::function<int64_t()> clock);

 private:
  std::shared_ptr<QvoPage> allocatePage(const QvoHandleCtxPtr& ctx, uint64_t id, int64_t size,
                                        const std::shared_ptr<QvoOptions>& options);
  std::shared_ptr<QvoIOBuffer> allocateBuffer(const QvoHandleCtxPtr& ctx, int64_t size,
                                              const std::shared_ptr<QvoOptions>& options);
  int64_t evictLastPages(const QvoHandleCtxPtr& ctx, int64_t need);
  // Both run under the pool's lock and the page's own lock.
  int64_t reclaimPage(const QvoHandleCtxPtr& ctx, uint64_t pageId);
  void flushPage(const QvoHandleCtxPtr& ctx, uint64_t pageId);
  void shrinkPageIndex();
  void doStats(bool force);
  void routineWorker();
  uint64_t getNextPageId() { return ++_nextPageId; }
  int64_t getCurrentTimeMs() const;
  void startBackgroundThread();
  void stopBackgroundThread();
  int64_t budgetBytes() const;

  QvoIOBufferServiceConf _conf;
  std::shared_ptr<std::thread> _backgroundThread;
  std::mutex _mutex;
  std::condition_variable _cond;
  std::mutex _initMutex;
  std::atomic<bool> _running{false};
  std::atomic<bool> _initialized{false};
  std::atomic<uint64_t> _nextPageId{0};
  std::atomic<int64_t> _allocatedBytes{0};
  std::atomic<int64_t> _releasedBytes{0};
  int64_t _lastShrinkMs = 0;
  int64_t _lastStatsMs = 0;
  std::unordered_map<uint64_t, std::shared_ptr<QvoPage>> _pages;
  std::unordered_map<int, std::multimap<int64_t, uint64_t>> _stateIndex;
  std::function<int64_t()> _clock;
};
