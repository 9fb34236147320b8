// Where cache copies go: the proxy-nodes call to the namespace (the preferred node only when
// given, never an excluded list; the answer's addresses, none, or a failure) and the
// dynamic-cache call to a storage node (the blocklets in order, an empty list written empty, a
// null one left out), both as the fake received them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cachecalls_transfer_fixture.h"
#include "corecall/qvfsx_cache_dynamic_cache_call.h"
#include "corecall/qvfsx_cache_proxy_nodes_call.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

using qvtest::CacheFault;
using DynamicBlocklets = QvfsxCacheDynamicCacheCall::BlockletList;

// Builds one blocklet entry for the request list. Index 0 is the schema's default, so FlatBuffers
// does not write it: the first entry of the list below is expected as {size=8388608} with no
// blockletIdx, while entries 1 and 2 show theirs.
std::shared_ptr<QvfsxDynamicCacheBlockletProto> cacheEntry(int32_t index, int32_t size) {
  auto b = std::make_shared<QvfsxDynamicCacheBlockletProto>();
  b->setBlockletIdx(index);
  b->setSize(size);
  return b;
}

// Runs each case on the same engine and cluster: the answer is set, the call made, then both the
// request as received and the addresses taken from the answer are compared. Two calls after the
// loop cover an RPC error and a body that cannot be decoded.
TEST_F(CacheCallsTest, ProxyNodesAskWithThePreferredNodeAndTakeTheAnswer) {
  // Must come before the first call, because the loop reads each request back from what the
  // cluster kept.
  cluster.keepRequests(CacheService::kNamespace, 2011);
  const auto e = engine();
  const std::string nodes =
      cluster.address(CacheService::kTransfer, 0) + ";" + cluster.address(CacheService::kTransfer, 1);
  struct Case {
    const char* name;
    Bytes preferred;
    std::optional<std::string> answer;
    std::string request;
    const char* addresses;  // null: none
  };
  const std::vector<Case> cases = {
      {"preferred and the default answer", text("10.0.0.9:8001"), nodes,
       R"(requestHeader{username="alice"},preferredAddress="10.0.0.9:8001")", nullptr},
      {"no preferred node", nullptr, std::string("a;b"), R"(requestHeader{username="alice"})", "a;b"},
      {"an answer without addresses", nullptr, std::nullopt, R"(requestHeader{username="alice"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cluster.setProxyNodes(c.answer);
    auto call = std::make_shared<QvfsxCacheProxyNodesCall>(e, userHeader("alice"), c.preferred);
    call->execute();
    EXPECT_FALSE(call->waitFinish(0));
    EXPECT_TRUE(call->isSuccess());
    EXPECT_EQ(describeProxyNodes(cluster.requests(CacheService::kNamespace, 2011).back()), c.request);
    // A null c.addresses falls back to the answer itself, and an answer of nullopt becomes
    // "<null>". So the first case expects the two joined addresses, the second "a;b" and the third
    // "<null>".
    const std::string expected = c.addresses ? c.addresses : (c.answer ? *c.answer : "<null>");
    EXPECT_EQ(call->getNodeAddresses() ? *call->getNodeAddresses() : "<null>", expected);
  }
  for (const auto& entry : logOf(cluster, CacheService::kNamespace, 2011)) EXPECT_EQ(entry.call_id, 0u);

  // An answer with addresses is in place before the faults, so missing addresses below can only
  // come from the fault.
  cluster.setProxyNodes(std::string("a;b"));
  cluster.addFault(CacheService::kNamespace, 2011, CacheFault::rpcError(2001, "standby"));
  auto failed = std::make_shared<QvfsxCacheProxyNodesCall>(e, userHeader("alice"), nullptr);
  failed->execute();
  EXPECT_NE(failed->getErrCode(), 0);
  EXPECT_FALSE(failed->getNodeAddresses());

  // The RPC itself succeeds here, so the call reports success and yet has no addresses. Callers
  // must check getNodeAddresses() for null even after isSuccess().
  cluster.addFault(CacheService::kNamespace, 2011, CacheFault::invalidFlatBuffers());
  auto undecodable = std::make_shared<QvfsxCacheProxyNodesCall>(e, userHeader("alice"), nullptr);
  undecodable->execute();
  EXPECT_TRUE(undecodable->isSuccess());
  EXPECT_FALSE(undecodable->getNodeAddresses());
}

// Compares each call twice: as the described request bytes, which show the fields that were
// written, and as the record the fake made of it. The last call has no node address and must fail
// without reaching a storage node.
TEST_F(CacheCallsTest, DynamicCacheSendsTheBlockletsInOrder) {
  cluster.keepRequests(CacheService::kStorage, 2015);
  const auto e = engine();
  const auto node1 = text(cluster.address(CacheService::kStorage, 1));
  // 8 << 20 is 8388608, the size spelled out in the expected request.
  const int32_t blocklet = 8 << 20;
  struct Case {
    const char* name;
    std::shared_ptr<DynamicBlocklets> list;
    bool ram;
    std::string request;
    // nullopt means the request carried no list, an empty vector that it carried a list without
    // entries.
    std::optional<std::vector<std::pair<int32_t, int32_t>>> recorded;
  };
  // The part common to all requests. What a case adds after it is what differs: a false
  // useRamCache is not written, so only the first case names it.
  const std::string head = R"(requestHeader{username="alice"},path="/d/f",blobId="inode-2")";
  const std::vector<Case> cases = {
      {"three, the last short",
       std::make_shared<DynamicBlocklets>(
           DynamicBlocklets{cacheEntry(0, blocklet), cacheEntry(1, blocklet), cacheEntry(2, 1000)}),
       true,
       head + ",blocklets=[{size=8388608},{blockletIdx=1,size=8388608},{blockletIdx=2,size=1000}],useRamCache=true",
       std::vector<std::pair<int32_t, int32_t>>{{0, blocklet}, {1, blocklet}, {2, 1000}}},
      {"an empty list", std::make_shared<DynamicBlocklets>(), false, head + ",blocklets=[]",
       std::vector<std::pair<int32_t, int32_t>>{}},
      {"no list", nullptr, false, head, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = std::make_shared<QvfsxCacheDynamicCacheCall>(e, text("/d/f"), text("inode-2"), userHeader("alice"),
                                                             c.list, c.ram, node1);
    call->execute();
    EXPECT_FALSE(call->waitFinish(3));
    EXPECT_TRUE(call->isSuccess()) << call->getErrCode();
    EXPECT_EQ(describeDynamicCache(cluster.requests(CacheService::kStorage, 2015).back()), c.request);
    const auto recorded = cluster.dynamicCaches();
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(recorded.empty());
    const auto& got = recorded.back();
    EXPECT_EQ(got.node, 1);
    EXPECT_EQ(got.blocklets, c.recorded);
    EXPECT_EQ(got.use_ram_cache, c.ram);
  }
  for (const auto& entry : logOf(cluster, CacheService::kStorage, 2015)) {
    EXPECT_EQ(entry.call_id, 0u);
    EXPECT_EQ(entry.node, 1);
  }

  // The last argument, the node address, is null, so there is no client to send with.
  auto nowhere = std::make_shared<QvfsxCacheDynamicCacheCall>(e, text("/d/f"), text("inode-2"), userHeader("alice"),
                                                              nullptr, false, nullptr);
  nowhere->execute();
  EXPECT_EQ(nowhere->getErrCode(), 13008);
  EXPECT_EQ(*nowhere->getErrMsg(), "Failed to get CacheStsQvClient");
  // Still one record per case, three in all: the failed call added none.
  EXPECT_EQ(cluster.dynamicCaches().size(), cases.size());
}

}  // namespace
}  // namespace cachecalls_test
