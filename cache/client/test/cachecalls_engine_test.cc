// The cache engine: its options from the settings, the factories, init and stop and what calls
// find afterwards, the node list behind its timed lock, the per-address client tables, the
// blocklet connector's factories and cache, the location record and the backend-only fetcher.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cachecalls_fixture.h"
#include "cachecalls_transfer_fixture.h"
#include "client/qvfsx_cache_call_base.h"
#include "client/qvfsx_client_p2p_rpc_client.h"
#include "client/qvfsx_dist_cache_ns_rpc_client.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "common/qvcom_timed_shared_lock.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_reading_slot.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_cache_ask_blocklets_call.h"
#include "corecall/qvfsx_cache_release_read_lock_call.h"
#include "corecall/qvfsx_cache_renew_read_lock_call.h"
#include "corecall/qvfsx_cache_short_circuit_read_call.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "engine/qvfsx_cache_engine_factory.h"
#include "engine/qvfsx_cache_executor_timing.h"
#include "engine/qvfsx_dist_blocklet_location_fetcher.h"
#include "engine/qvfsx_dummy_blocklet_location_fetcher.h"
#include "p2p/qvfsx_p2p_start.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_dist_blocklet_cache_reader.h"
#include "replica/qvfsx_dist_on_read_cache_writer.h"
#include "replica/qvfsx_dist_on_write_cache_writer.h"
#include "runtime/net/flags.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

using Makers = QvfsxDistBlockletCacheConnector::Makers;

// The connector never looks into the contexts: tests hand it opaque pointers to compare.
template <typename Context>
std::shared_ptr<Context> opaque() {
  // The aliasing constructor shares ownership of the int but points to it as a Context. Deleting
  // frees the int correctly, and two live results have different addresses, but the pointer must
  // never be dereferenced.
  auto anchor = std::make_shared<int>(0);
  return std::shared_ptr<Context>(anchor, reinterpret_cast<Context*>(anchor.get()));
}

std::shared_ptr<QvfsxInodeInfo> inodeOfSize(int64_t size) {
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setSize(size);
  return inode;
}

// Checks how settings become options. The one port is joined to each host, so two hosts with port
// 7000 give two addresses; port 0 gives no address at all, which is not the same as an empty text.
TEST(CacheCallsOptions, FromTheSettings) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    bool local;
    const char* ns;
    const char* storage;  // null: no storage address
    int32_t timeout;
  };
  const std::vector<Case> cases = {
      {"no cache keys", {}, false, "", "127.0.0.1:6101", 30000},
      {"two storage hosts on port 7000", {{"vozedevo.storage.host", "10.0.0.1,10.0.0.2"}, {"vozedevo.storage.port", "7000"}},
       false, "", "10.0.0.1:7000,10.0.0.2:7000", 30000},
      {"storage port 0: no storage service here", {{"vozedevo.storage.port", "0"}}, false, "", nullptr, 30000},
      {"every key",
       {{"vozedevo.data.cache.local.enable", "true"},
        {"vozedevo.namespace.rpc.address", "ns1:8000,ns2:8000"},
        {"vozedevo.storage.host", "cache-host"},
        {"vozedevo.storage.port", "6200"},
        {"vozedevo.rpc.timeout", "1234"}},
       true, "ns1:8000,ns2:8000", "cache-host:6200", 1234},
  };
  for (const auto& c : cases) {
    auto config = std::make_shared<QvfsxStoreConfig>();
    for (const auto& [k, v] : c.settings) config->setString(k, v);
    QvfsxCacheConnectorOptions o(config);
    EXPECT_EQ(o.isLocalCacheEnabled(), c.local) << c.name;
    ASSERT_TRUE(o.getNsAddresses()) << c.name;
    EXPECT_EQ(*o.getNsAddresses(), c.ns) << c.name;
    // ASSERT comes before the dereference, because the address is null in the port 0 case and a
    // wrong null elsewhere would crash the test.
    if (c.storage) {
      ASSERT_TRUE(o.getStorageAddress()) << c.name;
      EXPECT_EQ(*o.getStorageAddress(), c.storage) << c.name;
    } else {
      EXPECT_FALSE(o.getStorageAddress()) << c.name;
    }
    EXPECT_EQ(o.getRpcTimeout(), c.timeout) << c.name;
    EXPECT_EQ(o.getClientOptions(), config) << c.name;
  }
  // Without settings the namespace address is null, whereas settings that lack the key give an
  // empty text. The time-out keeps its default of 30000 in both cases.
  QvfsxCacheConnectorOptions none(nullptr);
  EXPECT_FALSE(none.getNsAddresses());
  EXPECT_FALSE(none.getStorageAddress());
  EXPECT_EQ(none.getRpcTimeout(), 30000);
}

