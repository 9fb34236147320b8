// The call logic's path checks against a store connected to the fake cache cluster: one ordered
// table of paths through each check, the request header, the per-call results under concurrent
// calls, and the backend context's protections (user request headers, plain HTTP).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cachefs_fixture.h"
#include "call/qvfsx_call_common.h"
#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_util.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "format/qvfsx_path.h"
#include "p2p/qvfsx_p2p_start.h"
#include "testing/log_capture.h"

namespace {

using cachefs::CacheFsCluster;
using cachefs::str;

enum class Check { kPlain, kRemove, kRemoveRecursive, kList, kListRecursive, kCache, kUncache, kMount, kCacheset };

// The name goes into failure messages alone. The switch has no default label, so a compiler that
// warns about unhandled enumerators points here when Check grows; the return after it covers a
// value outside the enumerators.
const char* checkName(Check c) {
  switch (c) {
    case Check::kPlain: return "plain";
    case Check::kRemove: return "remove";
    case Check::kRemoveRecursive: return "remove -r";
    case Check::kList: return "list";
    case Check::kListRecursive: return "list -r";
    case Check::kCache: return "cache";
    case Check::kUncache: return "uncache";
    case Check::kMount: return "mount";
    case Check::kCacheset: return "cacheset";
  }
  return "";
}

// Lets one table drive checks of different signatures. The verdict stays in ctx and the converted
// path in out; out is not cleared here, so a caller that expects it to stay unset has to pass a
// null pointer.
void runCheck(Check check, const std::shared_ptr<QvfsxStoreHandleCtx>& ctx, const cachefs::StrPtr& path,
              cachefs::StrPtr& out) {
  switch (check) {
    case Check::kPlain: QvfsxCallCommon2::checkAndConvertPath(ctx, path, out); break;
    case Check::kRemove: QvfsxCallCommon2::checkAndConvertPath4Remove(ctx, path, false, out); break;
    case Check::kRemoveRecursive: QvfsxCallCommon2::checkAndConvertPath4Remove(ctx, path, true, out); break;
    case Check::kList: QvfsxCallCommon2::checkAndConvertPath4List(ctx, path, false, out); break;
    case Check::kListRecursive: QvfsxCallCommon2::checkAndConvertPath4List(ctx, path, true, out); break;
    case Check::kCache: QvfsxCallCommon2::checkAndConvertPath4Cache(ctx, path, out); break;
    case Check::kUncache: QvfsxCallCommon2::checkAndConvertPath4Uncache(ctx, path, out); break;
    case Check::kMount: QvfsxCallCommon2::checkAndConvertPath4Mount(ctx, path, out); break;
    case Check::kCacheset: QvfsxCallCommon2::checkAndConvertPath4Cacheset(ctx, path, out); break;
  }
}

// The rows are filled by position, so the field order is part of the table. A row may stop early,
// and the fields it leaves out become null: most rows end at opContext and so expect no log line.
// A new optional field belongs at the end.
struct PathCase {
  const char* name;
  Check check;
  const char* path;
  bool connected;
  int32_t code;          // exported; 0: passes
  const char* message;   // null: none expected
  const char* converted;  // null: the out argument stays unset
  const char* cacheSet;  // the set left in the context; null: none
  bool opContext;        // a backend context was made
  const char* log;       // a line the check writes, or null
};

// The tests share one fake cluster and two stores, which are built once and reused. A test that
// changes the cache sets or makes the connection stale builds a cluster of its own, so the shared
// one keeps the state that the tables were written for.
class CachePathsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { _fake = new CacheFsCluster(); }
  // The stores are released before the cluster they were made from is deleted. The pointer is
  // nulled afterwards so that no dangling address stays in the static.
  static void TearDownTestSuite() {
    _connected.reset();
    _offline.reset();
    delete _fake;
    _fake = nullptr;
  }
  // Runs before each test, but the null checks make the stores once per suite. The false passed
  // for the second store leaves it unconnected, which is what the "server not connected" rows
  // need.
  void SetUp() override {
    if (!_connected) _connected = _fake->store();
    if (!_offline) _offline = _fake->store({}, "alice", false);
  }

