/*
 * Turns a text option map into the typed settings of the preread runtime and back again. The
 * constructor reads keys one by one, then corrects limits that contradict each other; toOption
 * writes the same keys in a form the constructor can read, and the default options and toString
 * are built on it. The runtime part takes the finished settings and derives from them the
 * arguments for the blob manager, which it obtains once and then keeps.
 */
#include <optional>
#include <sstream>

#include "core/qvcom_preread_controller_dynamic_block_impl.h"
#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"

using Param = QvcomPrereadControllerDynamicBlockImpl::Runtime::Param;

namespace {

// Formatted extraction of the field's type: leading blanks skipped, reading stops at the first
// character that cannot continue the number; no number stores 0, a number out of range the
// type's limit.
template <typename T>
void extract(const QvcomPrereadControllerDynamicBlockImpl::Options& options, const char* key, T* field) {
  auto it = options.find(key);
  // A key that is absent leaves the field at the value it already had, which is how defaults
  // survive a partial map.
  if (it == options.end()) return;
  std::istringstream in(it->second);
  // The zero matters for empty or blank text: the stream fails before it parses anything and
  // leaves value as it was.
  T value{};
  in >> value;
  *field = value;
}

// Booleans are read as integers: 0 is false, any other number true, a word false.
void extractBool(const QvcomPrereadControllerDynamicBlockImpl::Options& options, const char* key, bool* field) {
  auto it = options.find(key);
  if (it == options.end()) return;
  std::istringstream in(it->second);
  long long value = 0;
  in >> value;
  *field = value != 0;
}

// std::to_string prints six decimals, so 0.1 becomes "0.100000" and anything finer is lost when
// the text is read back.
std::string fixed6(double v) { return std::to_string(v); }

}  // namespace

Param::Param(const QvcomPrereadControllerDynamicBlockImpl::Options& options) {
  extract(options, "cacheCapacityOverhead", &cacheCapacityOverhead);
  extractBool(options, "cleanFullyAccessed", &cleanFullyAccessed);
  extract(options, "secondChanceCapacity", &secondChanceCapacity);
  extractBool(options, "enableCleaner", &enableCleaner);
  extract(options, "idleTimeInSeconds", &idleTimeInSeconds);
  extract(options, "downloadSplits", &downloadSplits);
  extract(options, "minDownloadBlock", &minDownloadBlock);
  extract(options, "maxDownloadBlock", &maxDownloadBlock);
  extract(options, "forceSplitDownloadByAlign", &forceSplitDownloadByAlign);
  extract(options, "minPrefetchSize", &minPrefetchSize);
  extract(options, "maxPrefetchSize", &maxPrefetchSize);
  extract(options, "increaseRate", &increaseRate);
  extract(options, "decreaseRate", &decreaseRate);
  extractBool(options, "coldStart", &coldStart);
  extract(options, "seekIgnoreRange", &seekIgnoreRange);
  auto stampede = options.find("avoidStampede");
  if (stampede != options.end()) avoidStampede = AvoidStampedeType_from(stampede->second);
  extractBool(options, "giveupPrefetchOnMemoryFull", &giveupPrefetchOnMemoryFull);
  extract(options, "minPrefetchDistance", &minPrefetchDistance);
  extract(options, "triggerDistanceWrtPrefetchSize", &triggerDistanceWrtPrefetchSize);
  // The checks come after the reads, so they see defaults and supplied values together. The
  // maximum wins: a minimum of 8 with a maximum of 4 ends as 4 and 4.
  if (minDownloadBlock > maxDownloadBlock) {
    LOG(WARNING) << "minDownloadBlock(" << minDownloadBlock << ") is larger than maxDownloadBlock(" << maxDownloadBlock
                 << "), setting min to max";
    minDownloadBlock = maxDownloadBlock;
  }
  if (minPrefetchSize > maxPrefetchSize) {
    LOG(WARNING) << "minPrefetchSize(" << minPrefetchSize << ") is larger than maxPrefetchSize(" << maxPrefetchSize
                 << "), setting min to max";
    minPrefetchSize = maxPrefetchSize;
  }
}