TEST_F(CacheCallsTest, FactoriesMakeANewEngineOrNone) {
  auto local = config({{"vozedevo.data.cache.local.enable", "true"}});
  // The local factory gives nothing even with the local cache enabled in the settings, so callers
  // must handle null.
  EXPECT_FALSE(QvfsxCacheEngineFactory::createLocalCacheConnector(local));
  qvo::testing::LogCapture log;
  auto a = QvfsxCacheEngineFactory::createDistCacheConnector(local);
  // Null settings still give an engine; only the local factory answers with null.
  auto b = QvfsxCacheEngineFactory::createDistCacheConnector(nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(occurrencesOf(log.text(), "Creating dist cache engine"), 2u);
  auto dist = std::dynamic_pointer_cast<QvfsxDistCacheEngine>(a);
  ASSERT_TRUE(dist);
  EXPECT_EQ(dist->getOptions()->getClientOptions(), local);
  EXPECT_TRUE(dist->getNssRpcClient() && dist->getStsRpcClient() && dist->getTransferClient());
  a->stop();
  b->stop();
}

// What the cache client's layering keeps as it was (ctest -L layers).
using LayersEngineStopTest = CacheCallsTest;

TEST_F(LayersEngineStopTest, InitMakesTheConnectorThenTheClientsAndStopDropsThemInThatOrderThenStopsItsParts) {
  qvo::testing::LogCapture log;
  std::atomic<bool> clientsAtConnectorDrop{false};
  std::atomic<bool> connectorDropped{false};
  // A plain pointer, because the hooks below end up inside the engine. A shared one would make the
  // engine own itself and the weak pointer at the end would never expire.
  QvfsxDistCacheEngine* raw = nullptr;
  // Runs a function when its last owner lets go, which turns the destruction of the connector into
  // something the test can observe.
  struct OnDrop {
    explicit OnDrop(std::function<void()> g) : f(std::move(g)) {}
    ~OnDrop() { f(); }
    std::function<void()> f;
  };
  Makers makers;
  {
    // The maker's capture becomes the only owner of this object once the block ends. The maker
    // lives in the connector, so dropping the connector runs the function, which records whether
    // the three clients still exist at that moment.
    auto drop = std::make_shared<OnDrop>([&] {
      connectorDropped = true;
      clientsAtConnectorDrop = raw->getNssRpcClient() && raw->getStsRpcClient() && raw->getTransferClient();
    });
    makers.reader = [drop](const auto&, const auto&) { return nullptr; };
  }
  // A part stops last: after the connectors and the clients.
  struct RecordingPart : QvfsxCacheEnginePart {
    explicit RecordingPart(std::function<void()> g) : f(std::move(g)) {}
    void stop() override { f(); }
    std::function<void()> f;
  };
  std::atomic<int> partsMade{0};
  std::atomic<int> partStops{0};
  std::atomic<bool> partStoppedLast{false};
  // Stands in for the maker of the peer-to-peer part: it hands the part out through the reference
  // and reports success with a default context. The count shows how often the engine asks for one.
  auto makePart = [&](const std::shared_ptr<QvfsxDistCacheEngine>&, std::shared_ptr<QvfsxCacheEnginePart>& part) {
    ++partsMade;
    part = std::make_shared<RecordingPart>([&] {
      ++partStops;
      // Evaluated while the part is stopping, so it is true only if the connector and the three
      // clients are gone by then.
      partStoppedLast = connectorDropped && !raw->getNssRpcClient() && !raw->getStsRpcClient() && !raw->getTransferClient();
    });
    return QvoHandleCtx();
  };
  // Moving the makers matters: a copy left in the test would keep the drop object alive and the
  // connector's end would go unnoticed.
  auto e = std::make_shared<QvfsxDistCacheEngine>(std::move(makers), nullptr, makePart);
  raw = e.get();
  std::weak_ptr<QvfsxDistCacheEngine> weak = e;
  EXPECT_EQ(e->init(std::make_shared<QvfsxCacheConnectorOptions>(config())), 0);
  ASSERT_TRUE(e->getBlockletConnector());
  ASSERT_TRUE(e->getNssRpcClient() && e->getStsRpcClient() && e->getTransferClient());
  EXPECT_FALSE(e->getP2PPart()) << "no part before it is asked for";
  const std::string text = log.text();
  // The order of creation is read from the log by the position of each address. A missing address
  // gives npos, the largest value, so the comparisons below fail in that case too.
  const auto ns = text.find(cluster.address(CacheService::kNamespace));
  const auto sts = text.find(cluster.address(CacheService::kStorage, 0));
  const auto done = text.find("Success init DistCacheConnector.");
  ASSERT_NE(done, std::string::npos) << text;
  EXPECT_LT(ns, sts) << "the namespace client is made before the storage client";
  EXPECT_LT(sts, done);
  EXPECT_TRUE(cluster.log().empty()) << "init sends nothing";

  // The part is made on the first request only. The second request succeeds as well but reuses the
  // part, so the maker has run once.
  ASSERT_TRUE(e->initP2PManager().isOk());
  EXPECT_TRUE(e->initP2PManager().isOk());
  EXPECT_EQ(partsMade, 1) << "a second part is made while the engine has one";

  e->start();
  e->stop();
  EXPECT_TRUE(connectorDropped);
  EXPECT_TRUE(clientsAtConnectorDrop) << "the connectors go before the clients";
  EXPECT_EQ(partStops, 1);
  EXPECT_TRUE(partStoppedLast) << "the peer-to-peer part stops after the connectors and the clients";
  EXPECT_FALSE(e->getP2PPart());
  EXPECT_FALSE(e->getBlockletConnector());
  EXPECT_FALSE(e->getNssRpcClient() || e->getStsRpcClient() || e->getTransferClient() || QvfsxP2PStart::managerOf(e));
  // The test gives up its own reference here. An expired weak pointer then shows that no client,
  // connector or part formed a cycle with the engine.
  e.reset();
  EXPECT_TRUE(weak.expired()) << "nothing the engine made holds it after stop";
  EXPECT_TRUE(log.contains("Deconstruct QvfsxDistCacheEngine"));
}

TEST_F(CacheCallsTest, AfterStopCallsFindNoClientAndSendNothing) {
  // The blocklet exists, so the failures below come from the missing clients and not from missing
  // data.
  cluster.putBlocklet({"inode-3", 0, "data", {{0, 1}}});
  const auto e = engine();
  const auto header = userHeader("alice");
  const auto slot = std::make_shared<QvfsxReadingSlot>(1, 1, 1, text("/c"), 1, 0, 4);
  e->stop();
  struct Case {
    const char* name;
    std::shared_ptr<QvfsxCacheCallBase> call;
    const char* message;
  };
  auto entries = std::make_shared<QvfsxCacheShortCircuitReadCall::RequestList>();
  const std::vector<Case> cases = {
      {"ask", std::make_shared<QvfsxCacheAskBlockletsCall>(e, text("inode-3"), 0, 1, header),
       "Failed to get CacheNssQvClient"},
      {"short circuit", std::make_shared<QvfsxCacheShortCircuitReadCall>(e, entries, true, header),
       "Failed to get CacheStsQvClient"},
      {"renew", std::make_shared<QvfsxCacheRenewReadLockCall>(e, text("inode-3-0"), slot, header),
       "Failed to get CacheStsQvClient"},
      {"release", std::make_shared<QvfsxCacheReleaseReadLockCall>(e, nullptr, header), "Failed to get CacheStsQvClient"},
  };
  // The calls are not waited for: without a client, execute itself finishes them with 13008 and a
  // message that names the missing client.
  for (const auto& c : cases) {
    c.call->execute();
    EXPECT_EQ(c.call->getErrCode(), 13008) << c.name;
    EXPECT_EQ(*c.call->getErrMsg(), c.message) << c.name;
  }
  // Each entry point reports the stopped state in its own way: null for the fetcher, -1 for the
  // cache request and a status with 13008 for the file id.
  EXPECT_FALSE(e->createBlockletLocationFetcher(opaque<QvfsxReadCacheContext>()));
  EXPECT_EQ(e->cache(nullptr, header, true, false, 1, false), -1);
  EXPECT_EQ(e->getFileId(inodeOfSize(1), header)->getErrCode(), 13008);
  EXPECT_TRUE(cluster.log().empty());

  // A node's storage client is still made on request, and works.
  auto sts = e->getStsRpcClient(text(cluster.address(CacheService::kStorage, 1)));
  ASSERT_TRUE(sts);
  auto release = std::make_shared<QvfsxCacheReleaseReadLockCall>(e, nullptr, header);
  // execute would look for the engine's own storage client, which is gone. Handing the call to a
  // client made for one address avoids that lookup, so the same kind of call succeeds.
  sts->doCall(release);
  EXPECT_TRUE(release->isSuccess()) << release->getErrCode();
}

TEST_F(CacheCallsTest, WithoutAStorageAddressLocalCallsFail) {
  // Port 0 leaves the options without a storage address, so init makes no local storage client and
  // local calls end with 13008 before anything is sent.
  const auto e = engine({{"vozedevo.storage.port", "0"}});
  EXPECT_FALSE(e->getStsRpcClient());
  auto call = std::make_shared<QvfsxCacheReleaseReadLockCall>(e, nullptr, userHeader("alice"));
  call->execute();
  EXPECT_EQ(call->getErrCode(), 13008);
  EXPECT_EQ(*call->getErrMsg(), "Failed to get CacheStsQvClient");
  EXPECT_TRUE(cluster.log().empty());
}

TEST(CacheCallsNodes, TheListBehindItsTimedLock) {
  // The test keeps the lock it gives to the engine, so it can hold the write side itself and make
  // the engine's attempts run out of time.
  auto lock = std::make_shared<QvcomTimedSharedLock>(50, 0);
  auto e = std::make_shared<QvfsxDistCacheEngine>(Makers{}, lock);
  {
    qvo::testing::LogCapture log;
    // Null has two meanings for the caller: no list yet, or no lock in time. Only the second
    // writes a message, hence the check that the log has none.
    EXPECT_FALSE(e->getNodes());
    EXPECT_FALSE(log.contains("Failed to get lock")) << log.text();
  }
  auto nodes = std::make_shared<QvfsxCacheEngine::NodeList>(1, text("10.0.0.1:8101"));
  e->updateNodes(nodes);
  EXPECT_EQ(e->getNodes(), nodes) << "the list itself, not a copy";

  // Two promises fix the order: held tells the test that the other thread owns the lock, and
  // release lets that thread give it back. Without the first, getNodes could run before the lock
  // is taken.
  std::promise<void> held, release;
  std::thread writer([&] {
    ASSERT_TRUE(lock->getWriteLock());
    held.set_value();
    release.get_future().wait();
    lock->releaseWriteLock();
  });
  held.get_future().wait();
  qvo::testing::LogCapture log;
  EXPECT_FALSE(e->getNodes());
  EXPECT_TRUE(log.contains("Failed to get lock for access nodes info, perhaps dead lock")) << log.text();
  // This update cannot get the lock and is dropped, not queued. The check after the join still
  // finds the earlier list.
  e->updateNodes(std::make_shared<QvfsxCacheEngine::NodeList>());
  EXPECT_TRUE(log.contains("Failed to get lock for updating nodes, perhaps dead lock")) << log.text();
  release.set_value();
  writer.join();
  EXPECT_EQ(e->getNodes(), nodes) << "the old list stays";
  // Null is a valid update and clears the list, unlike the update that was dropped while the lock
  // was held.
  e->updateNodes(nullptr);
  EXPECT_FALSE(e->getNodes());
}

TEST_F(CacheCallsTest, PerAddressClientsAreMadeOnceAndOnlyKeptWhenUsable) {
  const auto e = engine();
  const std::string node1 = cluster.address(CacheService::kStorage, 1);
  // The table is keyed by the address text, so a second request with an equal text in another
  // string object finds the same client.
  auto first = e->getStsRpcClient(text(node1));
  EXPECT_EQ(e->getStsRpcClient(text(node1)), first);
  // localhost with the same port reaches the same node but is a different text, so it gets a
  // client of its own.
  const auto byName = e->getStsRpcClient(text("localhost:" + portOf(node1)));
  ASSERT_TRUE(byName->getRpcClient());
  EXPECT_NE(byName, first) << "address texts are not normalised";

  // Eight threads ask at once for an address that this test has not yet asked for by text. Each
  // writes to its own slot, and the vector is not resized, so the references stay valid. After the
  // joins the slots must hold one and the same client.
  std::vector<std::shared_ptr<QvfsxDistCacheStsRpcClient>> got(8);
  {
    std::vector<std::thread> threads;
    const auto fresh = text(cluster.address(CacheService::kStorage, 0));
    for (auto& g : got) threads.emplace_back([&e, &g, fresh] { g = e->getStsRpcClient(fresh); });
    for (auto& t : threads) t.join();
  }
  for (const auto& g : got) EXPECT_EQ(g, got[0]);

}

TEST_F(CacheCallsTest, ClientsTheRpcLayerRefusesAreNotKept) {
  // This transport refuses RDMA channels when they are made (at once, without its spaced init
  // attempts): every per-address client of such an engine has no RPC client.
  const auto e = engine({{"vozedevo.namespace.rpc.rdma.enable", "true"}, {"vozedevo.storage.rpc.rdma.enable", "true"}});
  qvo::testing::LogCapture log;
  const auto address = text(cluster.address(CacheService::kStorage, 1));
  // The result is a client object even though the RPC layer refused it; what is missing is the RPC
  // client inside. Callers cannot rely on a null check alone.
  auto a = e->getStsRpcClient(address);
  auto b = e->getStsRpcClient(address);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b) << "each request tries again";
  EXPECT_FALSE(a->getRpcClient());
  auto call = std::make_shared<QvfsxCacheReleaseReadLockCall>(e, nullptr, userHeader("alice"));
  // A client without an RPC client still finishes the call, with the same code and message as an
  // engine that has no client at all.
  a->doCall(call);
  EXPECT_EQ(call->getErrCode(), 13008);
  EXPECT_EQ(*call->getErrMsg(), "Failed to get CacheStsQvClient");
  const auto peer = text(cluster.address(CacheService::kPeer));
  auto p = e->getClientRpcClient(peer);
  EXPECT_NE(e->getClientRpcClient(peer), p);
  EXPECT_FALSE(p->getRpcClient());
  // Two requests for the storage node and two for the peer make four failures, one for each new
  // attempt.
  EXPECT_EQ(occurrencesOf(log.text(), "Failed to initialize client"), 4u) << log.text();
  EXPECT_TRUE(cluster.log().empty());
}

