// The service RPC clients against the fake cache cluster: identities, envelopes as the fake logged
// them, the reply rules, missing clients, and attempts and replays per kind of client and call.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_client_ns_rpc_client.h"
#include "client/qvfsx_client_sts_rpc_client.h"
#include "client/qvfsx_store_config.h"
#include "core/qvfsx_rpc_base_client.h"
#include "core/qvo_handle_ctx.h"
#include "rpc/qvfsx_rpc_wire.h"
#include "runtime/coro/sync_await.h"
#include "runtime/net/endpoint_health.h"
#include "testing/fake_cache_cluster.h"

namespace {

using qvtest::CacheFault;
using qvtest::CacheReply;
using qvtest::CacheService;
using qvtest::FakeCacheCluster;
using Bytes = std::shared_ptr<std::string>;

Bytes bytes(const std::string& s) { return std::make_shared<std::string>(s); }
std::string text(const Bytes& b) { return b ? *b : std::string("<absent>"); }

// A call sent straight through a client: request bytes in, outcome kept in its request object.
class TestCall : public QvfsxClientCallBase {
 public:
  TestCall(int methodId, Bytes request, std::shared_ptr<QvfsxClientNsConnector> connector = nullptr)
      : QvfsxClientCallBase(std::move(connector), QvfsxSimpleRequest::fromBytes(std::move(request))) {
    _methodId = methodId;
  }
  void execute() override { rpcCall2Nss(); }
  int32_t code() const { return getRequestObject()->getErrorCode(); }
  std::string message() const { return text(getRequestObject()->getErrorMessage()); }
  Bytes reply() const { return getRequestObject()->getReplyBytes(); }
};

std::shared_ptr<QvfsxStoreConfig> config(int timeoutMs = 30000) {
  auto c = std::make_shared<QvfsxStoreConfig>();
  c->setString("vozedevo.rpc.timeout", std::to_string(timeoutMs));
  return c;
}

class RpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QvfsxRpcBaseClient::setSleeper([this](int64_t ms) {
      std::lock_guard<std::mutex> lock(_m);
      _pauses.push_back(ms);
    });
    for (int id : {3001, 3009, 2007}) {
      auto s = id == 2007 ? CacheService::kStorage : CacheService::kNamespace;
      _cluster.handle(s, id, [id](const qvtest::CacheCall& c) {
        CacheReply r;
        r.attachment = "reply-" + std::to_string(id) + ":" + c.attachment;
        return r;
      });
    }
    // Node ports are reused within one process: an address an earlier test's stopped node held
    // may still be marked down until its probe sees the new node, and the recorded pauses do not
    // wait for that.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const std::string& a : {_cluster.address(CacheService::kNamespace, 0),
                                 _cluster.address(CacheService::kNamespace, 1),
                                 _cluster.address(CacheService::kStorage)}) {
      while (qvrt::net::EndpointHealth::isDown(a) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_FALSE(qvrt::net::EndpointHealth::isDown(a)) << a;
    }
  }
  void TearDown() override { QvfsxRpcBaseClient::setSleeper(nullptr); }

  std::vector<int64_t> pauses() {
    std::lock_guard<std::mutex> lock(_m);
    return _pauses;
  }
  std::shared_ptr<QvfsxClientNsRpcClient> nsClient(const std::string& addresses, int timeoutMs = 30000) {
    return std::make_shared<QvfsxClientNsRpcClient>(config(timeoutMs), bytes(addresses));
  }

  FakeCacheCluster _cluster;
  std::mutex _m;
  std::vector<int64_t> _pauses;
};

