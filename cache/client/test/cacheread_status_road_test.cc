// The road of a status question through the file-status and link-status calls: for each cache
// strategy, magic-commit path and metadata policy, which peer (namespace, the hash ring's storage
// node, the backend object store) received the question, which one answered (each holds the file
// with a size of its own), and the exported code; then the failures of each road.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cacheread_status_fixture.h"
#include "call/qvfsx_status_calls.h"
#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "testing/log_capture.h"

namespace cacheread_status_road_test {

using cacheread_status::kBackendSize;
using cacheread_status::kNamespaceSize;
using cacheread_status::kRingSize;
using cacheread_status::roadSet;
using cacheread_status::StatusWorld;
using cacheread_status::str;
using qvtest::CacheFault;
using qvtest::CacheService;

// One character per peer: B backend, N namespace, R hash ring, - nobody.
struct RoadRow {
  int strategy;
  const char* leaf;    // the file under the cache set's directory
  const char* status;  // the peer of the file-status call under ALWAYS, ONCE, NEVER, TTL
  const char* link;    // the same for the link-status call
};

const RoadRow kRoads[] = {
    {0, "f", "BN--", "BN--"},
    {0, "__magic/job/f", "BN--", "BN--"},
    {1, "f", "RRRR", "RRRR"},
    {1, "__magic/job/f", "BN--", "RRRR"},
    {1, "__magic/job/f.pendingset", "RRRR", "RRRR"},
    {2, "f", "BN--", "BN--"},
    {2, "__magic/job/f", "BN--", "BN--"},
    {7, "f", "----", "----"},
    {7, "__magic/job/f", "BN--", "----"},
};

struct Seen {
  std::size_t atNamespace = 0;
  std::size_t onRing = 0;
  std::vector<std::string> atBackend;  // the object store's operations
  std::string namespacePath;
  std::string namespaceExtended;
  int32_t code = 0;
  std::string message;
  std::shared_ptr<QvoFileStatus> status;
};

// Runs the file-status (or link-status) call on vos://alpha/<key> with lsExtended set.
Seen askIn(StatusWorld& in, const std::string& key, bool link) {
  in.clearLogs();
  auto ctx = in.handle();
  Seen seen;
  auto call = cacheread_status::statusCall(link, "vos://alpha/" + key);
  call->setLsExtended(true);
  call->execute(ctx);
  seen.status = call->getResult();
  seen.code = ctx->getErrCode();
  seen.message = ctx->getErrMsg() ? *ctx->getErrMsg() : "";
  const auto asked = in.fs.ns.requests(link ? 3045 : 3009);
  seen.atNamespace = asked.size();
  if (!asked.empty()) {
    seen.namespacePath = asked[0].path;
    auto it = asked[0].fields.find("lsExtended");
    seen.namespaceExtended = it == asked[0].fields.end() ? "" : it->second;
  }
  for (const auto& e : in.ringRequests()) {
    if (e.method_id == (link ? 2017 : 2016)) ++seen.onRing;
  }
  for (const auto& op : in.objects.operations()) {
    seen.atBackend.push_back(op.describe());
  }
  return seen;
}

class CacheReadStatusRoadTest : public cacheread_status::StatusWorldTest {
 protected:
  static Seen ask(const std::string& key, bool link) { return askIn(*world, key, link); }
};

TEST_F(CacheReadStatusRoadTest, EachStrategyMagicPathAndPolicyAsksOnePeerOrNone) {
  const char* policies[] = {"ALWAYS", "ONCE", "NEVER", "TTL"};
  for (const auto& row : kRoads) {
    for (int policy = 0; policy < 4; ++policy) {
      const std::string key = roadSet(row.strategy, policy) + "/" + row.leaf;
      world->putFile(key);
      for (bool link : {false, true}) {
        const char peer = (link ? row.link : row.status)[policy];
        SCOPED_TRACE(std::string(link ? "link status" : "status") + " of " + key + " under " + policies[policy]);
        const Seen seen = ask(key, link);
        EXPECT_EQ(seen.atNamespace, peer == 'N' ? 1u : 0u);
        EXPECT_EQ(seen.onRing, peer == 'R' ? 1u : 0u);
        EXPECT_EQ(seen.atBackend, peer == 'B' ? std::vector<std::string>{"HeadObject " + key} : std::vector<std::string>{});
        if (peer == '-') {
          // Nobody serves it: the unified store asks the backend itself.
          EXPECT_EQ(seen.code, 1007) << seen.message;
          EXPECT_EQ(seen.status, nullptr);
          continue;
        }
        ASSERT_EQ(seen.code, 0) << seen.message;
        ASSERT_NE(seen.status, nullptr);
        EXPECT_EQ(seen.status->length, peer == 'N' ? kNamespaceSize : peer == 'R' ? kRingSize : kBackendSize);
        ASSERT_NE(seen.status->path, nullptr);
        EXPECT_EQ(*seen.status->path->toString(), "vos://alpha/" + key);
        if (peer == 'N') {
          // The converted path and the caller's flag, as the call's table carried them.
          EXPECT_EQ(seen.namespacePath, world->cacheUrl(key));
          EXPECT_EQ(seen.namespaceExtended, "1");
        }
      }
    }
  }
}

// A reply the namespace service sends in place of the status: a status reply without status.
std::string replyWithoutStatus() { return *std::make_shared<QvfsxNssFileletStatusReplyProto>()->encode(); }

TEST_F(CacheReadStatusRoadTest, FailuresOfEachRoadKeepTheirCodes) {
  struct Case {
    const char* name;
    int strategy;
    int policy;
    bool atNamespace, onRing, atBackend;  // who holds the file
    std::function<void(const std::string& url)> fault;
    int32_t code;
    const char* message;  // a part of the message
  };
  const Case cases[] = {
      {"namespace does not know the path", 0, 1, false, true, true, nullptr, 3001, "File does not exist"},
      {"namespace refuses with any code", 0, 1, true, true, true,
       [](const std::string& url) { world->fs.ns.failPath(url, 14106, "quota"); }, 4106, "quota"},
      {"namespace reply does not verify", 0, 1, true, true, true,
       [](const std::string&) {
         world->fs.cluster.addFault(CacheService::kNamespace, 3009, CacheFault::invalidFlatBuffers());
       },
       3007, "reply is corrupted."},
      {"namespace reply without status", 0, 1, true, true, true,
       [](const std::string&) {
         world->fs.cluster.addFault(CacheService::kNamespace, 3009, CacheFault::replaceReply(replyWithoutStatus()));
       },
       3007, "reply is corrupted."},
      {"namespace transport error", 0, 1, true, true, true,
       [](const std::string&) {
         world->fs.cluster.addFault(CacheService::kNamespace, 3009, CacheFault::rpcError(5300, "restarting"));
       },
       2000, "ErrorCode=5300, ErrorMsg: "},
      {"ring node holds no record", 1, 0, true, false, true, nullptr, 1007, "hash ring"},
      {"ring node refuses", 1, 0, true, true, true,
       [](const std::string&) {
         world->fs.cluster.addFault(CacheService::kStorage, 2016, CacheFault::rpcError(13005, "node broken"));
       },
       3005, "node broken"},
      {"backend does not hold the object", 0, 0, true, true, false, nullptr, 3001, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = roadSet(c.strategy, c.policy) + "/failure-" + std::to_string(n++);
    world->putFile(key, c.atNamespace, c.onRing, c.atBackend);
    world->clearLogs();
    if (c.fault) c.fault(world->cacheUrl(key));
    auto ctx = world->handle();
    auto call = cacheread_status::statusCall(false, "vos://alpha/" + key);
    call->execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code);
    const std::string message = ctx->getErrMsg() ? *ctx->getErrMsg() : "";
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(call->getResult(), nullptr);
    world->fs.ns.failPath(world->cacheUrl(key), 0);
  }
}

TEST_F(CacheReadStatusRoadTest, PathOutsideEveryCacheSetAsksNobody) {
  world->putFile("elsewhere/f");
  const Seen seen = ask("elsewhere/f", false);
  EXPECT_EQ(seen.code, 1007);
  EXPECT_EQ(seen.message.rfind("No cache set", 0), 0u) << seen.message;
  EXPECT_EQ(seen.atNamespace + seen.onRing + seen.atBackend.size(), 0u);
}

// A hash ring without storage nodes: the question goes nowhere and the backend serves it.
TEST(CacheReadStatusEmptyRingTest, DhtStatusWithoutNodesGives1007) {
  StatusWorld world(false);
  ASSERT_TRUE(world.ready(false));
  const std::string key = roadSet(1, 0) + "/f";
  world.putFile(key);
  world.clearLogs();
  qvo::testing::LogCapture log;
  for (bool link : {false, true}) {
    auto ctx = world.handle();
    auto call = cacheread_status::statusCall(link, "vos://alpha/" + key);
    call->execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 1007);
    EXPECT_EQ(call->getResult(), nullptr);
  }
  EXPECT_TRUE(world.ringRequests().empty());
  EXPECT_TRUE(world.fs.ns.requests().empty());
  EXPECT_TRUE(log.contains("GetObjectStatus by DHT with " + world.cacheUrl(key) + " cost "));
}