  // Runs one row on a fresh handle and compares each result separately, since they don't follow
  // from the error code. A failed ASSERT leaves this function only, so the rest of that row is
  // skipped while the caller's loop goes on to the next row.
  void expectCase(const PathCase& c) {
    // The capture has to exist before the check runs, or the lines the check writes would be
    // missed.
    qvo::testing::LogCapture log;
    auto ctx = CacheFsCluster::handle(c.connected ? _connected : _offline);
    cachefs::StrPtr out;
    runCheck(c.check, ctx, str(c.path), out);
    const std::string what = std::string(c.name) + " (" + checkName(c.check) + " " + c.path + ")";
    EXPECT_EQ(ctx->getErrCode(), c.code) << what << ": " << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    if (c.message) {
      ASSERT_NE(ctx->getErrMsg(), nullptr) << what;
      EXPECT_EQ(*ctx->getErrMsg(), c.message) << what;
    }
    if (c.converted) {
      ASSERT_NE(out, nullptr) << what;
      EXPECT_EQ(*out, c.converted) << what;
    } else {
      EXPECT_EQ(out, nullptr) << what;
    }
    // The set is also independent of the code. A recursive remove above a set passes without one,
    // and a set whose policy refuses the command with 3005 is not left in the context.
    if (c.cacheSet) {
      ASSERT_NE(ctx->getCacheSet(), nullptr) << what;
      EXPECT_EQ(*ctx->getCacheSet()->getName(), c.cacheSet) << what;
    } else {
      EXPECT_EQ(ctx->getCacheSet(), nullptr) << what;
    }
    // A backend context is expected for vos paths that got through the endpoint step, even if a
    // cache-set rule then refuses them. Local and HDFS paths have none, nor do the mount and
    // cache-set file checks.
    EXPECT_EQ(ctx->getFileStoreOpContext() != nullptr, c.opContext) << what;
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << what << " logs " << c.log;
    }
  }

  static CacheFsCluster* _fake;
  static std::shared_ptr<QvfsxStoreSystem> _connected;
  static std::shared_ptr<QvfsxStoreSystem> _offline;
};

// Static members need these definitions outside the class. They start out null, which is what
// SetUp tests before it makes the stores.
CacheFsCluster* CachePathsTest::_fake = nullptr;
std::shared_ptr<QvfsxStoreSystem> CachePathsTest::_connected;
std::shared_ptr<QvfsxStoreSystem> CachePathsTest::_offline;

