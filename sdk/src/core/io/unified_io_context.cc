#include "core/io/unified_io_context.h"

#include <array>
#include <filesystem>
#include <functional>

#include "core/qvcom_fast_url.h"
#include "core/qvo_store.h"

namespace {

constexpr size_t kGenerationStripes = 1024;

struct Generations {
  std::atomic<uint64_t> any{0};
  std::array<std::atomic<uint64_t>, kGenerationStripes> files{};
};

Generations& generations() {
  static Generations g;
  return g;
}

std::atomic<uint64_t>& stripeOf(const std::string& fileKey) {
  return generations().files[std::hash<std::string>{}(fileKey) % kGenerationStripes];
}

}  // namespace

// Both counters only grow, so their sum changes whenever either does.
uint64_t UnifiedIOContext::dataGeneration(const std::string& fileKey) {
  return generations().any.load(std::memory_order_acquire) + stripeOf(fileKey).load(std::memory_order_acquire);
}

void UnifiedIOContext::noteDataChanged(const std::string& fileKey) {
  stripeOf(fileKey).fetch_add(1, std::memory_order_acq_rel);
}

void UnifiedIOContext::noteDataChanged(const std::shared_ptr<std::string>& fileUri) {
  if (fileUri == nullptr) {
    noteAnyDataChanged();
    return;
  }
  noteDataChanged(fileKey(*fileUri));
}

void UnifiedIOContext::noteAnyDataChanged() { generations().any.fetch_add(1, std::memory_order_acq_rel); }

std::string UnifiedIOContext::fileKey(const std::string& uri) {
  QvcomFastUrl url(uri);
  if (!url.isValid()) return uri;
  std::string path = std::filesystem::path(url.getRawPath()).lexically_normal().generic_string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string key = url.getScheme() + "://" + url.getHost();
  if (url.getPort() != -1) key += ":" + std::to_string(url.getPort());
  return key + path;
}

UnifiedIOContext::~UnifiedIOContext() = default;

void UnifiedIOContext::noteCloseOutcome(bool succeeded, int32_t code, const std::string& message) {
  std::lock_guard<std::mutex> lock(_closeMutex);
  if (succeeded) {
    _closeSucceeded = true;
    _closeFailed = false;
    return;
  }
  // A close refused after one that succeeded says nothing of the stream's bytes.
  if (_closeSucceeded || _closeFailed) return;
  _closeFailed = true;
  _closeCode = code;
  _closeMessage = message;
}

bool UnifiedIOContext::closeFailure(int32_t& code, std::string& message) const {
  std::lock_guard<std::mutex> lock(_closeMutex);
  if (!_closeFailed) return false;
  code = _closeCode;
  message = _closeMessage;
  return true;
}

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
