// Each service call of this area once through the fake cluster's faults: a time-out (2002), a
// refused connection (2001), a service error passed on as it came (13005), a compressed reply
// that does not decompress (-1), and a reply of 1.5 MiB, verified and read. Engine calls carry
// call id 0.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cachecalls_fixture.h"
#include "client/qvfsx_client_connect2_nss_call.h"
#include "client/qvfsx_client_connect2_sts_call.h"
#include "client/qvfsx_client_heartbeat2_nss_call.h"
#include "client/qvfsx_client_heartbeat2_sts_call.h"
#include "common/qvfsx_reading_slot.h"
#include "corecall/qvfsx_cache_ask_blocklets_call.h"
#include "corecall/qvfsx_cache_release_read_lock_call.h"
#include "corecall/qvfsx_cache_renew_read_lock_call.h"
#include "corecall/qvfsx_cache_short_circuit_read_call.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_connect_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "runtime/net/flags.h"

namespace cachecalls_test {
namespace {

using qvtest::CacheFault;

// Runs eight RPC calls, each as its own parameterised test, through the same five scripted steps.
// callKinds gives each call its service and method id, a function that builds and executes it, and
// a builder of a fitting oversized reply. For each step the test scripts the cluster, runs the
// call and compares the code, a part of the message and, on success, whether the big content
// arrived. The steps share one cluster, and the last one stops a node, so their order matters.
constexpr std::size_t kBig = 3 << 19;  // 1.5 MiB

struct FaultOutcome {
  int32_t code = 0;
  std::string message;
  bool readBig = false;  // the big reply's content reached the caller
};

// What a case runs against: an engine or a connector on the fixture's cluster.
struct FaultEnv {
  // Just one of the two is set, as the kind's engineCall says; the other stays null, and the
  // kind's run function must not touch it.
  std::shared_ptr<QvfsxDistCacheEngine> engine;
  std::shared_ptr<QvfsxClientNsConnector> connector;
};

// readBig is copied in before the call executes, so it cannot depend on the reply yet. The engine
// kinds therefore pass false and set the field from the call's results afterwards.
FaultOutcome ofCacheCall(const std::shared_ptr<QvfsxCacheCallBase>& call, bool readBig) {
  call->execute();
  return {call->getErrCode(), call->getErrMsg() ? *call->getErrMsg() : std::string(), readBig};
}

// Client calls leave their outcome in the request object and the reply as bytes, so the Reply type
// decodes them here, on success only. The content counts as read if exactly one node of kBig bytes
// comes back, which is what bigNodesReply builds.
template <typename Reply>
FaultOutcome ofClientCall(const std::shared_ptr<QvfsxClientCallBase>& call) {
  call->execute();
  const auto& r = call->getRequestObject();
  FaultOutcome out{r->getErrorCode(), r->getErrorMessage() ? *r->getErrorMessage() : std::string()};
  if (out.code == 0) {
    auto reply = Reply::fromData(r->getReplyBytes());
    out.readBig = reply && reply->getStorageNodes() && reply->getStorageNodes()->size() == 1 &&
                  reply->getStorageNodes()->at(0)->size() == kBig;
  }
  return out;
}

// The cluster never granted this slot. Renewal and release need no genuine one here, because the
// sole step expected to succeed gets a replaced reply.
std::shared_ptr<QvfsxReadingSlot> someSlot() {
  return std::make_shared<QvfsxReadingSlot>(3, 1700000000000, 1, text("/data/cntr_1"), 1, 4096, 20);
}

template <typename Reply>
std::string bigNodesReply() {
  Reply r;
  r.setStorageNodes(std::make_shared<std::vector<Bytes>>(1, text(std::string(kBig, 'n'))));
  return *r.encode();
}

// Used in two ways: nested in a renewal reply, where the decoded path must have exactly kBig
// bytes, and as the whole release reply, where the response must have at least that many, since
// encoding adds to the path.
std::string bigLock() {
  QvfsxReadBlockletLockProto lock;
  lock.setContainerPath(text(std::string(kBig, 'p')));
  lock.setSize(20);
  return *lock.encode();
}

struct CallKind {
  const char* name;
  CacheService service;
  int methodId;
  bool engineCall;
  std::function<FaultOutcome(FaultEnv&)> run;
  // This is a function so that the 1.5 MiB are built in the step that needs them and not when the
  // tests are registered.
  std::function<std::string()> bigReply;
};

std::vector<CallKind> callKinds() {
  // The lambdas below capture this by copy: they run after the function has returned, when a
  // reference to the local would dangle.
  const auto header = [] { return userHeader("alice"); };
  return {
      {"AskBlocklets", CacheService::kNamespace, 1005, true,
       [header](FaultEnv& env) {
         auto call = std::make_shared<QvfsxCacheAskBlockletsCall>(env.engine, text("inode-1"), 0, 1, header());
         auto out = ofCacheCall(call, false);
         out.readBig = call->getBlocklets() && call->getBlocklets()->at(0)->getHosts()->size() == kBig;
         return out;
       },
       [] {
         auto info = std::make_shared<QvfsxSimpleBlockletInfoProto>();
         info->setHosts(text(std::string(kBig, 'h')));
         QvfsxSimpleBlockletInfoListProto list;
         list.setBlocklets(std::make_shared<std::vector<std::shared_ptr<QvfsxSimpleBlockletInfoProto>>>(1, info));
         QvfsxNssGetBlockletReplyProto reply;
         reply.setBlockletsData(list.encode());
         return *reply.encode();
       }},
      {"ShortCircuitRead", CacheService::kStorage, 2010, true,
       [header](FaultEnv& env) {
         auto e = std::make_shared<QvfsxShortCircuitReadBlockletRequestProto>();
         e->setBlockletId(text("inode-1-0"));
         auto call = std::make_shared<QvfsxCacheShortCircuitReadCall>(
             env.engine, std::make_shared<QvfsxCacheShortCircuitReadCall::RequestList>(1, e), true, header());
         auto out = ofCacheCall(call, false);
         const auto replies = call->getBlockletReplies();
         out.readBig = replies && replies->size() == 1 && replies->at(0)->getThumbnail()->size() == kBig &&
                       replies->at(0)->getReadLock();
         return out;
       },
       [] {
         auto entry = std::make_shared<QvfsxShortCircuitReadBlockletReplyProto>();
         entry->setBlockletId(text("inode-1-0"));
         // The run function above also wants a read lock, so the entry needs lock bytes that
         // decode; a lock with default fields is enough.
         entry->setReadLockData(QvfsxReadBlockletLockProto().encode());
         entry->setThumbnail(text(std::string(kBig, 't')));
         QvfsxStsShortCircuitReadReplyProto reply;
         reply.setBlockletReplys(
             std::make_shared<std::vector<std::shared_ptr<QvfsxShortCircuitReadBlockletReplyProto>>>(1, entry));
         return *reply.encode();
       }},
      {"RenewReadLock", CacheService::kStorage, 2005, true,
       [header](FaultEnv& env) {
         auto call = std::make_shared<QvfsxCacheRenewReadLockCall>(env.engine, text("inode-1-0"), someSlot(), header());
         auto out = ofCacheCall(call, false);
         out.readBig = call->getReadLock() && call->getReadLock()->getContainerPath()->size() == kBig;
         return out;
       },
       [] {
         QvfsxStsRenewReadLockReplyProto reply;
         reply.setReadLockData(text(bigLock()));
         return *reply.encode();
       }},
      {"ReleaseReadLock", CacheService::kStorage, 2004, true,
       [header](FaultEnv& env) {
         auto slots = std::make_shared<QvfsxCacheReleaseReadLockCall::SlotList>(1, someSlot());
         auto call = std::make_shared<QvfsxCacheReleaseReadLockCall>(env.engine, slots, header());
         auto out = ofCacheCall(call, false);
         out.readBig = call->getResponse() && call->getResponse()->size() >= kBig;
         return out;
       },
       [] { return bigLock(); }},
      {"Connect2Nss", CacheService::kNamespace, 1003, false,
       [](FaultEnv& env) {
         return ofClientCall<QvfsxCltConnectReplyProto>(
             std::make_shared<QvfsxClientConnect2NssCall>(env.connector, env.connector->getClient()));
       },
       bigNodesReply<QvfsxCltConnectReplyProto>},
      {"Connect2Sts", CacheService::kStorage, 1001, false,
       [](FaultEnv& env) {
         return ofClientCall<QvfsxStsConnectReplyProto>(
             std::make_shared<QvfsxClientConnect2StsCall>(env.connector, env.connector->getClient()));
       },
       bigNodesReply<QvfsxStsConnectReplyProto>},
      {"Heartbeat2Nss", CacheService::kNamespace, 1004, false,
       [](FaultEnv& env) {
         return ofClientCall<QvfsxCltHeartbeatReplyProto>(
             std::make_shared<QvfsxClientHeartbeat2NssCall>(env.connector, text("")));
       },
       bigNodesReply<QvfsxCltHeartbeatReplyProto>},
      {"Heartbeat2Sts", CacheService::kStorage, 1002, false,
       [](FaultEnv& env) {
         return ofClientCall<QvfsxStsHeartbeatReplyProto>(
             std::make_shared<QvfsxClientHeartbeat2StsCall>(env.connector, text("")));
       },
       bigNodesReply<QvfsxStsHeartbeatReplyProto>},
  };
}

class CacheCallFaultsTest : public CacheCallsTest, public ::testing::WithParamInterface<CallKind> {};

TEST_P(CacheCallFaultsTest, ThroughTheFakesFaults) {
  const CallKind& k = GetParam();
  // Has to stay below the 900 ms delay of the time-out step, or the reply would arrive in time.
  const std::map<std::string, std::string> fast = {{"vozedevo.rpc.timeout", "300"}};
  const auto makeEnv = [&](const std::map<std::string, std::string>& settings) {
    FaultEnv env;
    if (k.engineCall) {
      env.engine = engine(settings);
    } else {
      env.connector = connector(settings);
    }
    return env;
  };
  FaultEnv env = makeEnv(fast);
  if (!k.engineCall) {
    // The connector connects on its own. Waiting for that keeps its first calls, which may use the
    // same methods as the kinds under test, from meeting a fault meant for the step.
    ASSERT_TRUE(eventually([&] { return env.connector->isConnected(); }));
  }
  // From here on the log holds what the steps cause, which the call id check at the end reads.
  cluster.clearLog();
  struct Step {
    const char* name;
    std::function<void()> script;
    int32_t code;
    const char* message;  // a part of it
  };
  // The stopped node is not started again, so the refused connection has to come last.
  const std::vector<Step> steps = {
      {"a service error", [&] { cluster.addFault(k.service, k.methodId, CacheFault::rpcError(13005, "blocklet gone")); },
       13005, "blocklet gone"},
      {"a corrupt compressed reply", [&] { cluster.addFault(k.service, k.methodId, CacheFault::corruptFrame()); }, -1,
       "Failed to decompress rpc attachment data."},
      {"a reply of 1.5 MiB", [&] { cluster.addFault(k.service, k.methodId, CacheFault::replaceReply(k.bigReply())); }, 0,
       ""},
      {"a time-out",
       [&] { cluster.addFault(k.service, k.methodId, CacheFault::delayed(std::chrono::milliseconds(900)), 8); }, 2002,
       ""},
      // With clients made after the node stopped, whose connections are new: the transport shares
      // the RPC clients of equal options, and a connection made before would end instead.
      {"a refused connection",
       [&] {
         cluster.stopNode(k.service, 0);
         // 301 instead of 300 makes the options unequal to those of the first environment, so no
         // client with a live connection is shared. The assignment replaces the env that the loop
         // then hands to run.
         env = makeEnv({{"vozedevo.rpc.timeout", "301"}});
       },
       2001, ""},
  };
  for (const auto& s : steps) {
    s.script();
    const FaultOutcome out = k.run(env);
    // EXPECT and not ASSERT, so that a failing step still reaches clearFaults and the later steps
    // run.
    EXPECT_EQ(out.code, s.code) << k.name << ", " << s.name << ": " << out.message;
    EXPECT_NE(out.message.find(s.message), std::string::npos) << k.name << ", " << s.name << ": " << out.message;
    if (s.code == 0) {
      EXPECT_TRUE(out.readBig) << k.name << ", " << s.name;
    }
    // Faults left over from this step would otherwise meet the next step's call.
    cluster.clearFaults();
  }
  if (k.engineCall) {
    for (const auto& e : cluster.log()) EXPECT_EQ(e.call_id, 0u) << k.name;
  }
}

// GoogleTest requires unique parameter names made of letters, digits or underscores, so a new kind
// needs such a name.
INSTANTIATE_TEST_SUITE_P(Calls, CacheCallFaultsTest, ::testing::ValuesIn(callKinds()),
                         [](const ::testing::TestParamInfo<CallKind>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace cachecalls_test