TEST_F(CachePathsTest, OrderedChecks) {
  const char* kDistConverted = "vos://bkt.vos.example:9000/dist/f";
  const PathCase cases[] = {
      // The order of the steps: emptiness before the connection, the connection before the URL.
      {"empty, not connected", Check::kPlain, "", false, 4112, "Input path is empty.", nullptr, nullptr, false},
      {"empty", Check::kPlain, "", true, 4112, "Input path is empty.", nullptr, nullptr, false},
      {"malformed, not connected", Check::kPlain, "vos:/x", false, 1007, "server not connected", nullptr, nullptr, false},
      {"malformed", Check::kPlain, "vos:/x", true, 4112, "Input path is not valid", nullptr, nullptr, false},
      {"product scheme", Check::kPlain, "tarvo://ns/data/f", true, 4112, "Not support fsx scheme currently.", nullptr,
       nullptr, false},
      {"unserved scheme", Check::kPlain, "ftp://host/x", true, 1002, "Scheme ftp not supported", nullptr, nullptr, false},
      // Endpoint completion and the trailing "/" rule.
      {"endpoint completed", Check::kPlain, "vos://bkt/dist/f", true, 0, nullptr, kDistConverted, "dist", true,
       "using endpoint vos.example:9000"},
      {"trailing slash kept", Check::kPlain, "vos://bkt/dist/dir/", true, 0, nullptr,
       "vos://bkt.vos.example:9000/dist/dir/", "dist", true},
      {"no slash gained", Check::kPlain, "vos://bkt/dist", true, 0, nullptr, "vos://bkt.vos.example:9000/dist", "dist",
       true},
      {"endpoint in the host", Check::kPlain, "vos://bkt.elsewhere/dist/f", true, 0, nullptr,
       "vos://bkt.elsewhere/dist/f", "dist", true},
      {"no endpoint anywhere", Check::kPlain, "vos://nobucket/x", true, 1001, "Lack of endpoint.", nullptr, nullptr,
       false, "Endpoint can not be empty."},
      {"endpoint in the host, none in the settings", Check::kPlain, "vos://nobucket.ep/x", true, 4112, "Invalid path.",
       "vos://nobucket.ep/x", nullptr, false},
      {"local path", Check::kPlain, "local:///tmp/qvfsx-cachefs/lake/f", true, 0, nullptr,
       "local:///tmp/qvfsx-cachefs/lake/f", "lake", false},
      {"HDFS path", Check::kPlain, "hdfs://nn:8020/warm/f", true, 0, nullptr, "hdfs://nn:8020/warm/f", "hdfs", false},
      // The cache-set rules.
      {"outside every set", Check::kPlain, "vos://bkt/none/f", true, 1007, "No cache set available",
       "vos://bkt.vos.example:9000/none/f", nullptr, true},
      {"disabled CACHE_ONLY set stays effective", Check::kPlain, "vos://bkt/off-only/f", true, 0, nullptr,
       "vos://bkt.vos.example:9000/off-only/f", "off-only", true},
      {"invalid strategy is still a set", Check::kPlain, "vos://bkt/bad7/f", true, 0, nullptr,
       "vos://bkt.vos.example:9000/bad7/f", "bad7", true},
      {"remove above a set", Check::kRemove, "vos://bkt/tree", true, 1007, "No cache set available",
       "vos://bkt.vos.example:9000/tree", nullptr, true},
      {"remove -r above a set", Check::kRemoveRecursive, "vos://bkt/tree", true, 0, nullptr,
       "vos://bkt.vos.example:9000/tree", nullptr, true},
      {"remove in a set", Check::kRemove, "vos://bkt/dist/f", true, 0, nullptr, kDistConverted, "dist", true},
      {"list above a set", Check::kList, "vos://bkt/tree", true, 1007, "No cache set available",
       "vos://bkt.vos.example:9000/tree", nullptr, true},
      {"list -r above a CACHE_ONLY set", Check::kListRecursive, "vos://bkt/tree", true, 0, nullptr,
       "vos://bkt.vos.example:9000/tree", "under-only", true},
      {"cache in a set", Check::kCache, "vos://bkt/dist/f", true, 0, nullptr, kDistConverted, "dist", true},
      {"cache in a CACHE_ONLY set", Check::kCache, "vos://bkt/dht-only/f", true, 3005,
       "Cache set unsupport: WRITE_ASYNC or CACHE_ONLY policy does not support this command",
       "vos://bkt.vos.example:9000/dht-only/f", nullptr, true},
      {"uncache in a DHT set", Check::kUncache, "vos://bkt/dht-around/f", true, 3005,
       "Cache set unsupport: WRITE_ASYNC or CACHE_ONLY or DHT policy does not support this command",
       "vos://bkt.vos.example:9000/dht-around/f", nullptr, true},
      {"uncache outside", Check::kUncache, "vos://bkt/none/f", true, 3005, "No cache set available",
       "vos://bkt.vos.example:9000/none/f", nullptr, true},
      // The mount check runs the URL check only; the cache-set file check resolves mounts.
      {"mount check", Check::kMount, "vos://bkt/none/f", true, 0, nullptr, "vos://bkt.vos.example:9000/none/f", nullptr,
       false},
      {"cache-set file through a mount", Check::kCacheset, "tarvo://ns/data/x", true, 0, nullptr, "vos://bkt/dist/x",
       nullptr, false},
      {"cache-set file without a mount", Check::kCacheset, "tarvo://ns/nomount/x", true, 0, nullptr,
       "tarvo://ns/nomount/x", nullptr, false},
      {"cache-set file under an unserved scheme", Check::kCacheset, "tarvo://ns/ftp/x", true, 1002,
       "Actual scheme ftp not supported", nullptr, nullptr, false},
      {"cache-set file of a backend", Check::kCacheset, "vos://bkt/dist/f", true, 0, nullptr, kDistConverted, nullptr,
       false},
      {"cache-set file, not connected", Check::kCacheset, "tarvo://ns/data/x", false, 1007, "server not connected",
       nullptr, nullptr, false},
  };
  // Each row gets its own handle and output pointer, so no result carries over from one row to the
  // next and rows can be added or moved freely.
  for (const auto& c : cases) expectCase(c);
}