TEST(RpcOptionsTest, CacheKeyTexts) {
  struct Case {
    const char* name;
    QvfsxRpcGroupType group;
    std::string protocol;
    bool rdma;
    QvoRpcChannelType channel;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"worker rdma plain", QVFSX_RPC_GROUP_WORKER, "baidu_std", true, QVO_RPC_CHANNEL_SINGLE,
       ":h:1;WORKER:;PROTOCOL:baidu_std;RDMA;CHANNEL;SLD"},
      {"server active/standby", QVFSX_RPC_GROUP_SERVER, "baidu_std", false, QVO_RPC_CHANNEL_ACTIVE_STANDBY,
       ":h:1;SERVER:;PROTOCOL:baidu_std;ACTIVE_STANDBY_CHANNEL;SLD"},
      {"client group", QVFSX_RPC_GROUP_CLIENT, "baidu_std", false, QVO_RPC_CHANNEL_SINGLE,
       ":h:1;CLIENT:;PROTOCOL:baidu_std;CHANNEL;SLD"},
      {"no protocol", QVFSX_RPC_GROUP_WORKER, "", true, QVO_RPC_CHANNEL_SINGLE, ":h:1;WORKER:"},
      {"unknown group", static_cast<QvfsxRpcGroupType>(7), "", false, QVO_RPC_CHANNEL_SINGLE, ":h:1"},
  };
  for (const auto& c : cases) {
    QvfsxRpcBaseClientOptions o;
    o.setRpcAddress(bytes("h:1"));
    o.setGroup(c.group);
    o.setProtocol(c.protocol);
    o.setUseRdma(c.rdma);
    o.setChannelType(c.channel);
    EXPECT_EQ(*o.getCacheKey(), c.expected) << c.name;
  }
  QvfsxRpcBaseClientOptions none;
  none.setProtocol("");
  EXPECT_EQ(*none.getCacheKey(), ":<null>;SERVER:");
}

TEST(RpcOptionsTest, OptionMapHashIsStableAndIdentityCarriesRetriesAndTimeouts) {
  auto a = std::make_shared<QvfsxRpcBaseClientOptions>();
  a->setRpcAddress(bytes("h:1"));
  auto b = std::make_shared<QvfsxRpcBaseClientOptions>(*a);
  a->setString("k", "v");
  b->setString("k", "v");
  const std::string key = *a->getCacheKey();
  ASSERT_NE(key.find(";SLD;HASH="), std::string::npos) << key;
  EXPECT_EQ(key, *b->getCacheKey());
  b->setString("k", "w");
  EXPECT_NE(key, *b->getCacheKey());

  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvfsxRpcBaseClient::identify(ctx, a), "TYPE:QvfsxRpc;" + key +
                                                      ";RETRY:3;TIMEOUT:60000;CONNECT_TIMEOUT:60000;INTERVAL:500");
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(QvfsxRpcBaseClient::identify(ctx, nullptr), "TYPE:QvfsxRpc");
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(text(ctx->getErrMsg()), "config is null");
}

TEST_F(RpcClientTest, CreateRefusesTheTransportsOwnOptions) {
  auto plain = std::make_shared<QvoRpcClientOptions>();
  plain->setRpcAddress(bytes(_cluster.address(CacheService::kStorage)));
  plain->setChannelType(QVO_RPC_CHANNEL_SINGLE);
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvfsxRpcBaseClient::create(ctx, plain), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(text(ctx->getErrMsg()), "rpc client options is null");
  EXPECT_EQ(QvfsxRpcBaseClient::create(ctx, nullptr), nullptr);
}

TEST_F(RpcClientTest, OneRpcClientPerIdentity) {
  const std::string sts = _cluster.address(CacheService::kStorage);
  auto ns1 = nsClient(_cluster.namespaceAddresses());
  auto ns2 = nsClient(_cluster.namespaceAddresses());
  ASSERT_NE(ns1->getRpcClient(), nullptr);
  EXPECT_EQ(ns1->getRpcClient(), ns2->getRpcClient());
  // A different time-out is a different client, not the first one's settings.
  auto nsSlow = nsClient(_cluster.namespaceAddresses(), 12345);
  EXPECT_NE(nsSlow->getRpcClient(), ns1->getRpcClient());
  EXPECT_EQ(nsSlow->getRpcClient()->getOptions()->getTimeout(), 12345);

  QvfsxClientStsRpcClient st1(config(), bytes(sts));
  QvfsxClientStsRpcClient st2(config(), bytes(sts));
  auto nsOnSts = nsClient(sts);
  ASSERT_NE(st1.getRpcClient(), nullptr);
  EXPECT_EQ(st1.getRpcClient(), st2.getRpcClient());
  EXPECT_NE(st1.getRpcClient(), nsOnSts->getRpcClient());
  EXPECT_EQ(st1.getRpcClient()->getOptions()->getMaxRpcRetry(), 0);
  EXPECT_EQ(nsOnSts->getRpcClient()->getOptions()->getMaxRpcRetry(), 3);
}

