// The contract between read-ahead and the stream back ends: a prefetcher reads byte ranges of one
// open file, straight into caller memory or into a pool buffer, and starts background downloads
// (prefetch tasks); a metrics sink records the stream's read-ahead figures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/qvcom_runnable.h"
#include "core/qvo_metrics_service.h"

class QvoHandleCtx;
class QvoIOBuffer;
using QvoHandleCtxPtr = std::shared_ptr<QvoHandleCtx>;

// Metrics sink of one stream's read-ahead. `level` is the lowest metrics level at which a value is
// recorded; counter amounts are 64-bit, so one read of more than 2 GiB counts whole. Holders treat
// a null sink as "record nothing".
class QvcomPrefetchMetrics {
 public:
  using MetricsType = QvoMetricsType;

  virtual ~QvcomPrefetchMetrics() = default;
  virtual void incCounter(MetricsType type, std::string name, int64_t value, int32_t level) = 0;
  virtual void setGauge(MetricsType type, std::string name, double value, int32_t level) = 0;
  virtual void updateHistogram(MetricsType type, std::string name, double value, int32_t level) = 0;
  virtual void updateSummary(MetricsType type, std::string name, double value, int32_t level) = 0;
  // Identifier of the stream; may be null or empty.
  virtual std::shared_ptr<std::string> getUUID() = 0;
};

// One background download of [offset, offset + size) into one pool buffer.
class QvcomPrefetchTask : public QvcomRunnable {
 public:
  QvcomPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, int64_t offset, int64_t size);
  ~QvcomPrefetchTask() override;

  // True once the download has ended, successfully or not; never blocks.
  virtual bool isReady() = 0;
  // Waits until the download has ended; on failure puts its status into ctx and returns null,
  // otherwise the buffer holding the whole range from its first byte.
  virtual std::shared_ptr<QvoIOBuffer> getBuffer(const QvoHandleCtxPtr& ctx,
                                                 const std::shared_ptr<QvcomPrefetchMetrics>& metrics) = 0;

  int64_t getOffset() const { return _offset; }
  int64_t getSize() const { return _size; }

 protected:
  std::shared_ptr<QvoIOBuffer> _buffer;
  int64_t _offset;
  int64_t _size;
};

// Bound to one open file; implemented by each kind of stream reader.
class QvcomPrefetcher {
 public:
  virtual ~QvcomPrefetcher() = default;

  // Reads [offset, offset + length) synchronously into `buffer`, bypassing the pool.
  virtual void fetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer,
                     const std::shared_ptr<QvcomPrefetchMetrics>& metrics) = 0;
  // Reads the pieces (offset and length each, in order, end to end) synchronously into `buffer`,
  // which holds the first piece's offset; where the back end can, the pieces run at once. It returns
  // when every piece has ended: nothing writes into `buffer` after. By default one fetch of them all.
  virtual void fetchPieces(const QvoHandleCtxPtr& ctx, const std::vector<std::pair<int64_t, int64_t>>& pieces,
                           char* buffer, const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
    if (pieces.empty()) return;
    fetch(ctx, pieces.front().first, pieces.back().first + pieces.back().second - pieces.front().first, buffer,
          metrics);
  }
  // Reads [offset, offset + length) synchronously into `ioBuffer` (room for length bytes).
  virtual void bufferFetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                           const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                           const std::shared_ptr<QvcomPrefetchMetrics>& metrics) = 0;
  // True when background downloads run under the download coroutine controller, false when they
  // run on the download thread pool.
  virtual bool isAsyncDownload() const { return false; }
  // Creates and starts the back end's task over `ioBuffer`; null with the reason in ctx when it
  // cannot be started. The task must write every byte of the buffer or fail: the buffer does not
  // start zero-filled.
  virtual std::shared_ptr<QvcomPrefetchTask> doSubmitTask(const QvoHandleCtxPtr& ctx,
                                                          const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                                                          int64_t offset, int64_t length,
                                                          const std::shared_ptr<QvcomPrefetchMetrics>& metrics) = 0;

  // Starts a background download of [offset, offset + length) without ever waiting for pool
  // memory: null with 1004 when the pool cannot supply the buffer at once.
  std::shared_ptr<QvcomPrefetchTask> submitPrefetchTask(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                                                        const std::shared_ptr<QvcomPrefetchMetrics>& metrics);
};