TEST_F(CachePathsTest, ResultsOfASuccessfulCheck) {
  auto ctx = CacheFsCluster::handle(_connected);
  auto credentials = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("AK2"), str("SK2"), nullptr);
  // The credentials must be in the handle before the check, because the check builds the backend
  // context from them. The later comparison is by pointer: the very object set here has to arrive
  // there.
  ctx->setCredentialInfo(credentials);
  cachefs::StrPtr out;
  QvfsxCallCommon2::checkAndConvertPath(ctx, str("vos://bkt/dist-through/f"), out);
  // Stops the test on failure, since the lines below dereference results that a failed check may
  // leave null.
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(ctx->getHeader(), nullptr);
  EXPECT_EQ(*ctx->getHeader()->getUsername(), "alice");
  ASSERT_NE(ctx->getFsxPath(), nullptr);
  EXPECT_EQ(ctx->getFsxPath()->toString(), "vos://bkt.vos.example:9000/dist-through/f");
  ASSERT_NE(ctx->getFileStoreOpContext(), nullptr);
  EXPECT_EQ(*ctx->getFileStoreOpContext()->getEndpoint(), "vos.example:9000");
  EXPECT_EQ(ctx->getFileStoreOpContext()->getCredential(), credentials) << "the call's credentials replace the settings'";
  EXPECT_TRUE(ctx->getFileStoreOpContext()->getEnableHttps());
  EXPECT_EQ(ctx->getCacheSet()->getWritePolicy(), QvfsxWritePolicy::WRITE_THROUGH);

  // An HDFS path never gets a backend context, credential info or not.
  auto hdfs = CacheFsCluster::handle(_connected);
  hdfs->setCredentialInfo(credentials);
  QvfsxCallCommon2::checkAndConvertPath(hdfs, str("hdfs://nn:8020/warm/f"), out);
  EXPECT_TRUE(hdfs->isOk());
  EXPECT_EQ(hdfs->getFileStoreOpContext(), nullptr);
}

