// The peer client and the cache engine's namespace and storage clients against the fake cache
// cluster: starting and stopping, attempts per client kind, cache calls' envelopes and outcomes,
// RDMA switches per kind, and the replay rule under the fake's delay fault.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/qvfsx_cache_call_base.h"
#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_p2p_rpc_client.h"
#include "client/qvfsx_client_sts_rpc_client.h"
#include "client/qvfsx_dist_cache_ns_rpc_client.h"
#include "client/qvfsx_dist_cache_sts_rpc_client.h"
#include "client/qvfsx_store_config.h"
#include "core/qvfsx_rpc_base_client.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "fbproto/qvfsx_p2p_proto.h"
#include "testing/fake_cache_cluster.h"
#include "testing/log_capture.h"

namespace {

using qvtest::CacheFault;
using qvtest::CacheReply;
using qvtest::CacheService;
using qvtest::FakeCacheCluster;
using Bytes = std::shared_ptr<std::string>;

Bytes str(const std::string& s) { return std::make_shared<std::string>(s); }

// Carries a bare method id and raw request bytes, so a test can send arbitrary bytes and read the
// response back unparsed.
class TestCacheCall : public QvfsxCacheCallBase {
 public:
  TestCacheCall(int32_t methodId, Bytes request) : QvfsxCacheCallBase(nullptr) {
    setMethodId(methodId);
    setRequest(std::move(request));
  }
};

// Every setting goes in as a string, numbers and switches included, so a test writes "300" or
// "true" exactly as a configuration would hold it.
std::shared_ptr<QvfsxStoreConfig> clientsConfig(const std::map<std::string, std::string>& settings) {
  auto c = std::make_shared<QvfsxStoreConfig>();
  for (const auto& [k, v] : settings) c->setString(k, v);
  return c;
}

// Filters on the method id alone, whatever the service, and keeps the order of the log. Each
// attempt that reaches the cluster is an entry of its own, so the size of the result counts
// retries too.
std::vector<qvtest::CacheLogEntry> entriesOf(const FakeCacheCluster& cluster, int methodId) {
  std::vector<qvtest::CacheLogEntry> out;
  for (const auto& e : cluster.log()) {
    if (e.method_id == methodId) out.push_back(e);
  }
  return out;
}

class ClusterClientsTest : public ::testing::Test {
 protected:
  ClusterClientsTest() : _cluster(options()) {}
  // Static because the constructor calls it to build _cluster, before any member exists.
  static FakeCacheCluster::Options options() {
    FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    return o;
  }
  void SetUp() override {
    // Retry pauses are recorded instead of slept. The hook belongs to the client class rather than
    // to one client, so it also covers clients a test makes later. The lock allows for a pause
    // requested on a thread other than the test's.
    QvfsxRpcBaseClient::setSleeper([this](int64_t ms) {
      std::lock_guard<std::mutex> lock(_m);
      _pauses.push_back(ms);
    });
    for (auto [service, id] : {std::pair{CacheService::kNamespace, 3019}, std::pair{CacheService::kStorage, 2014},
                               std::pair{CacheService::kStorage, 2016}}) {
      // The handler echoes the method id and the request: 3019 with "open" is answered
      // "reply-3019:open", so one comparison proves both the routing and the bytes carried. The id
      // is captured by an initialiser because a plain capture of a structured binding is not
      // allowed before C++20.
      _cluster.handle(service, id, [id = id](const qvtest::CacheCall& c) {
        CacheReply r;
        r.attachment = "reply-" + std::to_string(id) + ":" + c.attachment;
        return r;
      });
    }
  }
  // The installed sleeper holds this fixture's pointer, so it must go before the fixture is
  // destroyed.
  void TearDown() override { QvfsxRpcBaseClient::setSleeper(nullptr); }

  // emplace leaves an existing key alone, so an address, host or port a test passes in wins over
  // the fake cluster's.
  std::shared_ptr<QvfsxCacheConnectorOptions> engineOptions(std::map<std::string, std::string> settings = {}) {
    settings.emplace("vozedevo.namespace.rpc.address", _cluster.address(CacheService::kNamespace));
    const std::string sts = _cluster.address(CacheService::kStorage);
    settings.emplace("vozedevo.storage.host", sts.substr(0, sts.rfind(':')));
    settings.emplace("vozedevo.storage.port", sts.substr(sts.rfind(':') + 1));
    return std::make_shared<QvfsxCacheConnectorOptions>(clientsConfig(settings));
  }
  std::vector<int64_t> pauses() {
    std::lock_guard<std::mutex> lock(_m);
    return _pauses;
  }