// An endpoint outside the object-store services' domains ("localhost:<port>"): the converted host
// "alpha.localhost:<port>" still means bucket alpha on that endpoint at the backend, while the
// namespace keeps being asked with the converted path.
TEST(CacheReadStatusPlainEndpointTest, BackendAndNamespaceRoadsOnALocalhostEndpoint) {
  StatusWorld local(true, "localhost");
  ASSERT_TRUE(local.ready());
  const std::string backendKey = roadSet(0, 0) + "/f";
  const std::string namespaceKey = roadSet(0, 1) + "/f";
  local.putFile(backendKey);
  local.putFile(namespaceKey);
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "link status" : "status");
    const Seen atBackend = askIn(local, backendKey, link);
    ASSERT_EQ(atBackend.code, 0) << atBackend.message;
    EXPECT_EQ(atBackend.atBackend, std::vector<std::string>{"HeadObject " + backendKey});
    ASSERT_NE(atBackend.status, nullptr);
    EXPECT_EQ(atBackend.status->length, kBackendSize);
    ASSERT_NE(atBackend.status->path, nullptr);
    EXPECT_EQ(*atBackend.status->path->toString(), "vos://alpha/" + backendKey);

    const Seen atNamespace = askIn(local, namespaceKey, link);
    ASSERT_EQ(atNamespace.code, 0) << atNamespace.message;
    EXPECT_EQ(atNamespace.atNamespace, 1u);
    EXPECT_EQ(atNamespace.namespacePath, "vos://alpha.localhost:" + local.port + "/" + namespaceKey);
  }
}

}  // namespace cacheread_status_road_test