// One call checks both paths, so the results stored in the handle belong to the pair. The table
// covers a failure of the source, of the destination, and of the two together.
TEST_F(CachePathsTest, RenameChecks) {
  struct Case {
    const char* name;
    const char* src;
    const char* dst;
    int32_t code;
    const char* message;
    const char* cacheSet;
    const char* log;
  };
  const Case cases[] = {
      {"within a set", "vos://bkt/dist/a", "vos://bkt/dist/b", 0, nullptr, "dist", nullptr},
      {"between buckets", "vos://bkt/dist/a", "vos://other/dist/b", 4001,
       "Rename operation on different bucket is not allowed.", nullptr,
       "Rename operation on different bucket is not allowed. src vos://bkt.vos.example:9000, dst "
       "vos://other.vos.example:9000"},
      {"one bucket, two endpoints", "vos://bkt/dist/a", "vos://bkt.e2/dist/b", 4001,
       "Rename operation on different bucket is not allowed.", nullptr, nullptr},
      {"out of a CACHE_ONLY set", "vos://bkt/dht-only/a", "vos://bkt/dist/b", 3005,
       "Cache set unsupport: src path is under cache set with CACHE_ONLY or WRITE_ASYNC policy, which can only be "
       "renamed within its own cache set",
       nullptr, nullptr},
      {"destination invalid", "vos://bkt/dist/a", "vos://nobucket.ep/b", 4112, "Invalid dst path.", nullptr, nullptr},
      {"source empty", "", "vos://bkt/dist/b", 4112, "Input path is empty.", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    qvo::testing::LogCapture log;
    auto ctx = CacheFsCluster::handle(_connected);
    cachefs::StrPtr src, dst;
    QvfsxCallCommon2::checkAndConvertPath4Rename(ctx, str(c.src), str(c.dst), src, dst);
    EXPECT_EQ(ctx->getErrCode(), c.code) << c.name;
    if (c.message) {
      EXPECT_EQ(ctx->getErrMsg() ? *ctx->getErrMsg() : "", c.message) << c.name;
    }
    if (c.cacheSet) {
      ASSERT_NE(ctx->getCacheSet(), nullptr) << c.name;
      EXPECT_EQ(*ctx->getCacheSet()->getName(), c.cacheSet) << c.name;
    }
    // The bucket comparison comes before anything is stored in the handle, so after a refusal with
    // 4001 neither a header nor a path may be found there.
    if (c.code == 4001) {
      EXPECT_EQ(ctx->getHeader(), nullptr) << c.name << ": nothing stored";
      EXPECT_EQ(ctx->getFsxPath(), nullptr) << c.name;
    }
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << c.name;
    }
  }
}

TEST_F(CachePathsTest, DefaultSetCoversWhatNoOtherSetDoes) {
  // This test adds a cache set, which would change the "No cache set available" results of the
  // tests on the shared cluster, so it works on its own.
  CacheFsCluster fake;
  auto store = fake.store();
  qvtest::CacheClusterView view = fake.cluster.view();
  view.cache_sets->push_back(cachefs::cacheSet("default", "vos://bkt/", 0, 0));
  fake.cluster.setView(view);
  // The store learns of the new view some time after setView. Waiting for one set more than the
  // standard ones keeps the checks from running against the old list.
  ASSERT_TRUE(CacheFsCluster::waitForSets(store, cachefs::standardSets().size() + 1));
  struct Case {
    Check check;
    const char* path;
    const char* set;
  };
  const Case cases[] = {{Check::kPlain, "vos://bkt/none/f", "default"},
                        {Check::kPlain, "vos://bkt/dist/f", "dist"},
                        {Check::kRemove, "vos://bkt/tree", "default"},
                        {Check::kList, "vos://bkt/tree", "default"}};
  for (const auto& c : cases) {
    auto ctx = CacheFsCluster::handle(store);
    cachefs::StrPtr out;
    runCheck(c.check, ctx, str(c.path), out);
    ASSERT_TRUE(ctx->isOk()) << c.path;
    ASSERT_NE(ctx->getCacheSet(), nullptr) << c.path;
    EXPECT_EQ(*ctx->getCacheSet()->getName(), c.set) << checkName(c.check) << " " << c.path;
  }
}

