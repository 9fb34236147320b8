// Interface of a read-ahead controller of one open file.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvcom_prefetcher.h"

class QvcomPrereadControllerImpl {
 public:
  explicit QvcomPrereadControllerImpl(std::shared_ptr<QvcomPrefetchMetrics> metrics) : _metrics(std::move(metrics)) {}
  virtual ~QvcomPrereadControllerImpl() = default;

  // On return either [offset, offset + length) of the file is in `buffer` and ctx is OK, or ctx
  // holds the failure.
  virtual void read(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer) = 0;
  // Releases what the controller holds for the file (pending prefetches, buffers).
  virtual void close() = 0;

 protected:
  std::shared_ptr<QvcomPrefetchMetrics> _metrics;
};