TEST_F(RpcClientTest, EnvelopeAndAttachmentAsLogged) {
  auto ns = nsClient(_cluster.namespaceAddresses());
  QvfsxClientStsRpcClient sts(config(), bytes(_cluster.address(CacheService::kStorage)));
  auto a = std::make_shared<TestCall>(3009, bytes("status-request"));
  auto empty = std::make_shared<TestCall>(3009, bytes(""));
  auto s = std::make_shared<TestCall>(2007, bytes("blocklets"));
  ns->doCall(a);
  ns->doCall(empty);
  sts.stop();  // a stopped client still sends
  sts.doCall(s);
  EXPECT_NE(a->getCallId(), empty->getCallId());
  EXPECT_EQ(text(a->reply()), "reply-3009:status-request");
  EXPECT_EQ(text(empty->reply()), "reply-3009:");
  EXPECT_EQ(text(s->reply()), "reply-2007:blocklets");

  // Requests a standby namespace node refused (not taken in, so sent again) are left out.
  std::vector<qvtest::CacheLogEntry> log;
  for (const auto& e : _cluster.log()) {
    if (e.handled) log.push_back(e);
  }
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].service_name, "tarvofsxrpc.NamespaceService");
  EXPECT_EQ(log[0].method_name, "namespaceRpcCall");
  EXPECT_EQ(log[0].method_id, 3009);
  EXPECT_EQ(log[0].call_id, a->getCallId());
  EXPECT_EQ(log[0].attachment_size, std::string("status-request").size());
  EXPECT_EQ(log[1].call_id, empty->getCallId());
  EXPECT_EQ(log[1].attachment_size, 0u);
  EXPECT_EQ(log[2].service_name, "tarvofsxrpc.StorageService");
  EXPECT_EQ(log[2].method_name, "storageRpcCall");
  EXPECT_EQ(log[2].method_id, 2007);
  EXPECT_EQ(log[2].call_id, s->getCallId());
}

TEST_F(RpcClientTest, ReplyRulesThroughTheFakesEncodings) {
  auto ns = nsClient(_cluster.namespaceAddresses());
  const std::string plain = "reply-3009:q";
  const std::string marker = qvtest::kCacheZstdMarker;
  struct Case {
    const char* name;
    std::function<void()> script;
    int32_t code;
    std::string message;  // contained in the call's message
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"plain", [] {}, 0, "", plain},
      {"zstd with size", [&] { _cluster.setReplyEncoding(CacheService::kNamespace, 3009, qvtest::CacheReplyEncoding::kZstd); },
       0, "", plain},
      {"zstd without size",
       [&] { _cluster.setReplyEncoding(CacheService::kNamespace, 3009, qvtest::CacheReplyEncoding::kZstdNoContentSize); },
       -1, kQvfsxDecompressFailed, "<absent>"},
      {"corrupt frame", [&] { _cluster.addFault(CacheService::kNamespace, 3009, CacheFault::corruptFrame()); }, -1,
       kQvfsxDecompressFailed, "<absent>"},
      {"marker only", [&] { _cluster.addFault(CacheService::kNamespace, 3009, CacheFault::markerOnly()); }, 0, "", marker},
      {"marker inside", [&] { _cluster.addFault(CacheService::kNamespace, 3009, CacheFault::markerInside()); }, 0, "",
       marker + plain},
      {"empty", [&] { _cluster.addFault(CacheService::kNamespace, 3009, CacheFault::emptyReply()); }, 0, "", "<absent>"},
      {"rpc error", [&] { _cluster.addFault(CacheService::kNamespace, 3009, CacheFault::rpcError(5123, "no such file")); },
       5123, "no such file", "<absent>"},
  };
  for (const auto& c : cases) {
    _cluster.setReplyEncoding(CacheService::kNamespace, 3009, qvtest::CacheReplyEncoding::kPlain);
    c.script();
    auto call = std::make_shared<TestCall>(3009, bytes("q"));
    ns->doCall(call);
    EXPECT_EQ(call->code(), c.code) << c.name;
    if (c.code != 0) {
      EXPECT_NE(call->message().find(c.message), std::string::npos) << c.name << ": " << call->message();
    }
    EXPECT_EQ(text(call->reply()), c.reply) << c.name;
    EXPECT_EQ(call->isSuccess(), c.code == 0) << c.name;
    EXPECT_FALSE(call->waitFinish(0)) << c.name << ": the waiter was signalled";
  }
}

