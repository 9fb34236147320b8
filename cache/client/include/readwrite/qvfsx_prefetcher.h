// The read-ahead data source of a file open through the cache: every range becomes one blocklet
// read request on the file's blocklet fetcher (cache first, backend otherwise), read at once into
// caller memory or a pool buffer, or by a prefetch task on the process-wide download path.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/qvcom_prefetcher.h"

class QvfsxClientMain;
class QvfsxClientBlockletFetcher;
struct QvfsxCacheReadRequest;

class QvfsxPrefetcher : public QvcomPrefetcher {
 public:
  QvfsxPrefetcher(std::shared_ptr<QvfsxClientMain> clientMain, std::shared_ptr<QvfsxClientBlockletFetcher> fetcher);
  ~QvfsxPrefetcher() override;

  void fetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer,
             const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  void bufferFetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                   const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                   const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;
  // `vozedevo.vos.download.async.enable` of the client configuration, read at each call.
  bool isAsyncDownload() const override;
  // A task started under the download coroutine controller (async mode: it has run when this
  // returns) or queued on the download thread pool while at most 20 tasks wait there; null with
  // 1000 "Too many pending download tasks" otherwise.
  std::shared_ptr<QvcomPrefetchTask> doSubmitTask(const QvoHandleCtxPtr& ctx,
                                                  const std::shared_ptr<QvoIOBuffer>& ioBuffer, int64_t offset,
                                                  int64_t length,
                                                  const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override;

  // How long a consumer waits for one of this prefetcher's tasks (10 seconds unless changed).
  void setTaskWait(std::chrono::milliseconds wait) { _taskWait = wait; }

  // The request reading [offset, offset + length) into `buffer`: blocklet offset / blocklet size
  // at offset mod blocklet size, never split.
  static std::shared_ptr<QvfsxCacheReadRequest> mapRange(uint64_t blockletSize, int64_t offset, int64_t length,
                                                         char* buffer);

 private:
  std::shared_ptr<QvfsxClientMain> _clientMain;
  std::shared_ptr<QvfsxClientBlockletFetcher> _fetcher;
  uint64_t _blockletSize;
  std::chrono::milliseconds _taskWait;
};