// The keys must match those the constructor looks up, otherwise a setting silently falls back to
// its default on the way back.
QvcomPrereadControllerDynamicBlockImpl::Options Param::toOption() const {
  // Digits rather than words, because extractBool would read "true" as false.
  auto b = [](bool v) { return std::string(v ? "1" : "0"); };
  return {
      {"cacheCapacityOverhead", fixed6(cacheCapacityOverhead)},
      {"cleanFullyAccessed", b(cleanFullyAccessed)},
      {"secondChanceCapacity", std::to_string(secondChanceCapacity)},
      {"enableCleaner", b(enableCleaner)},
      {"idleTimeInSeconds", std::to_string(idleTimeInSeconds)},
      {"downloadSplits", std::to_string(downloadSplits)},
      {"minDownloadBlock", std::to_string(minDownloadBlock)},
      {"maxDownloadBlock", std::to_string(maxDownloadBlock)},
      {"forceSplitDownloadByAlign", std::to_string(forceSplitDownloadByAlign)},
      {"minPrefetchSize", std::to_string(minPrefetchSize)},
      {"maxPrefetchSize", std::to_string(maxPrefetchSize)},
      {"increaseRate", fixed6(increaseRate)},
      {"decreaseRate", fixed6(decreaseRate)},
      {"coldStart", b(coldStart)},
      {"seekIgnoreRange", std::to_string(seekIgnoreRange)},
      {"avoidStampede", AvoidStampedeType_toString(avoidStampede)},
      {"giveupPrefetchOnMemoryFull", b(giveupPrefetchOnMemoryFull)},
      {"minPrefetchDistance", std::to_string(minPrefetchDistance)},
      {"triggerDistanceWrtPrefetchSize", fixed6(triggerDistanceWrtPrefetchSize)},
  };
}

// Each pair ends with a comma, the last one too, as in "{a:1,b:0,}".
std::string Param::toString() const {
  std::string out = "{";
  for (const auto& [key, value] : toOption()) out += key + ":" + value + ",";
  return out + "}";
}

// Lowers the minimum along with the maximum but does not restore it: from 4 and 16, setting 2
// gives 2 and 2, and setting 16 afterwards gives 2 and 16.
void Param::setMaxPrefetchSize(int64_t size) {
  maxPrefetchSize = size;
  minPrefetchSize = std::min(minPrefetchSize, maxPrefetchSize);
}

// The match is exact and case-sensitive; text that fits neither test, "OFF" included, selects
// UNRECOVERABLE.
Param::AvoidStampedeType Param::AvoidStampedeType_from(const std::string& text) {
  if (text == "off" || text == "0") return OFF;
  if (text == "recoverable" || text == "1") return RECOVERABLE;
  return UNRECOVERABLE;
}

std::string Param::AvoidStampedeType_toString(int32_t value) {
  switch (value) {
    case OFF:
      return "off";
    case RECOVERABLE:
      return "recoverable";
    case UNRECOVERABLE:
      return "unrecoverable";
    default:
      return "unknown";
  }
}

QvcomPrereadControllerDynamicBlockImpl::Options QvcomPrereadControllerDynamicBlockImpl::getDefaultOptions() {
  return Param().toOption();
}

// The first call fixes the manager for this runtime; later changes to _param do not reach it.
std::shared_ptr<QvoCachedBlobManager> QvcomPrereadControllerDynamicBlockImpl::Runtime::getOrInitBlobManager() {
  if (_blobManager) return _blobManager;
  double ioBytes =
      static_cast<double>(QvoStoreCore::getInstance().getMemoryPoolService()->getMemoryBufferSizeMaxBytes());
  // The overhead is the fraction of the memory pool left out of the cache: 0.2 of a 1000-byte pool
  // leaves a capacity of 800.
  auto capacity = static_cast<int64_t>((1.0 - static_cast<double>(_param.cacheCapacityOverhead)) * ioBytes);
  // Stays empty when the cleaner is disabled, and the manager then starts no cleaning thread.
  std::optional<std::chrono::seconds> idle;
  if (_param.enableCleaner) idle = std::chrono::seconds(_param.idleTimeInSeconds);
  _blobManager = QvoCachedBlobManager::getOrInit(capacity, idle, _param.cleanFullyAccessed, _param.secondChanceCapacity);
  return _blobManager;
}
