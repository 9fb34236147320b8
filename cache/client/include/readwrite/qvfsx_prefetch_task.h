// One background read of a range of a file open through the cache into the page of one IO
// buffer: the range becomes one blocklet read request that the file's blocklet fetcher serves
// from the cache or the backend. The task runs once, on a download pool thread (doRun) or as a
// coroutine started on the submitting thread (asyncDoRun); the read-ahead controller then takes
// the filled buffer through getBuffer, which waits a bounded time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/io/qvdc_prefetcher.h"
#include "runtime/coro/lazy.h"

class QvfsxClientBlockletFetcher;
class QvoHandleCtx;
struct QvfsxCacheReadRequest;

class QvfsxPrefetchTask : public QvdcOneShotPrefetchTask {
 public:
  QvfsxPrefetchTask(std::shared_ptr<QvfsxClientBlockletFetcher> fetcher, std::shared_ptr<QvoIOBuffer> ioBuffer,
                    int64_t offset, int64_t length, std::chrono::milliseconds wait = kDefaultWait);
  ~QvfsxPrefetchTask() override;

  // The read, not yet started; it ends without suspending. doRun (the base's) runs it to its end
  // on the calling thread.
  qvrt::coro::Lazy<void> asyncDoRun() override;

  // The blocklet read request and the task's own context: null until the task has run.
  const std::shared_ptr<QvfsxCacheReadRequest>& getRequest() const { return _request; }
  const std::shared_ptr<QvoHandleCtx>& getTaskCtx() const { return _taskCtx; }

 private:
  std::shared_ptr<QvfsxClientBlockletFetcher> _fetcher;
  std::shared_ptr<QvfsxCacheReadRequest> _request;
  uint64_t _blockletSize;
  std::shared_ptr<QvoHandleCtx> _taskCtx;
};
