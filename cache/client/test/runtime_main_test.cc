// The runtime without a cluster: start and stop, settings that stop the start, process-wide
// services shared by two runtimes, and the fallback rule on a settable clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_store_config.h"
#include "client/qvfsx_stream_resource_manager.h"
#include "common/qvfsx_blocklet_conf.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvcom_tmpfile_cleaner.h"
#include "core/qvfsx_rpc_base_client.h"
#include "core/qvo_store_config.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "format/qvfsx_path.h"
#include "p2p/qvfsx_p2p_start.h"
#include "testing/fake_cache_cluster.h"
#include "testing/log_capture.h"

namespace {

// The default directory is set first, so an entry with the same key replaces it; the second
// runtime below uses this to get a directory of its own.
std::shared_ptr<QvoStoreConfig> sdkConfig(std::initializer_list<std::pair<const char*, const char*>> entries) {
  auto c = std::make_shared<QvoStoreConfig>();
  c->setString("fs.vozedevo.tmp.data.dirs", "/tmp/qvfsx-runtime-test-a/");
  for (const auto& [k, v] : entries) c->setString(k, v);
  return c;
}

// Runs init and then start, and returns the runtime even if the start failed. Pass a context to
// see the outcome; without one the error is lost in a temporary.
std::shared_ptr<QvfsxClientMain> started(std::shared_ptr<QvoStoreConfig> c, QvoHandleCtxPtr ctx = nullptr) {
  auto runtime = std::make_shared<QvfsxClientMain>(std::move(c), QvfsxP2PStart::engineMaker());
  runtime->init(std::make_shared<std::string>("alice"));
  runtime->start(ctx ? ctx : std::make_shared<QvoHandleCtx>());
  return runtime;
}

// One test, in this order: the process-wide services are set up by the first start only.
TEST(RuntimeTest, BackendOnlyRuntimesShareTheProcessServices) {
  qvo::testing::LogCapture log;
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto first = started(sdkConfig({{"fs.vozedevo.block.size.mb", "4"}}), ctx);
  // An empty namespace address is no error: the start succeeds and only the connector is left out.
  ASSERT_TRUE(ctx->isOk());
  EXPECT_TRUE(log.contains("Find empty namespace address, skip to start QvfsxClientMain."));
  // Checked before the second start, which enables asynchronous upload; the same query must then
  // give true.
  EXPECT_FALSE(QvfsxClientMain::coroutinePoolRequested());
  ASSERT_NE(first->getClientSessionConfig(), nullptr);
  EXPECT_EQ(first->getClientSessionConfig()->getBlockSizeMb(), 4);  // "fs.vozedevo." rewritten
  EXPECT_NE(first->getStreamManager(), nullptr);
  ASSERT_NE(first->getBackendService(), nullptr);
  EXPECT_EQ(*first->getBackendService()->getFileStoreConf()->getUser(
                std::make_shared<QvfsxPath>(std::make_shared<std::string>("vos://bkt/a"))),
            "alice");
  EXPECT_EQ(first->getUploadConcurrency().load(), 100);
  EXPECT_TRUE(first->supportTarvoStorage());
  EXPECT_EQ(*first->getLoginUser(), "alice");

  EXPECT_EQ(first->getNsConnector(), nullptr);
  EXPECT_TRUE(log.contains("Namespace connector is nullptr"));
  // Without a connector the check fails outright and fills the context with the code and text
  // tested next.
  EXPECT_FALSE(first->checkConnectedValid(ctx));
  EXPECT_EQ(ctx->getErrCode(), 11007);
  EXPECT_EQ(*ctx->getErrMsg(), "server not connected");

  // Its settings conflict on purpose with those of the running process: block size 16 against 4, a
  // cleaner threshold of 3 hours and another directory.
  auto second = started(sdkConfig({{"vozedevo.block.size.mb", "16"},
                                   {"fs.vozedevo.tmp.data.dirs", "/tmp/qvfsx-runtime-test-b/"},
                                   {"vozedevo.tmp.data.cleaner.min.hour", "3"},
                                   {"vozedevo.vos.upload.async.enable", "true"}}));
  EXPECT_EQ(QvfsxBlockletConf::getGlobalConf()->getBlockletSize(), QvfsxBlockletConf(4).getBlockletSize());
  // Guards the check above: if 4 and 16 gave the same blocklet size, it would pass no matter which
  // setting had won.
  EXPECT_NE(QvfsxBlockletConf(4).getBlockletSize(), QvfsxBlockletConf(16).getBlockletSize());
  EXPECT_TRUE(log.contains("the process keeps 4 MiB"));
  auto cleaner = QvfsxClientMain::tmpfileCleaner();
  ASSERT_NE(cleaner, nullptr);
  // The threshold of 3 hours from the second runtime is not taken over, whereas its directory is
  // added to the watched ones.
  EXPECT_EQ(cleaner->getHourThreshold(), 10);
  EXPECT_TRUE(cleaner->watches("/tmp/qvfsx-runtime-test-a/"));
  EXPECT_TRUE(cleaner->watches("/tmp/qvfsx-runtime-test-b/"));
  EXPECT_TRUE(QvfsxClientMain::coroutinePoolRequested());

  // From here a weak pointer watches the cleaner. The strong one must be released, or the test
  // itself would keep the cleaner alive and expired() would prove nothing.
  std::weak_ptr<QvcomTmpfileCleaner> watched = cleaner;
  cleaner.reset();
  first->stop();
  EXPECT_TRUE(first->stopped());
  EXPECT_EQ(first->getClientSessionConfig(), nullptr);
  EXPECT_EQ(first->getStreamManager(), nullptr);
  EXPECT_EQ(first->getBackendService(), nullptr);
  // A repeated stop must do nothing. If it gave up the first runtime's share a second time, the
  // cleaner would end while the second runtime still needs it.
  first->stop();
  EXPECT_FALSE(watched.expired());  // the second runtime still uses it
  second->stop();
  // The last runtime's stop ended the cleaner and joined its thread; the runtimes live on.
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(QvfsxClientMain::tmpfileCleaner(), nullptr);
}

// The settings are loaded before they are checked, so after the failure the session config is
// there but the stream manager was never made. Stopping such a half-started runtime must work too.
TEST(RuntimeTest, MalformedSettingStopsTheStartAfterLoading) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto runtime = started(sdkConfig({{"vozedevo.stream.idle.time", "sixty"}}), ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  ASSERT_NE(runtime->getClientSessionConfig(), nullptr);
  EXPECT_EQ(runtime->getStreamManager(), nullptr);
  runtime->stop();
}

TEST(RuntimeTest, UploadCoroutineLimitIsTheLargerSetting) {
  QvfsxStoreConfig c;
  c.setString("vozedevo.vos.upload.async.concurrency", "4");
  c.setString("vozedevo.vos.upload.thread.concurrency", "16");
  EXPECT_EQ(std::max(c.getUploadAsyncConcurrency(), c.getVosUploadThreads()), 16);
  // Megabytes turned into bytes: 6144 << 20 is 6442450944. The LL suffix keeps the shift from
  // overflowing a 32-bit int.
  EXPECT_EQ(c.getMemoryPoolSize(), 6144LL << 20);

  // What a start hands to the process's resource manager.
  struct Case {
    const char* async;
    const char* threads;
    int32_t coroutines;
  };
  // The larger number wins whichever setting it comes from: 4 and 16 give 16, 48 and 16 give 48,
  // and equal values stay as they are.
  const Case cases[] = {{"4", "16", 16}, {"48", "16", 48}, {"7", "7", 7}};
  for (const auto& k : cases) {
    // Each runtime is stopped before the next row starts one, and the new start must still bring
    // its own numbers to the shared resource manager.
    auto runtime = started(sdkConfig({{"vozedevo.vos.upload.async.concurrency", k.async},
                                      {"vozedevo.vos.upload.thread.concurrency", k.threads}}));
    const auto rm = QvcomResourceManager::Instance().getConf();
    EXPECT_EQ(rm.uploadCoroutines, k.coroutines) << k.async << " " << k.threads;
    // The thread count is passed on as set; it is not raised to the coroutine limit, so 48 and 16
    // keep 16 threads.
    EXPECT_EQ(rm.uploadThreads, std::stoi(k.threads));
    runtime->stop();
  }
}

TEST(RuntimeTest, FallbackRuleOnLocalTimes) {
  // A fixed time instead of the real clock, so the limit can be tested to the millisecond.
  constexpr int64_t kNow = 1700000000000;
  struct Case {
    const char* name;
    bool fallback;
    int64_t lastUpdate;
    bool valid;
  };
  // The limit is inclusive: an age of 10000 ms is valid and 10001 ms is not. A last update of 0
  // means no answer yet and does not trigger fallback, nor does a time ahead of the clock, where
  // the age is negative.
  const Case cases[] = {
      {"never answered", true, 0, true},
      {"10000 ms ago", true, kNow - 10000, true},
      {"10001 ms ago", true, kNow - 10001, false},
      {"fallback off, an hour ago", false, kNow - 3600000, true},
      {"answered after now", true, kNow + 60000, true},
  };
  for (const auto& c : cases) {
    auto runtime = started(sdkConfig({{"vozedevo.fallback.auto.enable", c.fallback ? "true" : "false"}}));
    // Replaces the clock after the start and before the check, which is the call that reads it.
    runtime->setClock([] { return kNow; });
    // A bare connector that was never started; the rule needs nothing from it but the last update
    // time.
    auto connector = std::make_shared<QvfsxClientNsConnector>();
    connector->setLastUpdateTime(c.lastUpdate);
    runtime->attachNsConnector(connector);
    auto ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(runtime->checkConnectedValid(ctx), c.valid) << c.name;
    EXPECT_EQ(ctx->getErrCode(), c.valid ? 0 : 11007) << c.name;
    runtime->stop();
  }
}

// Without a clock of the test's, the fallback rule reads the connector's monotonic clock, on
// which heartbeats stamp the connector.
TEST(MendRuntimeTest, FallbackRuleOnTheConnectorsClock) {
  struct Case {
    const char* name;
    int64_t age;  // of the last update, in milliseconds
    bool valid;
  };
  // The clock runs on during the test, so the ages stay far from the 10000 ms limit and a slow
  // machine does not change a result.
  const Case cases[] = {
      {"answered now", 0, true},
      {"answered a second ago", 1000, true},
      {"answered a minute ago", 60000, false},
  };
  for (const auto& c : cases) {
    auto runtime = started(sdkConfig({{"vozedevo.fallback.auto.enable", "true"}}));
    auto connector = std::make_shared<QvfsxClientNsConnector>();
    // Stamped after the runtime has started, so the time spent on the start does not add to the
    // age.
    connector->setLastUpdateTime(QvfsxClientNsConnector::clockMs() - c.age);
    runtime->attachNsConnector(connector);
    auto ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(runtime->checkConnectedValid(ctx), c.valid) << c.name;
    EXPECT_EQ(ctx->getErrCode(), c.valid ? 0 : 11007) << c.name;
    runtime->stop();
  }
}

// A call of a runtime without a connector fails at once, and reads the runtime's settings.
TEST(RuntimeTest, CallOfARuntimeWithoutConnector) {
  // The smallest possible call: it inherits the constructors and goes straight to the namespace
  // request.
  struct Call : QvfsxClientCallBase {
    using QvfsxClientCallBase::QvfsxClientCallBase;
    void execute() override { rpcCall2Nss(); }
  };
  auto runtime = started(sdkConfig({}));
  auto call = std::make_shared<Call>(runtime, QvfsxSimpleRequest::fromBytes(std::make_shared<std::string>("q")));
  // Compares pointers: the call must use the runtime's own config object, not a copy.
  EXPECT_EQ(call->getClientSessionConfig(), runtime->getClientSessionConfig());
  call->execute();
  // Returns only if the failure also marks the call as finished; a call left pending would hang
  // the test here.
  call->waitFinish();
  EXPECT_FALSE(call->isSuccess());
  EXPECT_EQ(call->getRequestObject()->getErrorCode(), 13008);
  EXPECT_EQ(*call->getRequestObject()->getErrorMessage(), "Namespace Connector is not initialized.");
  runtime->stop();
}

TEST(RuntimeTest, GettersRaceWithStop) {
  auto runtime = started(sdkConfig({}));
  std::atomic<bool> done{false};
  // Reads through the getters while the main thread stops the runtime. Each result is kept in a
  // local for the length of its use and tested for null, because stop() may clear the member at
  // any moment.
  std::thread reader([&] {
    while (!done) {
      if (auto streams = runtime->getStreamManager()) streams->size();
      if (auto conf = runtime->getClientSessionConfig()) conf->getStreamIdleTime();
    }
  });
  runtime->stop();
  // Set after stop() has returned, so the reader overlaps the whole stop. The join must follow
  // before the locals it captured by reference go out of scope.
  done = true;
  reader.join();
  EXPECT_TRUE(runtime->stopped());
}

// Runtimes against a cache cluster, each with a connector of its own.
class RuntimeWithClusterTest : public ::testing::Test {
 protected:
  // Makes the RPC client's waits take no time, so failing requests do not slow the tests down.
  void SetUp() override { QvfsxRpcBaseClient::setSleeper([](int64_t) {}); }
  void TearDown() override {
    // Runs even when an ASSERT left the test before its runtime was stopped, and while the cluster
    // member still exists.
    QvfsxClientNsConnectorFactory::getInstance()->shutdown();
    QvfsxRpcBaseClient::setSleeper(nullptr);
  }
  std::shared_ptr<QvoStoreConfig> clusterConfig(bool fallback) {
    // Reuse is turned off so that no runtime picks up a connector left by another. The temporary
    // behind c_str() lives until sdkConfig has returned.
    return sdkConfig({{"fs.vozedevo.namespace.rpc.address", _cluster.namespaceAddresses().c_str()},
                      {"fs.vozedevo.namespace.connector.reuse.enable", "false"},
                      {"fs.vozedevo.storage.port", "0"},
                      {"fs.vozedevo.namespace.heartbeat.interval", "20"},
                      {"fs.vozedevo.fallback.auto.enable", fallback ? "true" : "false"}});
  }
  template <typename Pred>
  static bool eventually(Pred pred) {
    // Up to 1000 waits of 10 ms, about 10 s. The condition is evaluated once more at the end, so
    // one met during the last wait still counts.
    for (int i = 0; i < 1000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
  }

  qvtest::FakeCacheCluster _cluster;
};

// The fallback rule on the local time of the last answered heartbeat: once the cluster stops
// answering, the runtime stays valid for 10000 ms of its clock, then fails with 11007 unless
// fallback is off.
TEST_F(RuntimeWithClusterTest, FallbackAfterTheLastAnsweredHeartbeat) {
  for (const bool fallback : {true, false}) {
    SCOPED_TRACE(fallback ? "fallback on" : "fallback off");
    // The previous pass left a fault with a very large repeat count, which would keep the next
    // runtime's heartbeats from being answered.
    _cluster.clearFaults();
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto runtime = started(clusterConfig(fallback), ctx);
    ASSERT_TRUE(ctx->isOk()) << ctx->getErrCode();
    auto connector = runtime->getNsConnector();
    ASSERT_NE(connector, nullptr);
    EXPECT_TRUE(runtime->checkConnectedValid(ctx));
    // At least one heartbeat must be answered before the faults begin. With a last update of 0 the
    // runtime would count as never answered and stay valid at every age.
    ASSERT_TRUE(eventually([&] { return connector->getLastUpdateTime() > 0; }));

    // Heartbeats fail from now on. Once one has failed (the connector no longer connected), every
    // earlier one has been applied, so the last update time stays.
    _cluster.addFault(qvtest::CacheService::kNamespace, 1004, qvtest::CacheFault::rpcError(5301, "no leader"),
                      1000000);
    ASSERT_TRUE(eventually([&] { return !connector->isConnected(); }));
    const int64_t last = connector->getLastUpdateTime();
    ASSERT_GT(last, 0);

    struct Row {
      int64_t after;
      bool valid;
    };
    // Ages are counted from the recorded heartbeat. With fallback on, 10000 is the last valid one
    // and 10001 fails; with it off, even an hour passes.
    for (const Row& r : {Row{0, true}, Row{10000, true}, Row{10001, !fallback}, Row{3600000, !fallback}}) {
      // The time is computed once and captured by value, so the clock stands still during the
      // check.
      runtime->setClock([t = last + r.after] { return t; });
      // A new context for each row, so an error from one age cannot be taken for the result of the
      // next.
      auto check = std::make_shared<QvoHandleCtx>();
      EXPECT_EQ(runtime->checkConnectedValid(check), r.valid) << r.after;
      EXPECT_EQ(check->getErrCode(), r.valid ? 0 : 11007) << r.after;
      if (!r.valid) {
        EXPECT_EQ(*check->getErrMsg(), "server not connected");
      }
    }
    // Confirms that no heartbeat came through during the loop; a new stamp would have made the
    // ages in the table wrong.
    EXPECT_EQ(connector->getLastUpdateTime(), last);
    runtime->stop();
    // The local pointer keeps the connector alive past the stop, which makes it possible to see
    // that its timer service is gone.
    EXPECT_FALSE(connector->getTimerService()) << "stopped with its runtime";
    runtime->stop();
    EXPECT_EQ(runtime->getNsConnector(), nullptr);
  }
}

// A malformed setting stops the start before any connector is made: the cluster hears nothing.
TEST_F(RuntimeWithClusterTest, MalformedSettingStartsNoConnector) {
  // Valid cluster settings with a single bad value, so the silence of the cluster is due to that
  // value and not to a missing address.
  auto config = clusterConfig(true);
  config->setString("vozedevo.stream.idle.time", "sixty");
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto runtime = started(config, ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(runtime->getNsConnector(), nullptr);
  EXPECT_TRUE(_cluster.log().empty());
  runtime->stop();
}

}  // namespace