TEST_F(CacheCallsTest, ANodeServesAgainAfterARestart) {
  // The interval is a flag of the whole process, so the old value is kept here and put back at the
  // end for the tests that run later.
  const auto previous = qvrt::net::flags::health_check_interval_ms.load();
  qvrt::net::flags::health_check_interval_ms.store(50);
  const auto e = engine({{"vozedevo.rpc.timeout", "1000"}});
  const auto node1 = text(cluster.address(CacheService::kStorage, 1));
  // Looks the client up on every run, as real callers would, so the test also covers what the
  // table returns while the node is down.
  const auto release = [&] {
    auto call = std::make_shared<QvfsxCacheReleaseReadLockCall>(e, nullptr, userHeader("alice"));
    e->getStsRpcClient(node1)->doCall(call);
    return call->getErrCode();
  };
  const auto client = e->getStsRpcClient(node1);
  EXPECT_EQ(release(), 0);
  cluster.stopNode(CacheService::kStorage, 1);
  // The first call after the stop meets the dead connection; the second finds the node already
  // marked down. Both must fail.
  EXPECT_NE(release(), 0);
  EXPECT_NE(release(), 0) << "marked down";
  cluster.restartNode(CacheService::kStorage, 1);
  // The node counts as down until a health check reaches it, so the call is repeated until it
  // succeeds instead of being expected to work at once.
  EXPECT_TRUE(eventually([&] { return release() == 0; }));
  // Recovery happens inside the existing client: the table still returns the object made before
  // the stop.
  EXPECT_EQ(e->getStsRpcClient(node1), client);
  qvrt::net::flags::health_check_interval_ms.store(previous);
}