TEST_F(RpcClientTest, MissingClientsAndConnectorSendNothing) {
  auto ns = std::make_shared<QvfsxClientNsRpcClient>(config(), nullptr);
  QvfsxClientStsRpcClient sts(config(), nullptr);
  auto a = std::make_shared<TestCall>(3009, bytes("q"));
  auto b = std::make_shared<TestCall>(2007, bytes("q"));
  ns->doCall(a);
  sts.doCall(b);
  EXPECT_EQ(a->code(), 13008);
  EXPECT_EQ(a->message(), "Failed to get NamespaceQvClient");
  EXPECT_EQ(b->code(), 13008);
  EXPECT_EQ(b->message(), "Failed to get StorageQvClient");

  auto noConnector = std::make_shared<TestCall>(3009, bytes("q"));
  noConnector->execute();
  EXPECT_EQ(noConnector->code(), 13008);
  EXPECT_EQ(noConnector->message(), "Namespace Connector is not initialized.");
  noConnector->waitFinish();  // already signalled

  auto connector = std::make_shared<QvfsxClientNsConnector>();
  auto noClient = std::make_shared<TestCall>(3009, bytes("q"), connector);
  noClient->rpcCall2Sts();
  EXPECT_EQ(noClient->message(), "Storage RPC client is not initialized for this namespace");
  EXPECT_TRUE(_cluster.log().empty());
}

TEST_F(RpcClientTest, CallsThroughAConnectorAndLazyCalls) {
  auto connector = std::make_shared<QvfsxClientNsConnector>();
  connector->setConfig(config());
  connector->setNamespaceRpcClient(nsClient(_cluster.namespaceAddresses()));
  auto call = std::make_shared<TestCall>(3009, bytes("x"), connector);
  EXPECT_EQ(call->getClientSessionConfig(), connector->getConfig());
  call->execute();
  call->waitFinish();
  EXPECT_TRUE(call->isSuccess());
  EXPECT_EQ(text(call->reply()), "reply-3009:x");
  {
    auto lazy = connector->getNamespaceRpcClient()->doCallAsync(std::make_shared<TestCall>(3009, bytes("y")));
  }  // never awaited
  qvrt::coro::syncAwait(connector->getNamespaceRpcClient()->doCallAsync(nullptr));
  EXPECT_EQ(_cluster.log().size(), 1u);
}

TEST_F(RpcClientTest, ConcurrentCallsShareOneClient) {
  auto ns = nsClient(_cluster.namespaceAddresses());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string body = std::to_string(t) + "-" + std::to_string(i);
        auto call = std::make_shared<TestCall>(3009, bytes(body));
        ns->doCall(call);
        if (text(call->reply()) != "reply-3009:" + body) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CallModelTest, WaiterRepliesAndCopiedErrors) {
  auto failed = std::make_shared<TestCall>(3009, bytes("q"));
  failed->processError(13001, bytes("m"));
  auto copy = std::make_shared<TestCall>(3009, bytes("q"));
  copy->processError(failed);
  EXPECT_EQ(copy->code(), 13001);
  EXPECT_EQ(copy->message(), "m");
  EXPECT_FALSE(copy->waitFinish(1));
  EXPECT_TRUE(copy->waitFinish(1));  // one signal is consumed by one wait

  auto empty = std::make_shared<TestCall>(3009, bytes("q"));
  empty->processReply(nullptr);
  EXPECT_TRUE(empty->isSuccess());
  EXPECT_EQ(empty->reply(), nullptr);

  auto header = QvfsxRequestHeaderProto::fromData(QvfsxClientCallBase::superUserHeaderData());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(text(header->getUsername()), "hadoop");
}

