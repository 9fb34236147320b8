// Process-wide services that object-store contexts start: the last store to initialise sets the
// worker count, the resource manager and the memory pool; the first one fixes the coroutine pool,
// the I/O buffer service and the temporary-file cleaner, which every later store adds its
// directories to. One test, in a process of its own, so that it sees the first store.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvcom_tmpfile_cleaner.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_memory_pool_service.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_core.h"
#include "runtime/fiber.h"
#include "testing/log_capture.h"

namespace {

using Options = std::map<std::string, std::string>;

std::shared_ptr<QvdcStoreContext> start(const std::string& uri, const Options& options) {
  auto config = std::make_shared<QvoStoreConfig>();
  config->setString("fs.qvo.endpoint", "127.0.0.1:9");
  config->setString("fs.qvo.accessKeyId", "AK");
  config->setString("fs.qvo.accessKeySecret", "SK");
  config->setString("fs.qvo.metrics.level", "0");
  for (const auto& [k, v] : options) config->setString(k, v);
  auto context = std::make_shared<QvdcStoreContext>(config, std::make_shared<std::string>(uri));
  auto ctx = std::make_shared<QvdcStoreHandleCtx>(std::weak_ptr<QvoStore>(), context);
  context->init(ctx, nullptr);
  EXPECT_TRUE(ctx->isOk()) << uri;
  return context;
}

TEST(QvdcProcessServicesTest, LastStoreSetsLimitsFirstStoreStartsPoolsAndCleaner) {
  auto& core = QvoStoreCore::getInstance();

  // First store: cleaner and coroutine I/O off.
  qvo::testing::LogCapture logA;
  auto a = start("vos://alpha/", {{"fs.vos.tmp.data.cleaner.enable", "false"},
                                  {"fs.vos.upload.async.enable", "false"},
                                  {"fs.vos.download.async.enable", "false"},
                                  {"fs.vos.rpc.thread.concurrency", "3"},
                                  {"fs.vos.upload.thread.concurrency", "4"},
                                  {"fs.vos.upload.queue.size", "5"},
                                  {"fs.vos.download.thread.concurrency", "6"},
                                  {"fs.vos.download.queue.size", "7"},
                                  {"fs.vos.upload.async.concurrency", "2"},
                                  {"fs.vos.download.async.concurrency", "40"},
                                  {"fs.vos.memory.pool.size.max.mb", "10"},
                                  {"fs.vos.memory.io.buffer.size.max.ratio", "0.5"},
                                  {"fs.vos.memory.io.buffer.size.min.ratio", "0.25"},
                                  {"fs.vos.io.buffer.shrink.interval.milliseconds", "1234"},
                                  {"fs.vos.io.buffer.acquire.wait.total.milliseconds", "4321"}});
  EXPECT_EQ(QvdcStoreContext::getTmpfileCleaner(), nullptr);
  EXPECT_FALSE(logA.contains("init coroutine executor number: "));
  EXPECT_TRUE(logA.contains("init coroutine async max upload concurrency: 4"));
  EXPECT_TRUE(logA.contains("init coroutine async max download concurrency: 40"));
  EXPECT_EQ(qvrt::fiber::minWorkers(), 3);
  QvcomResourceManagerConf conf = QvcomResourceManager::Instance().getConf();
  EXPECT_EQ(conf.uploadCoroutines, 4);  // the larger of the async limit and the thread count
  EXPECT_EQ(conf.downloadCoroutines, 40);
  EXPECT_EQ(conf.uploadThreads, 4);
  EXPECT_EQ(conf.uploadQueueSize, 5);
  EXPECT_EQ(conf.downloadThreads, 6);
  EXPECT_EQ(conf.downloadQueueSize, 100);  // fixed
  EXPECT_EQ(core.getMemoryPoolService()->getPoolSizeMaxBytes(), 10 * 1048576);
  EXPECT_DOUBLE_EQ(core.getMemoryPoolService()->getMemoryBufferSizeMaxRatio(), 0.5);
  EXPECT_DOUBLE_EQ(core.getMemoryPoolService()->getMemoryBufferSizeMinRatio(), 0.25);
  ASSERT_TRUE(core.getIOBufferService()->isInitialized());
  EXPECT_EQ(core.getIOBufferService()->getConf().shrinkIntervalMs, 1234);
  EXPECT_EQ(core.getIOBufferService()->getConf().acquireWaitTotalMs, 4321);

  // Second store: starts the cleaner with its minimum age and directories.
  qvo::testing::LogCapture logB;
  auto b = start("s3://beta/", {{"fs.s3.tmp.data.dirs", "/var/tmp/qvo-b1, /var/tmp/qvo-b2"},
                                {"fs.s3.tmp.data.cleaner.min.hour", "5"},
                                {"fs.s3.async.executor.number", "2"},
                                {"fs.s3.rpc.thread.concurrency", "2"},
                                {"fs.s3.upload.thread.concurrency", "8"},
                                {"fs.s3.memory.pool.size.max.mb", "20"},
                                {"fs.s3.io.buffer.shrink.interval.milliseconds", "999"}});
  auto cleaner = QvdcStoreContext::getTmpfileCleaner();
  ASSERT_NE(cleaner, nullptr);
  EXPECT_EQ(cleaner->getHourThreshold(), 5);
  EXPECT_TRUE(cleaner->watches("/var/tmp/qvo-b1"));
  EXPECT_TRUE(cleaner->watches("/var/tmp/qvo-b2"));
  EXPECT_TRUE(logB.contains("init coroutine executor number: 2"));
  // The last store's limits are in force; the I/O buffer service keeps the first one's.
  EXPECT_EQ(qvrt::fiber::minWorkers(), 2);
  EXPECT_EQ(QvcomResourceManager::Instance().getConf().uploadThreads, 8);
  EXPECT_EQ(core.getMemoryPoolService()->getPoolSizeMaxBytes(), 20 * 1048576);
  EXPECT_EQ(core.getIOBufferService()->getConf().shrinkIntervalMs, 1234);

  // Third store: the same cleaner, with the first minimum age, also watches its directories.
  auto c = start("vos://gamma/", {{"fs.vos.tmp.data.dirs", "/var/tmp/qvo-c"},
                                  {"fs.vos.tmp.data.cleaner.min.hour", "9"},
                                  {"fs.vos.rpc.thread.concurrency", "4"}});
  EXPECT_EQ(QvdcStoreContext::getTmpfileCleaner(), cleaner);
  EXPECT_EQ(cleaner->getHourThreshold(), 5);
  EXPECT_TRUE(cleaner->watches("/var/tmp/qvo-c"));
  EXPECT_TRUE(cleaner->watches("/var/tmp/qvo-b1"));
  EXPECT_EQ(qvrt::fiber::minWorkers(), 4);

  // The cleaner lives as long as a store that uses it: the last one going ends its thread.
  std::weak_ptr<QvcomTmpfileCleaner> watched = cleaner;
  cleaner.reset();
  b.reset();
  EXPECT_FALSE(watched.expired());
  c.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(QvdcStoreContext::getTmpfileCleaner(), nullptr);
}

}  // namespace