// Replaces the makers with recorders to show that the connector passes engine and context through
// unchanged and makes something new for each request.
TEST_F(CacheCallsTest, TheConnectorMakesANewObjectPerRequest) {
  std::vector<std::string> calls;
  Makers makers;
  // The makers need the engine's address for comparison but are written before it exists. The
  // pointer is read only when a maker runs, after it has been set.
  QvfsxDistCacheEngine* raw = nullptr;
  makers.fetcher = [&](const auto& engine, const auto& context) -> std::shared_ptr<QvfsxBlockletLocationFetcher> {
    EXPECT_EQ(engine.get(), raw);
    calls.push_back("fetcher");
    (void)context;
    return std::make_shared<QvfsxDummyBlockletLocationFetcher>(inodeOfSize(20 << 20));
  };
  std::shared_ptr<QvfsxReadCacheContext> seenRead;
  std::shared_ptr<QvfsxWriteCacheContext> seenWrite;
  makers.reader = [&](const auto&, const auto& context) {
    seenRead = context;
    calls.push_back("reader");
    return nullptr;
  };
  makers.onReadWriter = [&](const auto&, const auto& context) {
    seenWrite = context;
    calls.push_back("on-read writer");
    return nullptr;
  };
  makers.onWriteWriter = [&](const auto&, const auto&) {
    calls.push_back("on-write writer");
    return nullptr;
  };
  std::string executorArgs;
  makers.syncCache = [&](const auto& engine, const auto& files, const auto& header, bool loadMemory, int32_t replica,
                         bool skipCached, bool shouldPin, const auto& updated) {
    // Writes the arguments into one text so that a single comparison checks both values and order;
    // the booleans print as 1 or 0.
    executorArgs = std::to_string(engine.get() == raw) + " " + std::to_string(files->size()) + " " +
                   *header->getUsername() + " " + std::to_string(loadMemory) + " " + std::to_string(replica) + " " +
                   std::to_string(skipCached) + " " + std::to_string(shouldPin) + " " + std::to_string(updated == nullptr);
    return 0;
  };
  auto e = std::make_shared<QvfsxDistCacheEngine>(std::move(makers));
  raw = e.get();
  e->init(std::make_shared<QvfsxCacheConnectorOptions>(config()));
  const auto read = opaque<QvfsxReadCacheContext>();
  const auto write = opaque<QvfsxWriteCacheContext>();
  auto f1 = e->createBlockletLocationFetcher(read);
  auto f2 = e->createBlockletLocationFetcher(read);
  ASSERT_TRUE(f1 && f2);
  EXPECT_NE(f1, f2) << "two fetchers of one context";
  // Even for the same blocklet the two fetchers must not share a location record.
  EXPECT_NE(f1->getBlockletLocation(0, false), f2->getBlockletLocation(0, false));
  e->createBlockletCacheReader(read);
  e->createOnReadCacheWriter(write);
  e->createOnWriteCacheWriter(write);
  // One entry per request, in the order of the requests: the two fetchers were made separately,
  // and nothing was made ahead of time.
  EXPECT_EQ(calls, (std::vector<std::string>{"fetcher", "fetcher", "reader", "on-read writer", "on-write writer"}));
  EXPECT_EQ(seenRead, read);
  EXPECT_EQ(seenWrite, write);

  auto files = std::make_shared<QvfsxCacheEngine::FileList>(2);
  // cache takes skipCached before replica, while the executor takes them the other way round. Here
  // false and 2 must arrive as 2 and 0; swapping them would still compile, because bool and int
  // convert silently.
  EXPECT_EQ(e->cache(files, userHeader("alice"), true, false, 2, true), 0);
  EXPECT_EQ(executorArgs, "1 2 alice 1 2 0 1 1") << "in the executor's order: loadMemory, replica, skipCached, shouldPin";
  // The makers live in the connector, which stop drops, so the same context now gives null instead
  // of a third fetcher.
  e->stop();
  EXPECT_FALSE(e->createBlockletLocationFetcher(read));
}

