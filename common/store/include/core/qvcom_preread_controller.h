// The read-ahead controller a stream reader holds per open file; the option "version" picks the
// fixed-block ("fixed_block", "legacy") or the dynamic-block implementation (anything else).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/qvcom_preread_controller_impl.h"

class QvcomPrereadController {
 public:
  enum Version : int32_t { FIXED_BLOCK = 0, DYNAMIC_BLOCK = 1 };

  QvcomPrereadController() = default;
  // Legacy form: a fixed-block controller with exactly these values and no file name.
  QvcomPrereadController(std::shared_ptr<QvcomPrefetcher> prefetcher, int64_t fileSize, int64_t bufferSize,
                         int32_t triggerThreshold, int32_t maxPrereadCnt, int64_t seekIgnoreRange,
                         std::shared_ptr<QvcomPrefetchMetrics> metrics);

  // Null when the chosen implementation cannot be built; the caller then reads without read-ahead.
  static std::shared_ptr<QvcomPrereadController> factory(std::shared_ptr<QvcomPrefetcher> prefetcher,
                                                         int64_t fileSize,
                                                         const std::unordered_map<std::string, std::string>& options,
                                                         std::shared_ptr<QvcomPrefetchMetrics> metrics);
  static std::string toString(int32_t version);
  static Version toVersion(const std::string& text);

  void read(QvoHandleCtxPtr ctx, int64_t offset, int64_t length, char* buffer) { _impl->read(ctx, offset, length, buffer); }
  void close() { _impl->close(); }

  const std::shared_ptr<QvcomPrereadControllerImpl>& getImpl() const { return _impl; }

 private:
  std::shared_ptr<QvcomPrereadControllerImpl> _impl;
};
