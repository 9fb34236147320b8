// Connect and heartbeat replies of the fake cache cluster, fetched through the runtime's channel
// with the services' envelopes, unpacked by the reply rules and read through the reply wrappers.
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <flatbuffers/flatbuffers.h>

#include <string>
#include <vector>

#include "fbproto/qvfsx_connect_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbs/cache_reply_wire_generated.h"
#include "fbs/qvfsx_connect_generated.h"
#include "rpc/qvfsx_rpc_wire.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/fake_cache_cluster.h"

namespace {

using qvtest::CacheFault;
using qvtest::CacheService;
using Bytes = std::shared_ptr<std::string>;

std::string fbString(flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

std::string hadoopHeader() {
  QvfsxRequestHeaderProto h;
  h.setUsername(std::make_shared<std::string>("hadoop"));
  return *h.encode();
}

// The connect or heartbeat request of (service, method id).
std::string requestOf(CacheService s, int id) {
  flatbuffers::FlatBufferBuilder b(1024);
  const std::string header = hadoopHeader();
  auto h = b.CreateString(header.data(), header.size());
  if (s == CacheService::kNamespace && id == 1003) {
    b.Finish(qvfsx::fb::CreateQvfsxCltConnectRequest(b, h));
  } else if (s == CacheService::kStorage && id == 1001) {
    b.Finish(qvfsx::fb::CreateQvfsxStsConnectRequest(b, h));
  } else if (s == CacheService::kNamespace) {
    b.Finish(qvfsx::fb::CreateQvfsxCltHeartbeatRequest(b, h, 0, 0, 7, 0, b.CreateString("{}")));
  } else {
    b.Finish(qvfsx::fb::CreateQvfsxStsHeartbeatRequest(b, h, 7, 0, 0, 0, b.CreateString("{}")));
  }
  return fbString(b);
}

QvfsxRpcService rpcServiceOf(CacheService s) {
  switch (s) {
    case CacheService::kNamespace: return QvfsxRpcService::kNamespace;
    case CacheService::kStorage: return QvfsxRpcService::kStorage;
    case CacheService::kTransfer: return QvfsxRpcService::kTransfer;
    case CacheService::kPeer: return QvfsxRpcService::kClient;
  }
  return QvfsxRpcService::kNamespace;
}

// One call to the fake: the reply bytes as a call receives them.
QvfsxRpcOutcome callFake(qvtest::FakeCacheCluster& cluster, CacheService s, int id) {
  const QvfsxRpcService service = rpcServiceOf(s);
  qvrt::net::Channel channel;
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 5000;
  opts.connect_timeout_ms = 1000;
  EXPECT_EQ(channel.Init(cluster.address(s, 0), &opts), 0);
  auto request = qvfsxNewRpcRequest(service, id, 42);
  auto reply = qvfsxNewRpcReply(service);
  qvrt::net::Controller cntl;
  cntl.request_attachment().append(requestOf(s, id));
  channel.CallMethod(qvfsxRpcServiceDescriptor(service)->method(0), &cntl, request.get(), reply.get(), nullptr);
  return qvfsxReadRpcOutcome(service, id, cntl.ErrorCode(), std::make_shared<std::string>(cntl.ErrorText()),
                             cntl.response_attachment());
}

Bytes replyOf(qvtest::FakeCacheCluster& cluster, CacheService s, int id) {
  auto out = callFake(cluster, s, id);
  EXPECT_EQ(out.errorCode, 0) << (out.errorMessage ? *out.errorMessage : "");
  return out.reply;
}

qvtest::CacheClusterView viewWith(std::optional<std::vector<qvtest::CacheMount>> mounts) {
  qvtest::CacheClusterView v;
  v.storage_nodes = std::vector<std::string>{"10.0.0.1:8001", "10.0.0.2:8001"};
  v.mount_version = 12;
  v.mounts = std::move(mounts);
  v.cache_sets = std::vector<qvtest::CacheSetEntry>{{"s1", "/data", "/real"}};
  return v;
}

std::vector<std::string> strings(const std::shared_ptr<std::vector<Bytes>>& v) {
  std::vector<std::string> out;
  for (const auto& s : *v) out.push_back(*s);
  return out;
}

TEST(CacheReplies, ConnectAndHeartbeatRepliesOfTheFake) {
  qvtest::FakeCacheCluster cluster;
  cluster.setView(viewWith(std::vector<qvtest::CacheMount>{{"/data", "s3://bucket/data", 1, "ak", "sk", "simple"}}));
  cluster.setClock(1700000123456);
  for (const auto encoding : {qvtest::CacheReplyEncoding::kPlain, qvtest::CacheReplyEncoding::kZstd}) {
    SCOPED_TRACE(encoding == qvtest::CacheReplyEncoding::kPlain ? "plain" : "zstd");
    for (const auto& [s, id] : std::vector<std::pair<CacheService, int>>{
             {CacheService::kNamespace, 1003}, {CacheService::kNamespace, 1004}, {CacheService::kStorage, 1001},
             {CacheService::kStorage, 1002}}) {
      cluster.setReplyEncoding(s, id, encoding);
    }
    auto ns = QvfsxCltConnectReplyProto::fromData(replyOf(cluster, CacheService::kNamespace, 1003));
    ASSERT_TRUE(ns);
    EXPECT_EQ(strings(ns->getStorageNodes()), (std::vector<std::string>{"10.0.0.1:8001", "10.0.0.2:8001"}));
    auto mounts = ns->getMountPoints();
    ASSERT_TRUE(mounts);
    EXPECT_EQ(mounts->getVersion(), 12);
    ASSERT_EQ(mounts->getMessages()->size(), 1u);
    EXPECT_EQ(*mounts->getMessages()->at(0)->getUnderPath(), "s3://bucket/data");
    ASSERT_TRUE(ns->getCacheSetList());
    EXPECT_EQ(*ns->getCacheSetList()->getStatuses()->at(0)->getRealPath(), "/real");

    auto hb = QvfsxCltHeartbeatReplyProto::fromData(replyOf(cluster, CacheService::kNamespace, 1004));
    ASSERT_TRUE(hb && hb->getMountPoints() && hb->getCacheSetList());
    EXPECT_EQ(hb->getMountPoints()->getVersion(), 12);

    auto sts = QvfsxStsConnectReplyProto::fromData(replyOf(cluster, CacheService::kStorage, 1001));
    ASSERT_TRUE(sts);
    ASSERT_TRUE(sts->getNode());
    EXPECT_EQ(*sts->getNode()->getStorageId(), cluster.storageId(0));
    EXPECT_TRUE(sts->getNode()->getTransferAddress());
    EXPECT_GT(sts->getClientId(), 0);
    EXPECT_EQ(sts->getStartTime(), 1700000000000);
    EXPECT_TRUE(sts->getCacheSetList());

    auto stsHb = QvfsxStsHeartbeatReplyProto::fromData(replyOf(cluster, CacheService::kStorage, 1002));
    ASSERT_TRUE(stsHb);
    EXPECT_EQ(stsHb->getUpdateTime(), 1700000123456);
    EXPECT_EQ(stsHb->getStartTime(), 1700000000000);
    EXPECT_EQ(stsHb->getMountPoints()->getVersion(), 12);
  }
}

// A reply built by the test replaces the fake's: the wrappers read what the bytes hold.
Bytes replaced(qvtest::FakeCacheCluster& cluster, CacheService s, int id, std::string bytes) {
  cluster.addFault(s, id, CacheFault::replaceReply(std::move(bytes)));
  return replyOf(cluster, s, id);
}

TEST(CacheReplies, StorageNodesEmptyOrAbsent) {
  qvtest::FakeCacheCluster cluster;
  qvtest::CacheClusterView v = viewWith(std::nullopt);
  v.storage_nodes = std::vector<std::string>{};
  cluster.setView(v);
  auto empty = QvfsxCltConnectReplyProto::fromData(replyOf(cluster, CacheService::kNamespace, 1003));
  ASSERT_TRUE(empty && empty->getStorageNodes());
  EXPECT_TRUE(empty->getStorageNodes()->empty());
  flatbuffers::FlatBufferBuilder b(1024);
  b.Finish(qvtest::fsw::CreateQvfsxCltConnectReply(b));
  auto absent = QvfsxCltConnectReplyProto::fromData(replaced(cluster, CacheService::kNamespace, 1003, fbString(b)));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->getStorageNodes());
  EXPECT_FALSE(absent->getMountPoints());
  EXPECT_FALSE(absent->getCacheSetList());
}

TEST(CacheReplies, MountPointsAbsentEmptyOrInvalidReadAsNullAndAreTriedAgain) {
  qvtest::FakeCacheCluster cluster;
  cluster.setView(viewWith(std::nullopt));
  auto absent = QvfsxCltHeartbeatReplyProto::fromData(replyOf(cluster, CacheService::kNamespace, 1004));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->getMountPointsData());
  EXPECT_FALSE(absent->getMountPoints());