TEST_F(CacheCallsTest, TheDefaultMakersMakeTheFetcherTheReaderAndBothCacheWritersAndRunTheSyncCache) {
  const auto e = engine();
  // The makers are not replaced here, so the casts show which concrete classes the engine uses by
  // default.
  EXPECT_TRUE(std::dynamic_pointer_cast<QvfsxDistBlockletCacheReader>(
      std::shared_ptr<QvfsxBlockletCacheReader>(e->createBlockletCacheReader(readContext(fileOf("inode-1", 1))))));
  EXPECT_TRUE(std::dynamic_pointer_cast<QvfsxDistBlockletLocationFetcher>(
      e->createBlockletLocationFetcher(readContext(fileOf("inode-1", 1)))));
  EXPECT_TRUE(std::dynamic_pointer_cast<QvfsxDistOnReadCacheWriter>(
      std::shared_ptr<QvfsxOnReadCacheWriter>(e->createOnReadCacheWriter(writeContext(fileOf("inode-1", 1))))));
  EXPECT_TRUE(std::dynamic_pointer_cast<QvfsxDistOnWriteCacheWriter>(
      std::shared_ptr<QvfsxOnWriteCacheWriter>(e->createOnWriteCacheWriter(writeContext(fileOf("inode-1", 1))))));
  // The default makers run the sync blocklet cache: without nodes it gives up after its waits.
  auto timing = std::make_shared<QvfsxCacheExecutorTiming>();
  int waits = 0;
  // Waiting is replaced by counting, so the test sees all ten waits without spending the time.
  timing->sleep = [&waits](int64_t) { ++waits; };
  e->setExecutorTiming(timing);
  qvo::testing::LogCapture log;
  // The engine has no nodes, so the ring stays empty through each wait and the request ends with
  // -1, even though the file list is empty and there is nothing to cache.
  EXPECT_EQ(e->cache(std::make_shared<QvfsxCacheEngine::FileList>(), userHeader("alice"), true, false, 2, true), -1)
      << "a cache that cannot run is a failure";
  EXPECT_TRUE(log.contains("node ring is empty, failed!")) << log.text();
  EXPECT_EQ(waits, 10);
  // A null request gives a status object with an error code rather than null, so the caller can
  // read the code without checking first.
  const auto status = e->atomicCache(nullptr);
  EXPECT_EQ(status->getErrCode(), 14120) << "no request, no user to run it for";
  EXPECT_EQ(e->sliceletRead(inodeOfSize(1), 0, 1, nullptr), -1);
}

