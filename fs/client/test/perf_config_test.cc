// What configuring a namespace store costs besides its settings: the CPU count is read once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvfs_store_config.h"
#include "core/qvcom_util.h"
#include "testing/cpu_count_reads.h"

namespace {

TEST(NamespaceConfigPerfTest, ConfiguringReadsTheCpuCountOnce) {
  QvfsStoreConfig config;
  const double reads = qvo::testing::cpuCountReadsOf([&] {
    config.loadFrom(nullptr, std::make_shared<QvoStoreConfig>(), std::make_shared<std::string>("wyke"),
                    std::make_shared<std::string>("ns"));
  });
  if (reads < 0) GTEST_SKIP() << "the CPU count here comes from no control-group file";
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(config.getUploadThreads(), QvdcStoreConfig::concurrencyOf(QvcomUtil::getAvailableCpus()));
}

}  // namespace