  flatbuffers::FlatBufferBuilder good(1024);
  good.Finish(qvtest::fsw::CreateQvfsxMountPointletList(good, 33));
  const std::string valid = fbString(good);
  for (const std::string& nested : {std::string(), std::string("garbage bytes, no table"),
                                    std::string(valid.size(), '\xff')}) {
    SCOPED_TRACE(nested.size());
    flatbuffers::FlatBufferBuilder b(1024);
    auto m = b.CreateString(nested);
    b.Finish(qvtest::fsw::CreateQvfsxCltHeartbeatReply(b, 0, 0, m));
    auto reply = QvfsxCltHeartbeatReplyProto::fromData(replaced(cluster, CacheService::kNamespace, 1004, fbString(b)));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->getMountPoints());
    const Bytes data = reply->getMountPointsData();
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, nested);
    // A null result is not remembered: the next call decodes the field's bytes again.
    *data = valid;
    auto list = reply->getMountPoints();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getVersion(), 33);
    EXPECT_EQ(reply->getMountPoints(), list) << "a decoded list is kept";
  }
}

TEST(CacheReplies, CacheSetListWithOneBadEntryIsRejectedWhole) {
  qvtest::FakeCacheCluster cluster;
  cluster.setView(viewWith(std::nullopt));
  for (const auto& [s, id] : std::vector<std::pair<CacheService, int>>{{CacheService::kNamespace, 1003},
                                                                      {CacheService::kStorage, 1002}}) {
    SCOPED_TRACE(id);
    cluster.addFault(s, id, CacheFault::badCacheSetEntry());
    const Bytes bytes = replyOf(cluster, s, id);
    if (s == CacheService::kNamespace) {
      auto reply = QvfsxCltConnectReplyProto::fromData(bytes);
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply->getCacheSetListData());
      EXPECT_FALSE(reply->getCacheSetList());
      EXPECT_TRUE(reply->getStorageNodes()) << "the rest of the reply reads";
    } else {
      auto reply = QvfsxStsHeartbeatReplyProto::fromData(bytes);
      ASSERT_TRUE(reply);
      EXPECT_FALSE(reply->getCacheSetList());
    }
  }
  // The fake's invalid bytes give no wrapper at all.
  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::invalidFlatBuffers());
  EXPECT_FALSE(QvfsxCltHeartbeatReplyProto::fromData(replyOf(cluster, CacheService::kNamespace, 1004)));
}

