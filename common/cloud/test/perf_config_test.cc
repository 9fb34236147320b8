// What configuring an object store costs besides its settings: the CPU count is read once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ccapi/common/qvdc_store_config.h"
#include "core/qvcom_util.h"
#include "testing/cpu_count_reads.h"

namespace {

TEST(StoreConfigPerfTest, ConfiguringReadsTheCpuCountOnce) {
  QvdcStoreConfig config;
  const double reads = qvo::testing::cpuCountReadsOf([&] {
    config.loadFrom(nullptr, std::make_shared<QvoStoreConfig>(), std::make_shared<std::string>("s3"),
                    std::make_shared<std::string>("bucket"));
  });
  if (reads < 0) GTEST_SKIP() << "the CPU count here comes from no control-group file";
  EXPECT_EQ(reads, 1);
  // Both defaults still follow the count.
  const int64_t cpus = QvcomUtil::getAvailableCpus();
  EXPECT_EQ(config.getAsyncExecutorNumber(), cpus);
  EXPECT_EQ(config.getDownloadThreads(), QvdcStoreConfig::concurrencyOf(cpus));
}

}  // namespace
