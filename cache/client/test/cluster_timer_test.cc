// The connect and heartbeat timer of a namespace connector against the fake cache cluster, at a
// 20 ms interval: which calls each tick sends, what the replies change, the client's identity,
// the metrics baseline, and stopping while the cluster hangs.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/qvfsx_client_metrics_system.h"
#include "client/qvfsx_client_mount_points_manager.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_client_timer_service.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_client.h"
#include "core/qvfsx_rpc_base_client.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbs/cache_reply_wire_generated.h"
#include "p2p/qvfsx_p2p_start.h"
#include "testing/fake_cache_cluster.h"
#include "testing/log_capture.h"

namespace {

using qvtest::CacheFault;
using qvtest::CacheService;
using qvtest::FakeCacheCluster;

// Polls the condition every 2 ms until it holds or the limit has passed, and returns whether it
// held. The condition is tested before the clock, so it runs at least once even with a zero limit.
// It runs on the calling thread, while the timer thread may be changing what it reads.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Counts matches by restarting the search one character after the last hit, so overlapping matches
// count too: "aa" occurs twice in "aaa". The part must not be empty, or every position would count
// as a match.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// Copies the node list into plain strings so that it compares by content rather than by pointer. A
// null list gives an empty vector, but a null entry inside the list is not allowed for.
std::vector<std::string> texts(const std::shared_ptr<QvfsxClientTimerService::NodeList>& nodes) {
  std::vector<std::string> out;
  if (nodes) {
    for (const auto& n : *nodes) out.push_back(*n);
  }
  return out;
}

// Holds the calls that reach it until opened; opens when its last holder lets it go.
class TimerCallGate {
 public:
  ~TimerCallGate() { open(); }
  void open() {
    // A promise can be set only once and throws on a second try. The destructor opens the gate
    // again after a test has already opened it, so the call_once is what keeps that second open
    // harmless.
    std::call_once(_once, [this] { _opened.set_value(); });
  }
  void pass() const { _passed.wait(); }

 private:
  std::promise<void> _opened;
  // Built from _opened, so it must stay declared after it. A shared future can be waited on
  // repeatedly, and once the gate is open each later pass() returns at once.
  std::shared_future<void> _passed = _opened.get_future().share();
  std::once_flag _once;
};

// A fault that holds the reply at the gate (the handler has run) and then sends it unchanged.
CacheFault heldReply(const std::shared_ptr<TimerCallGate>& gate) {
  CacheFault f;
  f.kind = CacheFault::Kind::kRewriteReply;
  // The gate is captured by value, so the fault shares ownership of it and the gate outlives the
  // test's own pointer for as long as the fault is stored.
  f.rewrite = [gate](const std::string& reply) {
    gate->pass();
    return reply;
  };
  f.name = "reply held";
  return f;
}

class ClusterTimerTest : public ::testing::Test {
 protected:
  ClusterTimerTest() : _cluster(clusterOptions()) {}
  // Static because the constructor calls it in its initializer list, before the cluster member
  // exists.
  static FakeCacheCluster::Options clusterOptions() {
    FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    o.first_client_id = 701;
    return o;
  }
  void SetUp() override {
    // Replaces the sleep of the RPC client with one that returns at once, so the pauses between
    // connect attempts add no time to a test. The hook is static and therefore shared by the whole
    // process.
    QvfsxRpcBaseClient::setSleeper([](int64_t) {});
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body early with its connector still running, so every
    // connector is stopped here, including those already stopped. This comes before the sleeper is
    // reset, so that no timer thread is still making calls when the hook changes.
    for (auto& c : _connectors) c->stop();
    QvfsxRpcBaseClient::setSleeper(nullptr);
  }

