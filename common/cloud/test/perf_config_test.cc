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
  EXPECT_EQ(qvo::testing::cpuCountReadsOf([&] {
              config.loadFrom(nullptr, std::make_shared<QvoStoreConfig>(), std::make_shared<std::string>("s3"),
                              std::make_shared<std::string>("bucket"));
            }),
            1);
  // Both defaults still follow the count.
  const int64_t cpus = QvcomUtil::getAvailableCpus();
  EXPECT_EQ(config.getAsyncExecutorNumber(), cpus);
  EXPECT_EQ(config.getDownloadThreads(), QvdcStoreConfig::concurrencyOf(cpus));
}

}  // namespace
