// Namespace connectors and the connector factory: sharing by address set, one start per shared
// connector, runtimes that stop with or without their connector, the local storage client, and
// the runtime's connector-backed getters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_client_sts_rpc_client.h"
#include "client/qvfsx_client_timer_service.h"
#include "client/qvfsx_store_config.h"
#include "core/qvfsx_rpc_base_client.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_config.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "p2p/qvfsx_p2p_start.h"
#include "testing/fake_cache_cluster.h"
#include "testing/log_capture.h"

namespace {

using qvtest::CacheFault;
using qvtest::CacheService;
using qvtest::FakeCacheCluster;

// Counts matches of part that may overlap, because the search resumes one character after the last
// hit: "aa" is found twice in "aaa". An empty part would match at size() + 1 positions, so pass
// real text.
std::size_t countIn(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// The store's engine maker, counting the distributed engines it makes.
QvfsxCacheEngineMaker countingMaker(std::atomic<int>& made) {
  // The init capture copies the original dist function before the assignment replaces it, so the
  // new function calls the old one and not itself. The counter is captured by reference and must
  // outlive this maker and its copies.
  auto maker = QvfsxP2PStart::engineMaker();
  maker.dist = [dist = maker.dist, &made](const std::shared_ptr<QvfsxStoreConfig>& c) {
    ++made;
    return dist(c);
  };
  return maker;
}

// Gives null when the connector has no distributed engine or one of another type. The result
// shares ownership, so a test that takes it before a stop can still read the engine's counters
// afterwards.
std::shared_ptr<QvfsxDistCacheEngine> distEngine(const std::shared_ptr<QvfsxClientNsConnector>& c) {
  return std::dynamic_pointer_cast<QvfsxDistCacheEngine>(c->getDistCacheConnector());
}

class ConnectorFactoryTest : public ::testing::Test {
 protected:
  // The sleeper returns at once, so pauses the rpc client takes through it cost no test time. It
  // is set through a static call and would outlast the test, which is why TearDown puts it back.
  void SetUp() override { QvfsxRpcBaseClient::setSleeper([](int64_t) {}); }
  void TearDown() override {
    // The factory is a singleton, so a shared connector left in it would be found by the next
    // test. This runs before the fixture's members are destroyed, so the connectors stop while
    // _cluster still exists.
    QvfsxClientNsConnectorFactory::getInstance()->shutdown();
    QvfsxRpcBaseClient::setSleeper(nullptr);
  }
  // Builds a connector-level configuration, whose keys have no "fs." in front, unlike those of the
  // runtime test below. With the default storagePort of 0 the connector has no local storage
  // address and no storage client.
  std::shared_ptr<QvfsxStoreConfig> config(const std::string& addresses, bool reuse, int storagePort = 0) {
    auto c = std::make_shared<QvfsxStoreConfig>();
    c->setString("vozedevo.namespace.rpc.address", addresses);
    c->setString("vozedevo.namespace.connector.reuse.enable", reuse ? "true" : "false");
    c->setString("vozedevo.storage.port", std::to_string(storagePort));
    c->setString("vozedevo.namespace.heartbeat.interval", "20");
    return c;
  }

  FakeCacheCluster _cluster;
};

TEST_F(ConnectorFactoryTest, SharedByAddressSetWhenReuseIsOn) {
  auto factory = QvfsxClientNsConnectorFactory::getInstance();
  const std::string a = _cluster.address(CacheService::kNamespace, 0);
  const std::string b = _cluster.address(CacheService::kNamespace, 1);
  // The key must not depend on how the list is written: blanks are trimmed, empty items are
  // dropped and the rest is sorted. So " b ,, a," gives the same key as "a,b".
  EXPECT_EQ(QvfsxClientNsConnectorFactory::connectorKey(" " + b + " ,, " + a + ","), std::min(a, b) + "," + std::max(a, b));

  qvo::testing::LogCapture log;
  auto first = factory->getNsConnector(config(a + "," + b, true), QvfsxP2PStart::engineMaker());
  // The same two addresses in the other order and with blanks form the same key, so this call
  // returns the running connector and neither makes nor starts another engine.
  auto second = factory->getNsConnector(config(" " + b + " , " + a + " ", true), QvfsxP2PStart::engineMaker());
  EXPECT_EQ(first, second);
  EXPECT_EQ(distEngine(first)->startCount(), 1);
  EXPECT_EQ(countIn(log.text(), "Successfully started namespace connector to "), 1u);
  EXPECT_TRUE(log.contains(" with reuse enable"));
  EXPECT_EQ(factory->sharedCount(), 1u);

  // Stopping with reuse on leaves the shared connector running.
  factory->stopNsConnector(first->getConfig(), first);
  // The timer service serves as the sign of a running connector in these tests: it is null before
  // start and null again after stop.
  EXPECT_TRUE(first->getTimerService());
  EXPECT_TRUE(first->isConnected());

  // With reuse off, equal addresses make no difference: both calls build and start a connector of
  // their own. The factory does not count them as shared, so sharedCount stays at 1 below.
  auto own1 = factory->getNsConnector(config(a + "," + b, false), QvfsxP2PStart::engineMaker());
  auto own2 = factory->getNsConnector(config(a + "," + b, false), QvfsxP2PStart::engineMaker());
  EXPECT_NE(own1, own2);
  EXPECT_NE(own1, first);
  EXPECT_EQ(distEngine(own1)->startCount(), 1);
  EXPECT_EQ(distEngine(own2)->startCount(), 1);
  EXPECT_TRUE(log.contains(" without reuse enable"));
  EXPECT_EQ(factory->sharedCount(), 1u);
  // Take the engine before the stop, because a stopped connector no longer hands it out and
  // stopCount could not be read through it.
  auto engine = distEngine(own1);
  factory->stopNsConnector(own1->getConfig(), own1);
  EXPECT_FALSE(own1->getTimerService());
  EXPECT_EQ(engine->stopCount(), 1);
  factory->stopNsConnector(own2->getConfig(), own2);

  auto sharedEngine = distEngine(first);
  // Only here does the shared connector stop, since stopNsConnector left it running. The test
  // still holds a reference, so it can look at the connector after the factory has let go of it.
  factory->shutdown();
  EXPECT_FALSE(first->getTimerService());
  EXPECT_EQ(sharedEngine->stopCount(), 1);
  EXPECT_EQ(factory->sharedCount(), 0u);
}

// A connector of its own whose runtime never stopped it (a store left open at exit) is stopped by
// shutdown, once; one its runtime stopped is not stopped again.
TEST_F(ConnectorFactoryTest, ShutdownStopsConnectorsOfTheirOwnStillRunning) {
  auto factory = QvfsxClientNsConnectorFactory::getInstance();
  const std::string ns = _cluster.address(CacheService::kNamespace, 0);
  auto left = factory->getNsConnector(config(ns, false), QvfsxP2PStart::engineMaker());
  auto stopped = factory->getNsConnector(config(ns, false), QvfsxP2PStart::engineMaker());
  auto leftEngine = distEngine(left);
  auto stoppedEngine = distEngine(stopped);
  factory->stopNsConnector(stopped->getConfig(), stopped);
  // Makes sure the connector is still running at this point, so that the stop counted below can
  // only come from shutdown.
  ASSERT_TRUE(left->getTimerService());

  factory->shutdown();
  EXPECT_FALSE(left->getTimerService());
  EXPECT_EQ(leftEngine->stopCount(), 1);
  EXPECT_EQ(stoppedEngine->stopCount(), 1);
  // A repeated shutdown must find nothing left to stop. TearDown relies on this too, as it calls
  // shutdown again after the test.
  factory->shutdown();
  EXPECT_EQ(leftEngine->stopCount(), 1);
}

// What the cache client's layering keeps as it was (ctest -L layers).
using LayersConnectorTest = ConnectorFactoryTest;

TEST_F(LayersConnectorTest, RuntimesWithAndWithoutReuse) {
  const std::string ns = _cluster.namespaceAddresses();
  // The runtime takes the outer configuration, whose keys start with "fs.vozedevo.", while the
  // connector tests use the plain "vozedevo." keys.
  auto sdkConfig = [&](bool reuse) {
    auto c = std::make_shared<QvoStoreConfig>();
    c->setString("fs.vozedevo.tmp.data.dirs", "/tmp/qvfsx-cluster-test/");
    c->setString("fs.vozedevo.namespace.rpc.address", ns);
    c->setString("fs.vozedevo.namespace.connector.reuse.enable", reuse ? "true" : "false");
    c->setString("fs.vozedevo.storage.port", "0");
    return c;
  };
  std::atomic<int> firstMade{0}, secondMade{0}, ownMade{0};
  // Brings a runtime up in the required order, init with the user and then start. A failed start
  // shows in the context and not in a return value, and since the check is an EXPECT, the runtime
  // is returned even then.
  auto run = [](std::shared_ptr<QvoStoreConfig> c, QvfsxCacheEngineMaker maker) {
    auto runtime = std::make_shared<QvfsxClientMain>(std::move(c), std::move(maker));
    runtime->init(std::make_shared<std::string>("alice"));
    auto ctx = std::make_shared<QvoHandleCtx>();
    runtime->start(ctx);
    EXPECT_TRUE(ctx->isOk());
    return runtime;
  };

  auto first = run(sdkConfig(true), countingMaker(firstMade));
  // This reference is kept past first->stop(), which makes the runtime drop its connector, so the
  // test can still check that the connector itself goes on running.
  auto connector = first->getNsConnector();
  ASSERT_TRUE(connector);
  // The runtime keeps no engine or managers apart from the connector's: its getters must give the
  // very same objects, and with no local engine the general cache getter gives the distributed
  // one.
  EXPECT_EQ(first->getDistCacheConnector(), connector->getDistCacheConnector());
  EXPECT_EQ(first->getCacheConnector(), connector->getDistCacheConnector());
  EXPECT_FALSE(first->getLocalCacheConnector());
  EXPECT_EQ(first->getClientMountPointsManager(), connector->getMountPointsManager());
  EXPECT_EQ(first->getCacheSetManager(), connector->getCacheSetManager());
  EXPECT_EQ(first->getClient(), connector->getClient());
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_TRUE(first->checkConnectedValid(ctx)) << "never answered a heartbeat yet counts as connected";
  first->stop();
  // The capture begins after the stop, so the line expected below comes from the getters, which
  // log and return null once the runtime has no connector.
  qvo::testing::LogCapture log;
  EXPECT_FALSE(first->getDistCacheConnector());
  EXPECT_FALSE(first->getClient());
  EXPECT_TRUE(log.contains("Namespace connector is nullptr"));
  EXPECT_TRUE(connector->getTimerService()) << "a shared connector outlives the runtime";
  // The second runtime passes a maker of its own, which goes unused because the connector found
  // for the same addresses already has its engine.
  auto second = run(sdkConfig(true), countingMaker(secondMade));
  EXPECT_EQ(second->getNsConnector(), connector);
  EXPECT_EQ(second->getDistCacheConnector(), connector->getDistCacheConnector());
  EXPECT_EQ(firstMade, 1) << "the shared connector made its engine once, with the maker of its first runtime";
  EXPECT_EQ(secondMade, 0) << "a runtime sharing a connector makes no engine";
  second->stop();

  auto own = run(sdkConfig(false), countingMaker(ownMade));
  EXPECT_EQ(ownMade, 1);
  auto ownConnector = own->getNsConnector();
  ASSERT_TRUE(ownConnector);
  EXPECT_NE(ownConnector, connector);
  own->stop();
  EXPECT_FALSE(ownConnector->getTimerService()) << "stopped with its runtime";
}

TEST_F(ConnectorFactoryTest, StartStopAndTheLocalStorageClient) {
  const std::string sts = _cluster.address(CacheService::kStorage);
  // The port is the text after the last colon, so "host:9000" would give 9000.
  auto withStorage = config(_cluster.namespaceAddresses(), false, std::stoi(sts.substr(sts.rfind(':') + 1)));
  QvfsxClientNsConnector c1(withStorage, QvfsxP2PStart::engineMaker());
  ASSERT_TRUE(c1.getStorageAddress());
  // The configuration carries just the storage port, so the host part comes from the connector and
  // has to match the address of the fake storage service.
  EXPECT_EQ(*c1.getStorageAddress(), sts);
  ASSERT_TRUE(c1.getClientStsRpcClient());
  EXPECT_TRUE(c1.getClientStsRpcClient()->getRpcClient());

  auto noStorage = config(_cluster.namespaceAddresses(), false, 0);
  // The local cache is switched on here to show that the connector still makes no local engine:
  // getCacheConnector gives the distributed one below.
  noStorage->setString("vozedevo.data.cache.local.enable", "true");
  auto c2 = std::make_shared<QvfsxClientNsConnector>(noStorage, QvfsxP2PStart::engineMaker());
  EXPECT_FALSE(c2->getClientStsRpcClient());
  EXPECT_FALSE(c2->getStorageAddress());
  EXPECT_FALSE(c2->isConnected()) << "no timer before start";
  // A client for an explicit address can be had without a configured storage port and before
  // start. Asking again for an equal address held in another string object returns the same
  // client.
  auto byAddress = c2->getClientStsRpcClient(std::make_shared<std::string>(sts));
  EXPECT_EQ(c2->getClientStsRpcClient(std::make_shared<std::string>(sts)), byAddress);

  qvo::testing::LogCapture log;
  c2->start();
  // The second start must change nothing in the engine: it is created once and its startCount
  // stays at 1.
  c2->start();
  auto engine = distEngine(c2);
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->startCount(), 1);
  EXPECT_FALSE(engine->getStsRpcClient()) << "no storage address";
  EXPECT_EQ(c2->getCacheConnector(), c2->getDistCacheConnector()) << "there is no local engine";
  EXPECT_EQ(countIn(log.text(), "Creating dist cache engine"), 1u);
  EXPECT_EQ(countIn(log.text(), " started"), 2u);
  EXPECT_TRUE(c2->isConnected());

  c2->stop();
  EXPECT_EQ(engine->stopCount(), 1);
  EXPECT_FALSE(c2->getTimerService());
  EXPECT_FALSE(c2->getDistCacheConnector());
  EXPECT_FALSE(c2->getMountPointsManager());
  EXPECT_FALSE(c2->getClient());
  EXPECT_FALSE(c2->isConnected());
  c2->start();  // a stopped connector does not start again
  EXPECT_FALSE(c2->getTimerService());
  // Stopping twice is allowed, and the engine's stopCount stays at 1.
  c2->stop();
  EXPECT_EQ(engine->stopCount(), 1);
}

TEST_F(ConnectorFactoryTest, AClusterThatNeverAnswersKeepsTheLastUpdateTimeAtZero) {
  // The fault has to be in place before start, or an early answer could set the update time and
  // the check for zero would fail.
  _cluster.addFault(CacheService::kNamespace, 1003, CacheFault::rpcError(5301, "no leader"), 1000);
  auto c = std::make_shared<QvfsxClientNsConnector>(config(_cluster.namespaceAddresses(), false), QvfsxP2PStart::engineMaker());
  c->start();
  // A started connector is not yet a connected one: without an answer from the namespace service
  // isConnected stays false, although the timer service runs.
  EXPECT_FALSE(c->isConnected());
  EXPECT_EQ(c->getLastUpdateTime(), 0);
  c->stop();
}

}  // namespace