  FakeCacheCluster _cluster;
  std::mutex _m;
  std::vector<int64_t> _pauses;
};

// A download request of a blocklet the fake peer holds.
Bytes heldBlockletRequest(qvtest::FakeCacheCluster& cluster) {
  cluster.putPeerBlocklet(0, "/peer/file", 0, "held");
  auto object = std::make_shared<QvfsxP2PObjectContextProto>();
  object->setPath(str("/peer/file"));
  QvfsxClientP2PDownloadRequestProto request;
  // The object context travels inside the request as its own encoded bytes, so its path has to be
  // set before this line.
  request.setObjectData(object->encode());
  return request.encode();
}

TEST_F(ClusterClientsTest, PeerClientStartStopAndAttempts) {
  const auto peer = str(_cluster.address(CacheService::kPeer));
  const auto ask = heldBlockletRequest(_cluster);
  // A retry count of n means n + 1 attempts; 0 checks that the first attempt is still made.
  for (int retries : {5, 0, 2}) {
    _cluster.clearLog();
    QvfsxClientP2PRpcClient client(clientsConfig({{"vozedevo.filestore.retry.count", std::to_string(retries)}}), peer);
    // Before start the client completes the call itself with 13008, and nothing reaches the peer.
    auto before = std::make_shared<TestCacheCall>(1001, ask);
    client.doCall(before);
    EXPECT_EQ(before->getErrCode(), 13008);
    EXPECT_EQ(*before->getErrMsg(), "Failed to get ClientQvClient");
    EXPECT_TRUE(_cluster.log().empty());

    client.start();
    // One drop per attempt, no more: with 2 retries, attempts 1, 2 and 3 use up the three drops. A
    // drop left over would hit the first attempt of the call expected to succeed below, which with
    // 0 retries would fail it.
    _cluster.addFault(CacheService::kPeer, 1001, CacheFault::drop(), retries + 1);
    auto failing = std::make_shared<TestCacheCall>(1001, ask);
    client.doCall(failing);
    EXPECT_FALSE(failing->isSuccess()) << retries;
    const auto arrivals = entriesOf(_cluster, 1001);
    ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(retries + 1)) << retries;
    EXPECT_EQ(arrivals.back().attempt, retries + 1);
    // The recorded pauses are not cleared between rounds, so this also covers the calls of earlier
    // rounds.
    EXPECT_TRUE(pauses().empty()) << "peer attempts follow each other without a pause";

    auto ok = std::make_shared<TestCacheCall>(1001, ask);
    ok->setCallId(4242);
    client.doCall(ok);
    EXPECT_TRUE(ok->isSuccess()) << ok->getErrCode();
    EXPECT_EQ(entriesOf(_cluster, 1001).back().call_id, 4242u);
    EXPECT_EQ(entriesOf(_cluster, 1001).back().service_name, "tarvofsxrpc.ClientService");

    client.stop();
    auto stopped = std::make_shared<TestCacheCall>(1001, ask);
    // The log already holds this round's arrivals, so the check after the stop compares sizes
    // instead of expecting an empty log.
    const auto sent = _cluster.log().size();
    client.doCall(stopped);
    EXPECT_EQ(stopped->getErrCode(), 13008);
    EXPECT_EQ(_cluster.log().size(), sent);
    // A stop is not final: the same client object serves calls again after another start.
    client.start();
    auto again = std::make_shared<TestCacheCall>(1001, ask);
    client.doCall(again);
    EXPECT_TRUE(again->isSuccess());
  }
}

TEST_F(ClusterClientsTest, EngineClientsCarryCacheCalls) {
  auto options = engineOptions();
  // Unlike the peer client, the engine's clients take calls straight after construction, with no
  // start.
  QvfsxDistCacheNsRpcClient ns(options->getNsAddresses(), options);
  QvfsxDistCacheStsRpcClient sts(options->getStorageAddress(), options);

  // This call is never handed to a client, so nothing can finish it. Note the sense of the result:
  // waitFinish returns true when the wait timed out.
  auto pending = std::make_shared<TestCacheCall>(3019, str("open"));
  EXPECT_TRUE(pending->waitFinish(0)) << "an unfinished call's zero wait times out";

  auto open = std::make_shared<TestCacheCall>(3019, str("open"));
  ns.doCall(open);
  open->waitFinish();  // signalled already: returns at once
  EXPECT_TRUE(open->isSuccess());
  EXPECT_EQ(*open->getResponse(), "reply-3019:open");
  EXPECT_FALSE(open->getErrMsg());

  auto dyn = std::make_shared<TestCacheCall>(2014, str("cache"));
  dyn->setCallId(99);
  sts.doCall(dyn);
  EXPECT_EQ(*dyn->getResponse(), "reply-2014:cache");

  const auto log = _cluster.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].service_name, "tarvofsxrpc.NamespaceService");
  EXPECT_EQ(log[0].method_id, 3019);
  EXPECT_EQ(log[0].call_id, 0u) << "a cache call carries call id 0 unless set";
  // Four bytes is the length of "open": the request is sent as the attachment with nothing wrapped
  // around it.
  EXPECT_EQ(log[0].attachment_size, 4u);
  EXPECT_EQ(log[1].service_name, "tarvofsxrpc.StorageService");
  EXPECT_EQ(log[1].call_id, 99u);

  // The service's own code reaches the call unchanged, while its text is only looked for within
  // the message.
  _cluster.addFault(CacheService::kStorage, 2014, CacheFault::rpcError(5123, "no room"));
  auto failed = std::make_shared<TestCacheCall>(2014, str("cache"));
  sts.doCall(failed);
  EXPECT_FALSE(failed->isSuccess());
  EXPECT_EQ(failed->getErrCode(), 5123);
  EXPECT_NE(failed->getErrMsg()->find("no room"), std::string::npos) << *failed->getErrMsg();
  EXPECT_FALSE(failed->getResponse());

  ns.stop();
  auto afterStop = std::make_shared<TestCacheCall>(3019, str("open"));
  ns.doCall(afterStop);
  EXPECT_EQ(afterStop->getErrCode(), 13008);
  EXPECT_EQ(*afterStop->getErrMsg(), "Failed to get CacheNssQvClient");
  // The three entries are the open, the answered 2014 and the 2014 that got the error, which also
  // shows that a call answered with an error was not sent again.
  EXPECT_EQ(_cluster.log().size(), 3u) << "nothing sent after stop";
}