TEST(CallModelTest, ASimpleRequestCopiesAnyRequestsBytes) {
  // A simple request given as such, or as its base, is copied through its prepared bytes.
  auto first = QvfsxSimpleRequest::fromBytes(bytes("abc"));
  QvfsxSimpleRequest same(first);
  QvfsxSimpleRequest viaBase(std::static_pointer_cast<QvfsxClientRequestBase>(first));
  EXPECT_EQ(*same.prepareRequest(), "abc");
  EXPECT_EQ(*viaBase.prepareRequest(), "abc");
}

// Attempts: with one address a network failure is tried 4 times with pauses of 500, 1000 and
// 2000 ms; over two addresses the first switch is immediate.
TEST_F(RpcClientTest, NamespaceAttemptsAndFailover) {
  _cluster.stopNode(CacheService::kNamespace, 0);
  _cluster.setActiveNamespace(1);
  auto both = nsClient(_cluster.namespaceAddresses());
  auto call = std::make_shared<TestCall>(3001, bytes("create"));
  both->doCall(call);
  EXPECT_TRUE(call->isSuccess()) << call->message();
  EXPECT_TRUE(pauses().empty());
  const auto log = _cluster.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].node, 1);

  // The schedule of attempts, with a call that may be replayed: after the first call a kept
  // connection to node 1 may break only once a request is on it, which a changing call does not
  // retry.
  _cluster.stopNode(CacheService::kNamespace, 1);
  _pauses.clear();
  auto failing = std::make_shared<TestCall>(3009, bytes("status"));
  both->doCall(failing);
  EXPECT_FALSE(failing->isSuccess());
  EXPECT_EQ(pauses(), (std::vector<int64_t>{500, 1000}));

  _pauses.clear();
  auto one = nsClient(_cluster.address(CacheService::kNamespace, 0));
  auto single = std::make_shared<TestCall>(3009, bytes("status"));
  one->doCall(single);
  EXPECT_FALSE(single->isSuccess());
  EXPECT_EQ(pauses(), (std::vector<int64_t>{500, 1000, 2000}));
}

// A call that may have reached the service is sent again only when it is idempotent.
TEST_F(RpcClientTest, ReplaysOnlyIdempotentCallsAfterATimeout) {
  _cluster.setActiveNamespace(0);
  auto ns = nsClient(_cluster.address(CacheService::kNamespace, 0), 200);
  QvfsxClientStsRpcClient sts(config(200), bytes(_cluster.address(CacheService::kStorage)));
  struct Case {
    CacheService service;
    int method;
    int attempts;
  };
  for (const Case& c : {Case{CacheService::kNamespace, 3009, 4}, Case{CacheService::kNamespace, 3001, 1},
                        Case{CacheService::kStorage, 2007, 1}}) {
    _cluster.clearLog();
    _cluster.addFault(c.service, c.method, CacheFault::delayed(std::chrono::milliseconds(600)), 4);
    auto call = std::make_shared<TestCall>(c.method, bytes("r"));
    if (c.service == CacheService::kNamespace) {
      ns->doCall(call);
    } else {
      sts.doCall(call);
    }
    EXPECT_FALSE(call->isSuccess()) << c.method;
    const auto log = _cluster.log();
    ASSERT_EQ(log.size(), static_cast<size_t>(c.attempts)) << c.method;
    EXPECT_EQ(log.back().attempt, c.attempts) << c.method;
    _cluster.clearFaults();
  }
}

}  // namespace