  // Builds a connector aimed at the fake cluster but does not start it. emplace leaves a key that
  // is already there alone, so what the caller passes wins over these defaults: an interval of "0"
  // from a test stays "0" and does not become "20".
  std::shared_ptr<QvfsxClientNsConnector> connector(std::map<std::string, std::string> settings = {}) {
    auto c = std::make_shared<QvfsxStoreConfig>();
    settings.emplace("vozedevo.namespace.rpc.address", _cluster.address(CacheService::kNamespace));
    const std::string sts = _cluster.address(CacheService::kStorage);
    settings.emplace("vozedevo.storage.host", sts.substr(0, sts.rfind(':')));
    settings.emplace("vozedevo.storage.port", sts.substr(sts.rfind(':') + 1));
    settings.emplace("vozedevo.namespace.heartbeat.interval", "20");
    settings.emplace("vozedevo.rpc.timeout", "2000");
    for (const auto& [k, v] : settings) c->setString(k, v);
    auto conn = std::make_shared<QvfsxClientNsConnector>(c, QvfsxP2PStart::engineMaker());
    // Kept so that TearDown can stop it even when the test never gets that far.
    _connectors.push_back(conn);
    return conn;
  }
  // Method ids of the logged calls in log order, with both services mixed. In these tests 1003 is
  // the namespace connect, 1004 the namespace heartbeat, 1001 the storage connect and 1002 the
  // storage heartbeat.
  std::vector<int> methods() const {
    std::vector<int> ids;
    for (const auto& e : _cluster.log()) ids.push_back(e.method_id);
    return ids;
  }

  // Declared before the connectors so that it is destroyed after them: members go in reverse
  // order, and a connector must not outlive the cluster it talks to.
  FakeCacheCluster _cluster;
  std::vector<std::shared_ptr<QvfsxClientNsConnector>> _connectors;
};

TEST_F(ClusterTimerTest, MethodSequencesPerTick) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::function<void()> faults;
    int64_t ticks;  // run at least this many ticks
    // Expected ids from the ticks run: the sequence, given the number of ticks.
    std::function<std::vector<int>(int64_t)> expected;
  };
  // The head is taken by value, so each call extends its own copy. A count of zero returns the
  // head unchanged.
  const auto repeat = [](std::vector<int> head, int id, int64_t n) {
    for (int64_t i = 0; i < n; ++i) head.push_back(id);
    return head;
  };
  // Heartbeats fall on every third tick, hence t / 3: nine ticks give one 1003 and three 1004. In
  // the failing case the head already holds the heartbeat of tick 3 (1002, refused, then 1004 to
  // the namespace) and the new storage connect, so one repeat less is expected: seven ticks give 7
  // / 3 - 1 = 1 further 1002.
  const std::vector<Case> cases = {
      {"namespace up from start: heartbeats on ticks 3, 6, 9", {}, [] {}, 9,
       [&](int64_t t) { return repeat({1003}, 1004, t / 3); }},
      {"storage connect on: heartbeats go to the storage service", {{"vozedevo.storage.connect.enable", "true"}},
       [] {}, 6, [&](int64_t t) { return repeat({1003, 1001}, 1002, t / 3); }},
      {"failing storage heartbeat", {{"vozedevo.storage.connect.enable", "true"}},
       [&] { _cluster.addFault(CacheService::kStorage, 1002, CacheFault::rpcError(5300, "restarting")); }, 7,
       [&](int64_t t) { return repeat({1003, 1001, 1002, 1004, 1001}, 1002, t / 3 - 1); }},
  };
  // The cases share one cluster, so the log and the faults left by the case before are dropped
  // first. The new faults go in before start(), so that the first heartbeat already meets them.
  for (const auto& c : cases) {
    _cluster.clearLog();
    _cluster.clearFaults();
    c.faults();
    auto conn = connector(c.settings);
    conn->start();
    // Fetched before stop(), because the connector gives no timer service afterwards, while the
    // tick count is still needed.
    auto timer = conn->getTimerService();
    ASSERT_TRUE(waitUntil([&] { return timer->getTickCount() >= c.ticks; })) << c.name;
    conn->stop();
    // Every tick but the last ran whole; stop may have cut the last one short.
    const int64_t ran = timer->getTickCount();
    const std::vector<int> got = methods();
    const std::vector<int> whole = c.expected(ran - 1);
    const std::vector<int> all = c.expected(ran);
    // The calls must extend the sequence of the whole ticks and be a prefix of the sequence of all
    // ticks. With 9 ticks run, that is 1003 followed by two or three 1004. The size checks come
    // first because std::equal with three iterators would otherwise read past the end of the
    // shorter vector.
    EXPECT_TRUE(got.size() >= whole.size() && std::equal(whole.begin(), whole.end(), got.begin()) &&
                got.size() <= all.size() && std::equal(got.begin(), got.end(), all.begin()))
        << c.name << " after " << ran << " ticks: " << ::testing::PrintToString(got) << " is not between "
        << ::testing::PrintToString(whole) << " and " << ::testing::PrintToString(all);
  }
}

