#include "core/io/unified_io_context.h"

#include "core/qvo_store.h"

std::atomic<uint64_t> UnifiedIOContext::_dataGeneration{0};

UnifiedIOContext::~UnifiedIOContext() = default;

int64_t UnifiedIOContext::getLastPreadOffset() const {
  std::lock_guard<std::mutex> lock(_preadMutex);
  return _preadBlock.offset;
}

std::shared_ptr<const std::string> UnifiedIOContext::getLastPreadBuffer() const {
  std::lock_guard<std::mutex> lock(_preadMutex);
  return _preadBlock.data;
}

UnifiedIOContext::PreadBlock UnifiedIOContext::getPreadBlock() const {
  std::lock_guard<std::mutex> lock(_preadMutex);
  return _preadBlock;
}

void UnifiedIOContext::setPreadBlock(PreadBlock block) {
  std::lock_guard<std::mutex> lock(_preadMutex);
  _preadBlock = std::move(block);
}

void UnifiedIOContext::resetPreadCache() { setPreadBlock(PreadBlock{}); }