TEST_F(CachePathsTest, StaleConnectionFailsTheCheck) {
  CacheFsCluster fake;
  auto store = fake.store({{"vozedevo.client.fallback.interval", "100"}});
  auto runtime = store->getInternalSystem();
  auto ctx = CacheFsCluster::handle(store);
  cachefs::StrPtr out;
  // A connection goes stale only once a heartbeat was answered.
  ASSERT_TRUE(cachefs::waitFor([&] { return runtime->getNsConnector()->getLastUpdateTime() != 0; }));
  // A first check that passes shows that the later refusal comes from the stale connection and not
  // from the path or the setup.
  QvfsxCallCommon2::checkAndConvertPath(ctx, str("vos://bkt/dist/f"), out);
  EXPECT_TRUE(ctx->isOk());
  fake.ns.setStale(true);
  // Staleness is noticed with a delay, so the test polls. Each poll uses a throwaway handle, which
  // keeps errors of the polling out of the handle under test.
  ASSERT_TRUE(cachefs::waitFor([&] { return !runtime->checkConnectedValid(std::make_shared<QvoHandleCtx>()); }));
  // A new handle and an emptied output pointer are needed because the first check left its results
  // in both; the null expected below would otherwise meet the path converted earlier.
  ctx = CacheFsCluster::handle(store);
  out.reset();
  QvfsxCallCommon2::checkAndConvertPath(ctx, str("vos://bkt/dist/f"), out);
  EXPECT_EQ(ctx->getErrCode(), 1007);
  EXPECT_EQ(*ctx->getErrMsg(), "server not connected");
  EXPECT_EQ(out, nullptr);
  fake.ns.setStale(false);
  // The same store has to become valid again once the heartbeats recover, without being created
  // anew.
  EXPECT_TRUE(cachefs::waitFor([&] { return runtime->checkConnectedValid(std::make_shared<QvoHandleCtx>()); }));
}

// ---- request header ----

std::optional<std::string> headerUserOf(const cachefs::StrPtr& bytes) {
  // Reads the user name back from the serialized header. Bytes that don't parse and a header
  // without a user both give nullopt, so a test that must tell them apart has to parse the bytes
  // itself.
  auto header = QvfsxRequestHeaderProto::fromData(bytes);
  if (!header || !header->getUsername()) return std::nullopt;
  return *header->getUsername();
}

TEST_F(CachePathsTest, HeaderCarriesTheLoginUserElseTheLocalUser) {
  auto context = std::dynamic_pointer_cast<QvfsxContext>(_connected->getStoreContext());
  EXPECT_EQ(headerUserOf(QvfsxCallCommon2::makeHeaderData(context)), "alice");
  auto header = QvfsxRequestHeaderProto::fromData(QvfsxCallCommon2::makeHeaderData(context));
  EXPECT_EQ(header->getEndpoint(), nullptr) << "the user name only";
  EXPECT_EQ(header->getNsConnectorPtr(), 0);

  // An empty login user makes the header fall back to the local account. The store is left
  // unconnected, as building a header needs no connection.
  auto anonymous = _fake->store({}, "", false);
  std::string local;
  // The expected name is looked up at run time, so the test doesn't depend on the account that
  // runs it.
  ASSERT_TRUE(QvfsxUtil::getLocalUser(local));
  EXPECT_EQ(headerUserOf(QvfsxCallCommon2::makeHeaderData(
                std::dynamic_pointer_cast<QvfsxContext>(anonymous->getStoreContext()))),
            local);
}