TEST_F(ClusterTimerTest, UnreachableNamespaceRetriesThenWaitsTheReconnectInterval) {
  // Every connect is refused; from the fourth on (the first tick's) they wait at the gate, so the
  // log can be read before the first tick adds to it.
  auto gate = std::make_shared<TimerCallGate>();
  // Shared with the handler by pointer, and atomic because the handler runs on the cluster's side
  // while the test goes on.
  auto connects = std::make_shared<std::atomic<int>>(0);
  _cluster.handle(CacheService::kNamespace, 1003, [gate, connects](const qvtest::CacheCall&) {
    if (++*connects > 3) gate->pass();
    return qvtest::CacheReply{5301, "no leader"};
  });
  // Must exist before the connector starts, since the line counted below is written during the
  // first connect.
  qvo::testing::LogCapture log;
  auto conn = connector();
  conn->start();
  // start() returns after its own three refused attempts, and the refusal does not make it throw.
  // The fourth connect is stuck at the gate, so exactly three are in the log.
  EXPECT_EQ(methods(), std::vector<int>(3, 1003)) << "three attempts on the starting thread";
  gate->open();
  auto timer = conn->getTimerService();
  // The wait is 0 until a tick has failed to connect. A value other than 0 therefore shows that
  // the first tick has used up its three attempts and that connects four to six are logged before
  // the stop.
  ASSERT_TRUE(waitUntil([&] { return timer->getNextWaitMs() != 0; }));
  conn->stop();
  EXPECT_EQ(methods(), std::vector<int>(6, 1003)) << "three more on the first tick, then nothing for 5000 ms";
  EXPECT_EQ(timer->getNextWaitMs(), 5000);
  // Six connects went out but the line is written once, so retries do not repeat the announcement.
  EXPECT_EQ(occurrences(log.text(), "Sending connect2Nss.."), 1u);
  EXPECT_FALSE(conn->isConnected());
  EXPECT_EQ(conn->getLastUpdateTime(), 0);
}

TEST_F(ClusterTimerTest, ClientIdentityAndStorageConnectAnnouncedOnce) {
  EXPECT_EQ(QvfsxClient().getClientId(), QvfsxClient::kUnassignedId);
  qvo::testing::LogCapture log;
  // The first storage connect is held back, so the namespace-only id can be seen.
  _cluster.addFault(CacheService::kStorage, 1001, CacheFault::delayed(std::chrono::milliseconds(800)));
  auto conn = connector({{"vozedevo.storage.connect.enable", "true"}});
  conn->start();
  auto client = conn->getClient();
  // The largest int32 value stands in as the id until a storage connect brings an assigned one.
  EXPECT_EQ(client->getClientId(), 2147483647) << "registered with the namespace service only";
  ASSERT_TRUE(waitUntil([&] { return conn->getTimerService()->isStsConnected(); }));
  ASSERT_FALSE(_cluster.connects().empty());
  // The id is read from the cluster's record of connects, not written out here, so the check
  // follows whatever the cluster handed out last.
  const int32_t assigned = _cluster.connects().back().assigned_client_id;
  EXPECT_EQ(client->getClientId(), assigned);
  EXPECT_EQ(*client->getStorageId(), _cluster.storageId(0));
  EXPECT_EQ(*client->getStorageTransferAddress(), _cluster.address(CacheService::kTransfer));
  EXPECT_EQ(client->getStsStartTime(), 1700000000000);

  // A failed storage heartbeat makes the next tick register again: announced once all the same.
  _cluster.addFault(CacheService::kStorage, 1002, CacheFault::rpcError(5300, "restarting"));
  // Counted so that the wait below needs a connect newer than this one; the connected flag alone
  // could still be true from the first registration.
  const auto before = _cluster.connects().size();
  ASSERT_TRUE(waitUntil([&] { return _cluster.connects().size() >= before + 1 && conn->getTimerService()->isStsConnected(); }));
  // The storage service must also see a heartbeat with the id the client holds now, which shows
  // that heartbeats after a second registration do not go on with the earlier id.
  ASSERT_TRUE(waitUntil([&] {
    const auto hb = _cluster.heartbeats();
    return !hb.empty() && hb.back().service == CacheService::kStorage && hb.back().client_id == client->getClientId();
  }));
  conn->stop();
  // The announcement is written for the first attempt only, while the line about the storage id is
  // written for each successful registration, so it appears at least twice.
  EXPECT_EQ(occurrences(log.text(), "Sending connect2Sts.."), 1u);
  EXPECT_GE(occurrences(log.text(), "Connected to storage id " + _cluster.storageId(0)), 2u);
}