TEST(CacheCallsLocations, RecordsAndTheBackendOnlyFetcher) {
  // A new record has neither locations nor a reading slot and counts as not cached; marking it
  // remote is enough to change that.
  QvfsxBlockletLocationInfo record;
  EXPECT_FALSE(record.hasCache());
  EXPECT_FALSE(record.getLocations());
  EXPECT_FALSE(record.getReadingSlot());
  record.setIsRemote(true);
  EXPECT_TRUE(record.hasCache());

  // Taken from the global configuration so that the cases hold for any blocklet size. It is
  // converted to a signed type because the file sizes are signed and one case is negative.
  const int64_t blocklet = static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
  struct Case {
    const char* name;
    int64_t size;
    int64_t first;
    std::size_t records;
  };
  // The number of records is the size in blocklets, rounded up, less the first index and not below
  // 0. 2.5 blocklets make 3, so starting at 1 leaves 2, and starting at 3 or 7 leaves none.
  const std::vector<Case> cases = {
      {"0 bytes", 0, 0, 0},
      {"a negative size counts as 0", -5, 0, 0},
      {"one byte over a blocklet", blocklet + 1, 0, 2},
      {"2.5 blocklets from 1", blocklet * 5 / 2, 1, 2},
      {"2.5 blocklets from 3", blocklet * 5 / 2, 3, 0},
      {"2.5 blocklets from 7", blocklet * 5 / 2, 7, 0},
  };
  for (const auto& c : cases) {
    QvfsxDummyBlockletLocationFetcher f(inodeOfSize(c.size));
    // Both values of the flag must give the same list, since this fetcher has only backend
    // locations to offer.
    for (bool backendOnly : {false, true}) {
      const auto list = f.getPreReadBlockletLocations(c.first, backendOnly);
      ASSERT_TRUE(list) << c.name;
      EXPECT_EQ(list->size(), c.records) << c.name;
      for (const auto& r : *list) EXPECT_FALSE(r->hasCache()) << c.name;
    }
    // A single location is given even for a file of 0 bytes, where the pre-read list is empty.
    const auto one = f.getBlockletLocation(0, false);
    ASSERT_TRUE(one) << c.name;
    EXPECT_FALSE(one->hasCache()) << c.name;
    EXPECT_NE(one, f.getBlockletLocation(0, false)) << c.name << ": new records every time";
    // Releasing twice must do no harm, so callers need not track whether they have done it.
    f.release();
    f.release();
  }
}

}  // namespace
}  // namespace cachecalls_test