// An effective user without a password entry (a container's): no user name, one WARNING per
// store, no exception. Run in a child process, which changes its user id; a suite of its own, so
// that the child (which ends by _Exit) makes no fake cluster whose files would stay behind.
TEST(CachePathsDeathTest, HeaderWithoutAnyUserName) {
  // Changing to another user id takes root's rights, so under an ordinary account the test is
  // skipped and not failed.
  if (geteuid() != 0) GTEST_SKIP() << "needs to change the user id";
  // In this style the child starts the test binary afresh instead of carrying on from a fork of a
  // process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code carries the verdict: 3 if the user id could not be changed, 4 if a
  // header expectation failed, 0 if all held. The changed user id ends with the child.
  EXPECT_EXIT(
      {
        auto runtime = std::make_shared<QvfsxClientMain>(std::make_shared<QvoStoreConfig>(), QvfsxP2PStart::engineMaker());
        auto context = std::make_shared<QvfsxContext>(runtime, std::make_shared<QvoStoreConfig>(), str("tarvo://ns/"));
        if (setuid(54321) != 0) std::_Exit(3);
        qvo::testing::LogCapture log;
        const auto first = headerUserOf(QvfsxCallCommon2::makeHeaderData(context));
        const auto second = QvfsxCallCommon2::makeHeaderData(context);
        const std::string text = log.text();
        const auto warnings = [&] {
          std::size_t n = 0;
          // Each search starts one character after the last hit, so every occurrence is counted
          // once. Two headers were built, and the count must still be 1.
          for (auto p = text.find("Requests go without a user name"); p != std::string::npos;
               p = text.find("Requests go without a user name", p + 1)) {
            ++n;
          }
          return n;
        }();
        std::_Exit(!first && QvfsxRequestHeaderProto::fromData(second) && warnings == 1 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- per-call results under concurrent calls ----

class PathsStateCall : public QvfsxCallCommon {
 public:
  // The tests call the checks inherited from the base directly, so there is nothing to execute.
  void execute(Ctx) override {}
};

TEST_F(CachePathsTest, ConcurrentChecksKeepTheirOwnResults) {
  // Each entry is a path and the set it must find; an empty set name means that the check must
  // fail. One thread runs per entry, so passing and failing checks overlap.
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"vos://bkt/dist/f", "dist"},       {"vos://bkt/dht-around/f", "dht-around"}, {"vos://bkt/local/f", "local"},
      {"vos://bkt/bad5/f", "bad5"},       {"vos://bkt/none/f", ""},                 {"local:///tmp/qvfsx-cachefs/lake/x", "lake"},
      {"vos://bkt/dht-only/f", "dht-only"}, {"", ""}};
  auto context = std::dynamic_pointer_cast<QvfsxContext>(_connected->getStoreContext());
  std::atomic<int> wrong{0};
  // Works as a starting gate: each thread adds one and then spins until the count reaches the
  // number of paths, eight here, so that the checks really run at the same time.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < paths.size(); ++t) {
    // The index is captured by value because the loop goes on changing it. The other captures are
    // references, valid because the threads are joined before those locals go out of scope.
    threads.emplace_back([&, t] {
      const auto& [path, set] = paths[t];
      ready.fetch_add(1);
      while (ready.load() < static_cast<int>(paths.size())) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) {
        auto ctx = CacheFsCluster::handle(_connected);
        cachefs::StrPtr out;
        QvfsxCallCommon2::checkAndConvertPath(ctx, str(path), out);
        // isOk is tested before the set is dereferenced, because a failed check may leave no set.
        // A mix-up between threads would show as another path's set name or as the wrong verdict.
        const bool okSet = set.empty() ? !ctx->isOk() : ctx->isOk() && *ctx->getCacheSet()->getName() == set;
        PathsStateCall call;
        cachefs::StrPtr out2;
        // The same path goes through the second family of checks, which takes the store context
        // and keeps its results in the call object instead of the handle.
        call.checkAndConvertPath(context, str(path), out2);
        const bool okState = set.empty() ? !call.getState().isOk()
                                         : call.getState().isOk() && *call.getState().cacheSet->getName() == set;
        // Threads count mismatches in an atomic and the main thread asserts once after the join. A
        // round adds at most one, even if both families are wrong.
        if (!okSet || !okState) wrong.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(CachePathsTest, StoreContextFamilyExportsIntoItsOwnState) {
  auto context = std::dynamic_pointer_cast<QvfsxContext>(_connected->getStoreContext());
  PathsStateCall call;
  cachefs::StrPtr out;
  call.checkAndConvertPath4Cacheset(context, str("tarvo://ns/ftp/x"), out);
  EXPECT_EQ(call.getState().errCode, 1002);
  EXPECT_EQ(*call.getState().errMsg, "Actual scheme ftp not supported");
  // A code passed to setStatus can be exported as another one: 112 comes out as 2000, with the
  // original number and text kept in the message. It also replaces the 1002 left by the check
  // above.
  call.setStatus(112, str("net"));
  EXPECT_EQ(call.getState().errCode, 2000);
  EXPECT_EQ(*call.getState().errMsg, "ErrorCode=112, ErrorMsg: net");
  // Code 0 has to clear the earlier failure, because the state lives as long as the call object.
  call.setStatus(0, nullptr);
  EXPECT_TRUE(call.getState().isOk());
}

// ---- backend context ----

std::shared_ptr<QvfsxUserRequestHeaderProto> userHeader(const std::string& key, const std::string& value) {
  auto h = std::make_shared<QvfsxUserRequestHeaderProto>();
  h->setKey(str(key));
  h->setValue(str(value));
  return h;
}

TEST(CacheBackendContextTest, UserRequestHeadersNeverReplaceWhatTheRequestSets) {
  auto list = std::make_shared<QvfsxFileStoreOpContext::HeaderList>();
  // Eight headers, of which two may stay. Reserved names are refused whatever their case, as are a
  // line break in a name or value and a NUL in a name. The explicit length 6 keeps the NUL;
  // without it the string would end after the five characters of x-nul.
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"Host", "evil.example"},
           {"authorization", "x"},
           {"X-Vos-Security-Token", "t"},
           {"x-custom", "kept"},
           {"x-split", "a\r\nHost: evil"},
           {std::string("x-nul\0", 6), "v"},
           {"x-lf\n", "v"},
           {"x-second", "also kept"}}) {
    list->push_back(userHeader(k, v));
  }
  qvo::testing::LogCapture log;
  QvfsxFileStoreOpContext context(std::shared_ptr<QvoAuthCredentialsProviderOptions>{});
  context.setUserRequestHeaders(list);
  ASSERT_NE(context.getUserRequestHeaders(), nullptr);
  std::vector<std::string> kept;
  for (const auto& [k, v] : *context.getUserRequestHeaders()) kept.push_back(k);
  // Sorting makes the comparison independent of the order in which the context keeps its headers.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"x-custom", "x-second"}));
  EXPECT_TRUE(log.contains("User request header Host refused"));
  EXPECT_TRUE(log.linesWithAny({"evil", "a\r\nHost"}).empty()) << "refused values are not logged";
}

TEST(CacheBackendContextTest, PlainHttpToAnotherHostWarnsOncePerClient) {
  struct Case {
    const char* https;
    const char* endpoint;
    bool warns;
  };
  // The warning needs both HTTPS switched off and a host other than the local one. The row with a
  // null setting leaves the key out, and HTTPS is then on by default.
  for (const Case& c : {Case{"false", "vos.example:9000", true}, Case{"false", "127.0.0.1:9000", false},
                        Case{"false", "localhost", false}, Case{"true", "vos.example:9000", false},
                        Case{nullptr, "vos.example:9000", false}}) {
    // Each row gets a new configuration and service, since the warning is given once per service
    // and one from an earlier row would hide the next.
    auto config = std::make_shared<QvfsxStoreConfig>();
    config->setString("vozedevo.vos.bucket.bkt.endpoint", c.endpoint);
    config->setString("vozedevo.vos.bucket.bkt.accessKeyId", "AK");
    config->setString("vozedevo.vos.bucket.bkt.accessKeySecret", "SK");
    if (c.https) config->setString("vozedevo.filestore.https.enable", c.https);
    QvfsxClientBackendService service(config);
    // The capture starts after the service is built, so the text holds what the two conversions
    // write.
    qvo::testing::LogCapture log;
    // The first conversion may warn and the second must stay silent, while both must hand out a
    // context with the HTTPS flag set according to the configuration.
    for (int i = 0; i < 2; ++i) {
      std::shared_ptr<QvfsxFileStoreOpContext> context;
      ASSERT_NE(service.formatCacheModeUrl(str("vos://bkt/f"), nullptr, context), nullptr);
      EXPECT_EQ(context->getEnableHttps(), c.https == nullptr || std::string(c.https) == "true");
    }
    const std::string text = log.text();
    const std::string line = "HTTPS is off";
    const auto first = text.find(line);
    EXPECT_EQ(first != std::string::npos, c.warns) << c.endpoint << " https " << (c.https ? c.https : "default");
    // The search resumes just after the first hit, so any further hit is a repeated warning.
    if (first != std::string::npos) {
      EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "one warning";
    }
  }
}

}  // namespace