TEST_F(ClusterTimerTest, AStorageConnectWithoutAUsableTransferAddressFails) {
  _cluster.handle(CacheService::kStorage, 1001, [](const qvtest::CacheCall&) {
    // The node is a finished FlatBuffer of its own, carried inside the reply as a string field,
    // hence two builders. Within a builder the strings are created before the table is started,
    // because FlatBuffers does not allow nesting them.
    flatbuffers::FlatBufferBuilder nb;
    const auto id = nb.CreateString("storage-x");
    const auto transfer = nb.CreateString("somewhere else");
    qvtest::fsw::QvfsxNodeletInfoBuilder n(nb);
    n.add_storageId(id);
    n.add_transferAddress(transfer);
    nb.Finish(n.Finish());
    flatbuffers::FlatBufferBuilder fbb;
    // Pointer and length are passed because the encoded node may contain zero bytes, at which a C
    // string would end.
    const auto node = fbb.CreateString(reinterpret_cast<const char*>(nb.GetBufferPointer()), nb.GetSize());
    qvtest::fsw::QvfsxStsConnectReplyBuilder b(fbb);
    b.add_node(node);
    b.add_clientId(9);
    fbb.Finish(b.Finish());
    qvtest::CacheReply r;
    r.attachment.assign(reinterpret_cast<const char*>(fbb.GetBufferPointer()), fbb.GetSize());
    return r;
  });
  qvo::testing::LogCapture log;
  auto conn = connector({{"vozedevo.storage.connect.enable", "true"}});
  conn->start();
  auto timer = conn->getTimerService();
  // A second storage connect shows that the first reply was processed and rejected. After one
  // connect alone, the checks below could run before the client had looked at the reply.
  ASSERT_TRUE(waitUntil([&] {
    const auto ids = methods();
    return std::count(ids.begin(), ids.end(), 1001) >= 2;
  }));
  conn->stop();
  EXPECT_FALSE(timer->isStsConnected());
  EXPECT_TRUE(log.contains("Storage connect reply without a usable transfer address"));
  EXPECT_FALSE(log.contains("Connected to storage id"));
  const auto ids = methods();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1002), 0) << "no storage heartbeat without a connection";
}

