// What configuring the authorization client costs besides its settings: the CPU count is read
// once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/client/qvauth_store_config.h"
#include "core/qvo_store_handle_ctx.h"
#include "testing/cpu_count_reads.h"

namespace {

TEST(AuthConfigPerfTest, ConfiguringReadsTheCpuCountOnce) {
  QvauthStoreConfig config;
  const double reads = qvo::testing::cpuCountReadsOf([&] {
    config.loadFrom(std::make_shared<QvoStoreHandleCtx>(), QvoStoreConfig(),
                    std::make_shared<std::string>("vos"), std::make_shared<std::string>("b"));
  });
  if (reads < 0) GTEST_SKIP() << "the CPU count here comes from no control-group file";
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(config.getBackupThreads(), QvauthStoreConfig::getDefaultConcurrency());
  EXPECT_EQ(config.getThreadConcurrency(), QvauthStoreConfig::getDefaultConcurrency());
}

}  // namespace