TEST_F(ClusterClientsTest, RdmaSwitchesPerClientKindAreRefusedAtInit) {
  struct Case {
    bool nsRdma;
    bool stsRdma;
  };
  // Only one switch is on in each case, so a client that followed the wrong one would fail its
  // check.
  for (const auto& c : std::vector<Case>{{true, false}, {false, true}}) {
    auto options = engineOptions({{"vozedevo.namespace.rpc.rdma.enable", c.nsRdma ? "true" : "false"},
                                  {"vozedevo.storage.rpc.rdma.enable", c.stsRdma ? "true" : "false"}});
    const auto config = options->getClientOptions();
    // The capture has to exist before the clients, because the failure is logged while they are
    // being set up.
    qvo::testing::LogCapture log;
    QvfsxDistCacheNsRpcClient engineNs(options->getNsAddresses(), options);
    QvfsxDistCacheStsRpcClient engineSts(options->getStorageAddress(), options);
    QvfsxClientStsRpcClient connectorSts(config, options->getStorageAddress());
    QvfsxClientP2PRpcClient peer(config, str(_cluster.address(CacheService::kPeer)));
    // The peer client serves nothing until started, so its rpc client is looked at only after
    // this.
    peer.start();
    QvfsxStreamRpcClient transfer(options);
    // The engine's clients follow the namespace switch, the others the storage switch.
    EXPECT_EQ(engineNs.getRpcClient() == nullptr, c.nsRdma);
    // With the namespace switch on and the storage switch off, this storage client still has no
    // rpc client, while the connector's storage client has one.
    EXPECT_EQ(engineSts.getRpcClient() == nullptr, c.nsRdma);
    EXPECT_EQ(connectorSts.getRpcClient() == nullptr, c.stsRdma);
    EXPECT_EQ(peer.getRpcClient() == nullptr, c.stsRdma);
    EXPECT_EQ(transfer.initClient(str(_cluster.address(CacheService::kTransfer))) == nullptr, c.stsRdma);
    EXPECT_TRUE(log.contains("Failed to initialize client"));

    auto call = std::make_shared<TestCacheCall>(2014, str("x"));
    engineSts.doCall(call);
    if (c.nsRdma) {
      EXPECT_EQ(call->getErrCode(), 13008);
      EXPECT_EQ(*call->getErrMsg(), "Failed to get CacheStsQvClient");
    } else {
      EXPECT_TRUE(call->isSuccess());
    }
  }
}

TEST_F(ClusterClientsTest, EngineStorageClientReplaysOnlyIdempotentCallsAfterATimeout) {
  // The 300 ms timeout is shorter than the 700 ms delay injected below, so a delayed attempt times
  // out before its reply comes.
  auto options = engineOptions({{"vozedevo.rpc.timeout", "300"}});
  QvfsxDistCacheStsRpcClient sts(options->getStorageAddress(), options);
  struct Case {
    int methodId;
    std::size_t arrivals;
  };
  // 2016 is sent again after each timeout and arrives four times. 2014 arrives once, since a call
  // that timed out may already have been carried out and repeating it could apply it twice.
  for (const auto& c : std::vector<Case>{{2016, 4u}, {2014, 1u}}) {
    _cluster.clearLog();
    // Four delays cover all four arrivals of 2016; with fewer, a later attempt would be answered
    // in time and the call would succeed.
    _cluster.addFault(CacheService::kStorage, c.methodId, CacheFault::delayed(std::chrono::milliseconds(700)), 4);
    auto call = std::make_shared<TestCacheCall>(c.methodId, str("q"));
    sts.doCall(call);
    EXPECT_FALSE(call->isSuccess()) << c.methodId;
    EXPECT_EQ(entriesOf(_cluster, c.methodId).size(), c.arrivals) << c.methodId;
    // The 2014 call meets only one of its four delays, so the other three are dropped here rather
    // than left for a case added after it.
    _cluster.clearFaults();
  }
}

}  // namespace