TEST_F(ClusterTimerTest, RepliesUpdateNodesMountsAndCacheSets) {
  qvtest::CacheClusterView view;
  view.storage_nodes = std::vector<std::string>{"10.0.0.1:8001", "10.0.0.2:8001", "not an address"};
  view.mount_version = 5;
  view.mounts = std::vector<qvtest::CacheMount>{{"/m", "vos://bkt/m"}};
  view.cache_sets = std::vector<qvtest::CacheSetEntry>{{"s1", "/m", "vos://bkt/m"}};
  // Set before start(), because the connect reply is built from the view and the first checks
  // depend on that reply alone.
  _cluster.setView(view);
  // The first heartbeat's reply waits until what the connect alone did has been checked.
  auto gate = std::make_shared<TimerCallGate>();
  // Without the hold, a heartbeat could be answered before the checks below, and the update time
  // would no longer be 0.
  _cluster.addFault(CacheService::kNamespace, 1004, heldReply(gate));
  auto conn = connector();
  conn->start();
  auto timer = conn->getTimerService();
  auto engine = std::dynamic_pointer_cast<QvfsxDistCacheEngine>(conn->getDistCacheConnector());
  ASSERT_TRUE(engine);
  const std::vector<std::string> first = {"10.0.0.1:8001", "10.0.0.2:8001"};
  // Read without waiting: the connect runs on the thread that calls start(), so its reply has been
  // applied by the time start() returns.
  EXPECT_EQ(texts(timer->getCurrentNodes()), first) << "an entry that is not host:port is dropped";
  EXPECT_EQ(texts(engine->getNodes()), first);
  EXPECT_EQ(conn->getMountPointsManager()->getCurrentVersion(), 5);
  EXPECT_EQ(conn->getCacheSetManager()->listCacheSet()->size(), 1u);
  EXPECT_EQ(conn->getLastUpdateTime(), 0) << "a connect is not a heartbeat";
  // The fake records a heartbeat when its handler runs, which is before the reply is held, so the
  // heartbeat can be seen here with the gate still closed.
  ASSERT_TRUE(waitUntil([&] { return !_cluster.heartbeats().empty(); }));
  EXPECT_EQ(_cluster.heartbeats()[0].client_id, 1) << "a namespace heartbeat carries 1";
  gate->open();

  view.storage_nodes = std::vector<std::string>{"10.0.0.3:8001"};
  view.mount_version = 7;
  view.cache_sets = std::vector<qvtest::CacheSetEntry>{{"s1", "/m", "vos://bkt/m"}, {"s2", "/n", "vos://bkt/n"}};
  // Taken before the view changes, so a heartbeat that delivers the new view cannot carry an
  // earlier stamp.
  const int64_t beforeChange = QvfsxClientNsConnector::clockMs();
  _cluster.setView(view);
  // One tick applies the mounts, then the cache sets: wait for both.
  ASSERT_TRUE(waitUntil([&] {
    return conn->getMountPointsManager()->getCurrentVersion() == 7 &&
           conn->getCacheSetManager()->listCacheSet()->size() == 2u;
  }));
  // The nodes get no wait of their own, so the test relies on a tick applying them no later than
  // the cache sets. The engine must hold the same list as the timer.
  EXPECT_EQ(texts(timer->getCurrentNodes()), std::vector<std::string>{"10.0.0.3:8001"});
  EXPECT_EQ(texts(engine->getNodes()), std::vector<std::string>{"10.0.0.3:8001"});
  EXPECT_EQ(conn->getCacheSetManager()->listCacheSet()->size(), 2u);
  EXPECT_GE(conn->getLastUpdateTime(), beforeChange) << "stamped by the heartbeat that applied the change";
  EXPECT_LE(conn->getLastUpdateTime(), QvfsxClientNsConnector::clockMs());
  ASSERT_TRUE(waitUntil([&] {
    const auto hb = _cluster.heartbeats();
    return !hb.empty() && hb.back().mount_version == 7;
  })) << "heartbeats carry the table's version";

  // A reply without lists keeps what the tables hold.
  _cluster.handle(CacheService::kNamespace, 1004, [](const qvtest::CacheCall&) {
    // An empty table leaves each field absent, which is different from sending empty lists: absent
    // means keep what is there.
    flatbuffers::FlatBufferBuilder fbb;
    qvtest::fsw::QvfsxCltHeartbeatReplyBuilder b(fbb);
    fbb.Finish(b.Finish());
    qvtest::CacheReply r;
    r.attachment.assign(reinterpret_cast<const char*>(fbb.GetBufferPointer()), fbb.GetSize());
    return r;
  });
  // Ticks run one after another: once a heartbeat arrives, the replies before it are applied.
  const auto logged = _cluster.log().size();
  ASSERT_TRUE(waitUntil([&] { return _cluster.log().size() >= logged + 2; }));
  // Read after two more arrivals, when the replies that still carried lists have been applied and
  // the counter has settled. Two further heartbeats then have to leave it unchanged.
  const auto updates = engine->nodeUpdateCount();
  ASSERT_TRUE(waitUntil([&] { return _cluster.log().size() >= logged + 4; }));
  EXPECT_EQ(engine->nodeUpdateCount(), updates);
  EXPECT_EQ(texts(timer->getCurrentNodes()), std::vector<std::string>{"10.0.0.3:8001"});
  EXPECT_EQ(conn->getMountPointsManager()->getCurrentVersion(), 7);
  conn->stop();
}

// Adds nothing to the fixture; it only gives the test a suite name of its own, which can be
// filtered on.
class MendClusterTimerTest : public ClusterTimerTest {};

// An answered heartbeat, of either service, stamps the connector with the monotonic clock that
// the runtime's fallback rule reads.
TEST_F(MendClusterTimerTest, AnsweredHeartbeatsStampTheMonotonicClock) {
  for (const bool storage : {false, true}) {
    SCOPED_TRACE(storage ? "storage heartbeat" : "namespace heartbeat");
    // The log spans both rounds, and the check for no call to the other service would otherwise
    // count those of the first round.
    _cluster.clearLog();
    const int64_t before = QvfsxClientNsConnector::clockMs();
    auto conn = connector({{"vozedevo.storage.connect.enable", storage ? "true" : "false"}});
    conn->start();
    ASSERT_TRUE(waitUntil([&] { return conn->getLastUpdateTime() != 0; }));
    // The stamp moves with each answered heartbeat, so one value is kept and the upper bound is
    // read after it. That keeps the order before <= stamped <= after.
    const int64_t stamped = conn->getLastUpdateTime();
    const int64_t after = QvfsxClientNsConnector::clockMs();
    conn->stop();
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    const auto ids = methods();
    EXPECT_GE(std::count(ids.begin(), ids.end(), storage ? 1002 : 1004), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), storage ? 1004 : 1002), 0);
  }
}

