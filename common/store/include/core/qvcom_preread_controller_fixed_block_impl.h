// Read-ahead of one open file in blocks of one fixed size: every read is served from the current
// block's buffer; after enough sequential blocks, background tasks keep the next blocks coming,
// more of them when the reader had to wait; a seek drops them all.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/qvcom_preread_controller_impl.h"

class QvcomPrereadControllerFixedBlockImpl : public QvcomPrereadControllerImpl {
 public:
  QvcomPrereadControllerFixedBlockImpl(std::shared_ptr<QvcomPrefetcher> prefetcher, std::string fileName,
                                       int64_t fileSize, int64_t bufferSize, int32_t triggerThreshold,
                                       int32_t maxPrereadCnt, int64_t seekIgnoreRange,
                                       std::shared_ptr<QvcomPrefetchMetrics> metrics);

  static std::unordered_map<std::string, std::string> getDefaultOptions();
  // Null when the options give a block size below 1 or building fails.
  static std::shared_ptr<QvcomPrereadControllerFixedBlockImpl> factory(
      std::shared_ptr<QvcomPrefetcher> prefetcher, int64_t fileSize,
      const std::unordered_map<std::string, std::string>& options, std::shared_ptr<QvcomPrefetchMetrics> metrics);

  void read(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer) override;
  void close() override;

  // Read-only views for tests and log lines.
  int32_t getCurPrereadCnt() const { return _curPrereadCnt; }
  int32_t getRealPrereadCnt() const { return _realPrereadCnt; }
  int32_t getSequentialCount() const { return _sequentialCount; }
  int64_t getTriggerOffset() const { return _triggerOffset; }
  int64_t getBufferSize() const { return _bufferSize; }
  int32_t getTriggerThreshold() const { return _triggerThreshold; }
  int32_t getMaxPrereadCnt() const { return _maxPrereadCnt; }
  int64_t getSeekIgnoreRange() const { return _seekIgnoreRange; }
  size_t getPrefetchTaskCount() const { return _prefetchTasks.size(); }

 private:
  void bufferMore(const QvoHandleCtxPtr& ctx, int64_t blockOffset);
  void directRead(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length);
  std::shared_ptr<std::string> blockData(const QvoHandleCtxPtr& ctx, int64_t blockOffset);
  std::shared_ptr<QvcomPrefetchTask> locatePrefetchTask(int64_t offset);
  void prefetch(int64_t offset);
  void resetPreread();
  void updateHitRate(bool hit, int64_t nextOffset);
  void increaseHitRate(int64_t nextOffset);
  void decreaseHitRate(int64_t nextOffset) {}
  void resetHitRate() { _windowCount = _hitCount = 0; }
  int64_t blockLengthAt(int64_t blockOffset) const;
  void abortAll();

  std::shared_ptr<QvcomPrefetcher> _prefetcher;
  std::string _fileName;
  int64_t _fileSize;
  int64_t _bufferSize;
  int32_t _triggerThreshold;
  int32_t _maxPrereadCnt;
  int64_t _seekIgnoreRange;
  int64_t _curBufferOffset = -1;
  std::shared_ptr<QvoIOBuffer> _curBuffer;
  std::map<int64_t, std::shared_ptr<QvcomPrefetchTask>> _prefetchTasks;
  int64_t _lastOffset = 0;
  int32_t _curPrereadCnt = 0;
  int32_t _realPrereadCnt = 0;
  int32_t _sequentialCount = 0;
  int32_t _hitCount = 0;
  int32_t _windowCount = 0;
  int64_t _triggerOffset = 0;
  const int32_t _hitWindow = 4;
  const double _increaseFactor = 1.0;
};
