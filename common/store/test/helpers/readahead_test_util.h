// Shared pieces of the read-ahead tests: a budget override of the process's I/O buffer pool and
// the expected bytes of the synthetic file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_memory_pool_service.h"
#include "core/qvo_store_core.h"
#include "testing/synthetic_read_source.h"

namespace readahead_test {

// Sets the I/O buffer budget to `bytes` for one scope.
class BudgetGuard {
 public:
  explicit BudgetGuard(int64_t bytes) {
    const auto& pool = QvoStoreCore::getInstance().getMemoryPoolService();
    _old = pool->getPoolSizeMaxBytes();
    _oldRatio = pool->getMemoryBufferSizeMaxRatio();
    pool->setMemoryBufferSizeMaxRatio(1.0);
    pool->setPoolSizeMaxBytes(bytes);
  }
  ~BudgetGuard() {
    const auto& pool = QvoStoreCore::getInstance().getMemoryPoolService();
    pool->setPoolSizeMaxBytes(_old);
    pool->setMemoryBufferSizeMaxRatio(_oldRatio);
  }
  BudgetGuard(const BudgetGuard&) = delete;
  BudgetGuard& operator=(const BudgetGuard&) = delete;

 private:
  int64_t _old;
  double _oldRatio;
};

inline std::string expectedBytes(int64_t offset, int64_t length) {
  std::string s(static_cast<size_t>(length), '\0');
  qvo::testing::SyntheticReadSource::expected(offset, length, s.data());
  return s;
}

inline std::shared_ptr<qvo::testing::SyntheticReadSource> makeSource(int64_t size, int32_t workers = 4) {
  qvo::testing::SyntheticReadSource::Options o;
  o.fileSize = size;
  o.workers = workers;
  return std::make_shared<qvo::testing::SyntheticReadSource>(o);
}

}  // namespace readahead_test