TEST_F(ClusterTimerTest, MetricsBaselineMovesOnlyAfterAnAnsweredHeartbeat) {
  auto sys = QvfsxClientMetricsSystem::getInstance();
  sys->initMetrics(true);
  // The metrics system is one instance for the process, so earlier tests may have left counts in
  // it. Reporting and then confirming moves the baseline to the present values, so only the read
  // added next shows up as an increment.
  sys->reportJsonIncrementMetricsDuringHeartBeatCall();
  sys->updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation();
  sys->addLocalRead(4096, 350);
  const std::string expected =
      R"({"vozedevo_node_client_local_read_bytes":4096,"vozedevo_node_client_local_read_time":350,)"
      R"("vozedevo_node_client_local_read_op_num":1})";
  // Refuses the first heartbeat. Its increments must not be taken as reported, or the next
  // heartbeat would carry "{}" in place of the 4096 bytes.
  _cluster.addFault(CacheService::kNamespace, 1004, CacheFault::rpcError(5302, "busy"));
  auto conn = connector({{"vozedevo.client.metrics.enable", "true"}});
  conn->start();
  // Two recorded heartbeats are needed: the first repeats the increments that were refused, and
  // the second, sent after that one was answered, has nothing new to report.
  ASSERT_TRUE(waitUntil([&] { return _cluster.heartbeats().size() >= 2; }));
  conn->stop();
  const auto hb = _cluster.heartbeats();
  // The refused heartbeat is not recorded by the fake; the next one carries its increments again.
  ASSERT_TRUE(hb[0].report_metrics);
  EXPECT_EQ(*hb[0].report_metrics, expected);
  ASSERT_TRUE(hb[1].report_metrics);
  EXPECT_EQ(*hb[1].report_metrics, "{}");
  EXPECT_EQ(methods()[0], 1003);
  EXPECT_EQ(methods()[1], 1004);
  EXPECT_EQ(methods()[2], 1003) << "a failed namespace heartbeat makes the next tick connect again";
}

TEST_F(ClusterTimerTest, StopEndsWithinOneCallWhileTheClusterHangs) {
  auto conn = connector({{"vozedevo.rpc.timeout", "400"}});
  conn->start();
  ASSERT_TRUE(conn->isConnected());
  _cluster.hangNode(CacheService::kNamespace, 0, true);
  // At 20 ms a tick, the heartbeat of the third tick is due after about 60 ms, well inside this
  // wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a heartbeat is now in flight
  // Stopped from another thread so that the test can put a time limit on it. The limit of 20
  // seconds leaves ample room above the 400 ms RPC timeout that ends the call in flight.
  auto stopping = std::async(std::launch::async, [&] { conn->stop(); });
  EXPECT_EQ(stopping.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  stopping.get();
  EXPECT_FALSE(conn->getTimerService());
  const auto logged = _cluster.log().size();
  conn->stop();  // twice: nothing left to stop
  _cluster.hangNode(CacheService::kNamespace, 0, false);
  // Five tick intervals with the cluster answering again: a timer that was still alive would have
  // sent a heartbeat by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(_cluster.log().size(), logged) << "nothing sent after stop";
}

TEST_F(ClusterTimerTest, AZeroIntervalTicksAtOnce) {
  auto conn = connector({{"vozedevo.namespace.heartbeat.interval", "0"}});
  conn->start();
  auto timer = conn->getTimerService();
  ASSERT_TRUE(waitUntil([&] { return timer->getTickCount() >= 30; }));
  conn->stop();
  EXPECT_EQ(timer->getNextWaitMs(), 0);
  const auto ids = methods();
  // Even without a wait between ticks, only every third one sends a heartbeat. The division rounds
  // down, so 30, 31 and 32 ticks all mean 10 heartbeats.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1004), timer->getTickCount() / 3);
}

}  // namespace
