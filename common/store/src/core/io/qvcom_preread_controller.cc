/*
 * Puts one front over two read-ahead implementations, keeping the chosen one behind _impl. The
 * constructor with separate parameters uses the fixed-block one, while factory() picks by the
 * "version" option and falls back to the dynamic-block one. Version names are parsed leniently, so
 * a misspelt name selects a default instead of failing.
 */
#include "core/qvcom_preread_controller.h"

#include "core/qvcom_preread_controller_dynamic_block_impl.h"
#include "core/qvcom_preread_controller_fixed_block_impl.h"

QvcomPrereadController::QvcomPrereadController(std::shared_ptr<QvcomPrefetcher> prefetcher, int64_t fileSize,
                                               int64_t bufferSize, int32_t triggerThreshold, int32_t maxPrereadCnt,
                                               int64_t seekIgnoreRange, std::shared_ptr<QvcomPrefetchMetrics> metrics)
    : _impl(std::make_shared<QvcomPrereadControllerFixedBlockImpl>(std::move(prefetcher), std::string(), fileSize,
                                                                   bufferSize, triggerThreshold, maxPrereadCnt,
                                                                   seekIgnoreRange, std::move(metrics))) {}

// Returns null when the chosen implementation's own factory returns null, as the dynamic-block one
// does if the options hold no "fileName". Callers have to check the result before reading.
std::shared_ptr<QvcomPrereadController> QvcomPrereadController::factory(
    std::shared_ptr<QvcomPrefetcher> prefetcher, int64_t fileSize,
    const std::unordered_map<std::string, std::string>& options, std::shared_ptr<QvcomPrefetchMetrics> metrics) {
  Version version = DYNAMIC_BLOCK;
  auto it = options.find("version");
  if (it != options.end()) version = toVersion(it->second);
  auto controller = std::make_shared<QvcomPrereadController>();
  if (version == FIXED_BLOCK) {
    controller->_impl = QvcomPrereadControllerFixedBlockImpl::factory(std::move(prefetcher), fileSize, options,
                                                                      std::move(metrics));
  } else {
    controller->_impl = QvcomPrereadControllerDynamicBlockImpl::factory(std::move(prefetcher), fileSize, options,
                                                                        std::move(metrics));
  }
  return controller->_impl ? controller : nullptr;
}

std::string QvcomPrereadController::toString(int32_t version) {
  switch (version) {
    case FIXED_BLOCK:
      return "fixed_block";
    case DYNAMIC_BLOCK:
      return "dynamic_block";
    default:
      return "unknown";
  }
}

// "legacy" is a second name for the fixed-block version. Other text, unknown names included, gives
// DYNAMIC_BLOCK, the same result as leaving the option out.
QvcomPrereadController::Version QvcomPrereadController::toVersion(const std::string& text) {
  if (text == "fixed_block" || text == "legacy") return FIXED_BLOCK;
  return DYNAMIC_BLOCK;
}