TEST(CacheReplies, NodeletValuesInUnnamedSlotsAreIgnored) {
  qvtest::FakeCacheCluster cluster;
  flatbuffers::FlatBufferBuilder nb(1024);
  auto sid = nb.CreateString("storage-9");
  auto addr = nb.CreateString("127.0.0.1:9");
  auto opts = nb.CreateString("o");
  auto status = nb.CreateString("RUNNING");
  nb.Finish(qvtest::fsw::CreateQvfsxNodeletInfo(nb, sid, addr, -5, opts, 0, 1LL << 40, -7, 99, 123456789, 0, 0, 0, -1,
                                                2, status));
  const std::string node = fbString(nb);
  flatbuffers::FlatBufferBuilder b(1024);
  auto n = b.CreateString(node);
  b.Finish(qvtest::fsw::CreateQvfsxStsConnectReply(b, n, 77, 5));
  auto reply = QvfsxStsConnectReplyProto::fromData(replaced(cluster, CacheService::kStorage, 1001, fbString(b)));
  ASSERT_TRUE(reply && reply->getNode());
  EXPECT_EQ(*reply->getNode()->getStorageId(), "storage-9");
  EXPECT_EQ(*reply->getNode()->getTransferAddress(), "127.0.0.1:9");
  EXPECT_EQ(reply->getClientId(), 77);
  EXPECT_EQ(reply->getStartTime(), 5);
  EXPECT_EQ(*reply->getNodeData(), node);
}

TEST(CacheReplies, ScalarZeroIsReadFromTheBufferAgain) {
  // startTime and updateTime stored explicitly as 0.
  flatbuffers::FlatBufferBuilder b(1024);
  b.ForceDefaults(true);
  b.Finish(qvtest::fsw::CreateQvfsxStsHeartbeatReply(b, 0, 0, 0, 0, 0, 0));
  const Bytes bytes = std::make_shared<std::string>(fbString(b));
  auto reply = QvfsxStsHeartbeatReplyProto::fromData(bytes);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->getStartTime(), 0);
  EXPECT_EQ(reply->getStartTime(), 0);
  // The wrapper reads the buffer again while its value is 0: a change of the shared bytes shows.
  auto* table = flatbuffers::GetMutableRoot<qvtest::fsw::QvfsxStsHeartbeatReply>(bytes->data());
  ASSERT_TRUE(table->mutate_startTime(31));
  EXPECT_EQ(reply->getStartTime(), 31);
  ASSERT_TRUE(table->mutate_startTime(32));
  EXPECT_EQ(reply->getStartTime(), 31) << "a value other than 0 is kept";
}

}  // namespace
