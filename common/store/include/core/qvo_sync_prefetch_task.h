// A prefetch task whose download the caller did synchronously when making it: ready from birth.
#pragma once

#include <memory>

#include "core/qvcom_prefetcher.h"
#include "core/qvcom_range.h"

class QvoSyncPrefetchTask : public QvcomPrefetchTask {
 public:
  QvoSyncPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, const QvcomRange<long long>& range);

  // Acquires a pool buffer (it may wait or evict), fills it with the range on the calling thread
  // and wraps it; null with the failure in ctx.
  static std::shared_ptr<QvoSyncPrefetchTask> make(const std::shared_ptr<QvcomPrefetcher>& prefetcher,
                                                   const QvoHandleCtxPtr& ctx, const QvcomRange<long long>& range,
                                                   const std::shared_ptr<QvcomPrefetchMetrics>& metrics);

  void doRun() override {}
  bool isReady() override { return true; }
  // Never touches ctx.
  std::shared_ptr<QvoIOBuffer> getBuffer(const QvoHandleCtxPtr& ctx,
                                         const std::shared_ptr<QvcomPrefetchMetrics>& metrics) override {
    return _buffer;
  }
  std::shared_ptr<QvoIOBuffer> getBuffer() const { return _buffer; }
};
