// The namespace calls of the cache commands against the fake cluster: status and link status
// forwarding the calling call's bytes, the filelet listing (also over 1 MiB), finalize-filelet's
// put-meta body and its refusal without a header, the data-cache open behind getFileId, and
// replies that do not decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cachering_fixture.h"
#include "client/qvfsx_client_main.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_config.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "corecall/qvfsx_cache_data_open_call.h"
#include "corecall/qvfsx_client_call_common.h"
#include "corecall/qvfsx_client_list_filelet_call.h"
#include "corecall/qvfsx_simple_client2_ns_call.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbs/cache_reply_wire_generated.h"
#include "p2p/qvfsx_p2p_start.h"

namespace cachering_test {
namespace {

namespace oracle = cachecalls_test::oracle;
using cachecalls_test::describeHeader;
using cachecalls_test::Fields;
using cachecalls_test::oracleRoot;
using cachecalls_test::tableOf;

// Renders a put-meta body as text for one-string comparison. Each field is looked up by its vtable
// slot, so a field the sender left at its default does not appear: a false overWrite gives no
// "overWrite=0". The status bytes are not part of the text; the finalize test compares them
// separately.
std::string describePutMeta(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::PutMetaRequest>(bytes);
  // Bytes that do not read as the table give a marker text instead of a null dereference, so the
  // comparison in the test fails with a readable message.
  if (!r) return "<not a put-meta request>";
  using R = oracle::PutMetaRequest;
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .string(R::VT_PATH, "path", r->path())
      .scalar(R::VT_OVERWRITE, "overWrite", r->overWrite())
      .scalar(R::VT_BUFFERSIZE, "bufferSize", r->bufferSize())
      .str();
}

// Adds to the ring fixture one client runtime per test, built on first use and shared by the calls
// of that test, plus helpers to build a calling call and to count what reached the namespace.
class RingCallsTest : public RingTest {
 protected:
  // The runtime is stopped before the base fixture is torn down, as it was started on the base
  // fixture's cluster. It is null in tests that take only an engine.
  void TearDown() override {
    if (_runtime) _runtime->stop();
    RingTest::TearDown();
  }

  // A started client runtime on the fake's namespace.
  std::shared_ptr<QvfsxClientMain> runtime() {
    // Later calls in a test get the same runtime; a second one would repeat init and start on the
    // same directory.
    if (_runtime) return _runtime;
    auto c = std::make_shared<QvoStoreConfig>();
    c->setString("fs.vozedevo.tmp.data.dirs", "/tmp/qvfsx-cachering-test/");
    c->setString("fs.vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
    c->setString("fs.vozedevo.storage.port", "0");
    _runtime = std::make_shared<QvfsxClientMain>(std::move(c), QvfsxP2PStart::engineMaker());
    // The order is init, then start; start reports its outcome through the handle context rather
    // than by a return value.
    _runtime->init(text("alice"));
    auto ctx = std::make_shared<QvoHandleCtx>();
    _runtime->start(ctx);
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(ctx->isOk());
    return _runtime;
  }

  // A calling call over a content-summary style request (header, path, flags), never sent itself.
  std::shared_ptr<QvfsxSimpleClient2NsCall> callingCall(const std::string& path, bool withHeader = true) {
    // Builds the request whose bytes the helper calls under test forward. The user header is
    // optional, so that a test can see what happens when the caller has none.
    auto request = std::make_shared<QvfsxCltListRequestProto>();
    if (withHeader) request->setRequestHeaderData(cachecalls_test::userHeader("alice")->encode());
    request->setPath(text(path));
    request->setIsSummary(true);
    return std::make_shared<QvfsxSimpleClient2NsCall>(runtime(), 3050, std::make_shared<QvfsxSimpleRequest>(request));
  }

  // Counts the namespace calls of one method in the cluster's log; each comparison adds 0 or 1.
  // Calls the service refused are logged as well, so 0 means that nothing went out.
  std::size_t sent(int methodId) {
    std::size_t n = 0;
    for (const auto& l : cluster.log()) n += l.service == CacheService::kNamespace && l.method_id == methodId;
    return n;
  }

 private:
  // Null until runtime() is first called.
  std::shared_ptr<QvfsxClientMain> _runtime;
};

TEST_F(RingCallsTest, StatusCallsForwardTheCallingRequestUnchanged) {
  const std::string path = "tarvo://bucket/warehouse/t1";
  const std::string status = *fileStatus(path, 42)->encode();
  cluster.putFileletStatus(path, status);
  cluster.keepRequests(CacheService::kNamespace, 3009);
  cluster.keepRequests(CacheService::kNamespace, 3045);
  auto calling = callingCall(path);
  // Taken before the status calls are made, as the reference for what the namespace must receive.
  // Within this test the name hides the fixture's sent().
  const std::string sent = *calling->getRequestObject()->prepareRequest();

  // Both methods take the same calling call in turn, so the second round also shows that the first
  // left its request usable.
  for (int id : {3009, 3045}) {
    auto call = id == 3009 ? QvfsxClientCallCommon::getNssStatus(calling) : QvfsxClientCallCommon::getNssLinkStatus(calling);
    ASSERT_TRUE(call->isSuccess()) << id << ": " << call->getRequestObject()->getErrorCode();
    EXPECT_EQ(call->getMethodId(), id);
    const auto reply = QvfsxNssFileletStatusReplyProto::fromData(call->getRequestObject()->getReplyBytes());
    ASSERT_TRUE(reply) << id;
    ASSERT_TRUE(reply->getStatusData());
    EXPECT_EQ(*reply->getStatusData(), status);
    // Requests are kept per method id, so each round finds exactly one, whichever method went
    // first.
    const auto kept = cluster.requests(CacheService::kNamespace, id);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], sent) << "the calling call's bytes, unchanged";
  }
  EXPECT_FALSE(calling->getRequestObject()->getReplyBytes()) << "the calling call's own request is not touched";

  // A path the namespace does not know: its error, in the returned call.
  auto unknown = QvfsxClientCallCommon::getNssStatus(callingCall("tarvo://bucket/none"));
  // The code comes from the service's reply: no status was put for this path, and the failure is
  // read from the returned call, not from the calling one.
  EXPECT_FALSE(unknown->isSuccess());
  EXPECT_EQ(unknown->getRequestObject()->getErrorCode(), 13001);
  // A request without a header goes out unchanged all the same (the service refuses it).
  auto headless = callingCall(path, false);
  const std::string headlessBytes = *headless->getRequestObject()->prepareRequest();
  EXPECT_FALSE(QvfsxClientCallCommon::getNssStatus(headless)->isSuccess());
  // The refused call is the newest log entry. The log holds the size of the attachment, and equal
  // sizes show that no header was added on the way.
  const auto log = cluster.log();
  ASSERT_EQ(log.back().method_id, 3009);
  EXPECT_EQ(log.back().attachment_size, headlessBytes.size());
}

TEST_F(RingCallsTest, ListingArrivesAsAFileletStatusListEvenOverOneMebibyte) {
  const std::string dir = "tarvo://bucket/warehouse/big";
  auto list = std::make_shared<QvfsxFileletStatusListProto>();
  auto files = std::make_shared<std::vector<std::shared_ptr<QvfsxFileletStatusProto>>>();
  const std::string longPart(180, 'p');
  // The long name part brings the list over the limit: 7000 paths of more than 180 characters are
  // at least 1,260,000 bytes, against 1,048,576 for 1 MiB.
  for (int i = 0; i < 7000; ++i) files->push_back(fileStatus(dir + "/" + longPart + std::to_string(i), i));
  list->setFiles(files);
  const std::string listBytes = *list->encode();
  // A precondition of the test: with a smaller list the large-reply path would not be exercised,
  // and the checks below would pass without proving it.
  ASSERT_GT(listBytes.size(), std::size_t{1} << 20);
  cluster.putListing(dir, listBytes);

  // Runs one listing to its end. The wait after execute() is needed because the callers read the
  // reply bytes and the error code straight from the returned call.
  auto listCall = [&](const std::string& path) {
    auto request = std::make_shared<QvfsxNssFileletListRequestProto>();
    request->setRequestHeaderData(cachecalls_test::userHeader("alice")->encode());
    request->setPath(text(path));
    request->setRecursive(true);
    request->setCmd(true);
    auto call = std::make_shared<QvfsxClientListFileletCall>(runtime(), std::make_shared<QvfsxSimpleRequest>(request));
    call->execute();
    call->waitFinish();
    return call;
  };
  auto call = listCall(dir);
  ASSERT_TRUE(call->isSuccess()) << call->getRequestObject()->getErrorCode();
  const auto data = call->getRequestObject()->getReplyBytes();
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, listBytes);
  const auto parsed = QvfsxFileletStatusListProto::fromData(data);
  ASSERT_TRUE(parsed && parsed->getFiles());
  ASSERT_EQ(parsed->getFiles()->size(), 7000u);
  // The last entry is checked by name, so a list cut short or reordered at its end would show.
  EXPECT_EQ(*(*parsed->getFiles())[6999]->getFilePath(), dir + "/" + longPart + "6999");

  // No listing was put for this directory. The call succeeds with null reply bytes, so a caller
  // must check the pointer even after success.
  auto empty = listCall("tarvo://bucket/warehouse/empty");
  EXPECT_TRUE(empty->isSuccess());
  EXPECT_FALSE(empty->getRequestObject()->getReplyBytes()) << "a reply without statuses";

  // The fault hits the next 3010 call, on a directory that has just been listed well; the failure
  // therefore comes from the reply and not from the path.
  cluster.addFault(CacheService::kNamespace, 3010, qvtest::CacheFault::invalidFlatBuffers());
  auto bad = listCall(dir);
  EXPECT_EQ(bad->getRequestObject()->getErrorCode(), 13006);
  ASSERT_TRUE(bad->getRequestObject()->getErrorMessage());
  EXPECT_EQ(*bad->getRequestObject()->getErrorMessage(), "Failed to parse filelet list reply");
  EXPECT_FALSE(bad->getRequestObject()->getReplyBytes());
}

TEST_F(RingCallsTest, FinalizeFileletPutsTheMetaOfTheRenamedInode) {
  std::vector<std::string> bodies;
  std::mutex mu;
  // Replaces the service's own handling to collect the raw bodies. The handler holds bodies and mu
  // by reference, so 3017 calls must stay within this test's scope; the lock guards the vector
  // while the cluster serves a call.
  cluster.handle(CacheService::kNamespace, 3017, [&](const qvtest::CacheCall& c) {
    std::lock_guard<std::mutex> lock(mu);
    bodies.push_back(c.attachment);
    return qvtest::CacheReply{};
  });
  auto calling = callingCall("tarvo://bucket/w/tmp-file");
  for (bool overWrite : {true, false}) {
    // A fresh inode per round, because finalizing renames the one it is given: the second round
    // would otherwise start from the final name.
    auto inode = fileInode("tarvo://bucket/w/tmp-file", 5);
    auto call = QvfsxClientCallCommon::nssFinalizeFilelet(calling, "tarvo://bucket/w/final", *inode, overWrite);
    EXPECT_TRUE(call->isSuccess());
    EXPECT_EQ(*inode->getName(), "tarvo://bucket/w/final");
  }
  ASSERT_EQ(bodies.size(), 2u);
  const std::string header = "requestHeader{username=\"alice\"}";
  EXPECT_EQ(describePutMeta(bodies[0]), header + ",path=\"tarvo://bucket/w/final\",overWrite=1");
  EXPECT_EQ(describePutMeta(bodies[1]), header + ",path=\"tarvo://bucket/w/final\"") << "0 and bufferSize unwritten";
  const auto* meta = oracleRoot<oracle::PutMetaRequest>(bodies[1]);
  ASSERT_TRUE(meta && meta->status());
  // The expected bytes are built independently: the same inode, renamed by hand and then encoded.
  // They match only if the rename happens before the inode is encoded into the request.
  auto renamed = fileInode("tarvo://bucket/w/tmp-file", 5);
  renamed->setName(text("tarvo://bucket/w/final"));
  EXPECT_EQ(meta->status()->str(), *renamed->encodeForRpc()) << "the inode under its new name";

  // Renamed also when the namespace refuses.
  cluster.addFault(CacheService::kNamespace, 3017, qvtest::CacheFault::rpcError(14111, "exists"));
  auto inode = fileInode("tarvo://bucket/w/tmp-file", 5);
  // The caller's inode has the new name even after a failure, so code that retries or cleans up
  // must not expect the old name in it.
  auto failed = QvfsxClientCallCommon::nssFinalizeFilelet(calling, "tarvo://bucket/w/other", *inode, false);
  EXPECT_EQ(failed->getRequestObject()->getErrorCode(), 14111);
  EXPECT_EQ(*inode->getName(), "tarvo://bucket/w/other");
}

// A call without a header of its own is not finalized as the super user: 14120, nothing sent.
TEST_F(RingCallsTest, FinalizeFileletWithoutAHeaderSendsNothing) {
  auto inode = fileInode("tarvo://bucket/w/a", 1);
  auto call = QvfsxClientCallCommon::nssFinalizeFilelet(callingCall("tarvo://bucket/w/a", false), "tarvo://bucket/w/b",
                                                        *inode, true);
  EXPECT_EQ(call->getRequestObject()->getErrorCode(), 14120);
  // The rename comes before the header check takes effect, so the inode changes although no
  // request is sent.
  EXPECT_EQ(*inode->getName(), "tarvo://bucket/w/b");
  EXPECT_EQ(sent(3017), 0u);
}

// Same scheme as describePutMeta. The status is shown only as present or not, since its bytes are
// too long to read in a failure message; the test compares them on their own.
std::string describeDataOpen(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::DataOpenRequest>(bytes);
  if (!r) return "<not a data-cache open request>";
  using R = oracle::DataOpenRequest;
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .string(R::VT_PATH, "path", r->path())
      .flag(R::VT_STATUS, "status", r->status() != nullptr)
      .str();
}

TEST_F(RingCallsTest, GetFileIdTakesTheNamespacesIdentifier) {
  auto e = engine();
  const std::string name = "tarvo://bucket/dht/open-me";
  auto held = fileInode(name, 10);
  // The namespace's copy and the client's differ in the identifier, so the value found in the
  // inode afterwards tells which side it came from.
  held->setId(text("ns-id-9"));
  cluster.putFileletStatus(name, *held->encodeForRpc());
  cluster.keepRequests(CacheService::kNamespace, 3019);

  auto inode = fileInode(name, 10);
  inode->setId(text("client-id"));
  // Encoded from a copy before the call, because getFileId overwrites the identifier in the inode;
  // encoding it afterwards would give "ns-id-9" where the request carried "client-id".
  const std::string expectedStatus = *QvfsxInodeInfo(*inode).encodeForRpc();
  auto ctx = e->getFileId(inode, cachecalls_test::userHeader("alice"));
  ASSERT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
  EXPECT_EQ(*inode->getId(), "ns-id-9");
  EXPECT_EQ(inode->getSize(), 10) << "only the identifier is taken";
  const auto kept = cluster.requests(CacheService::kNamespace, 3019);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(describeDataOpen(kept[0]), "requestHeader{username=\"alice\"},path=\"" + name + "\",status=true");
  EXPECT_EQ(oracleRoot<oracle::DataOpenRequest>(kept[0])->status()->str(), expectedStatus);
  for (const auto& l : cluster.log()) {
    if (l.method_id == 3019) {
      // The call id must be present with the value 0; a missing one would compare unequal, as the
      // optional would be empty.
      EXPECT_EQ(l.call_id, std::optional<std::uint64_t>(0));
    }
  }
}

TEST_F(RingCallsTest, DataCacheOpenRepliesThatCannotBeUsedFail) {
  auto e = engine();
  const std::string name = "tarvo://bucket/dht/open-bad";
  cluster.putFileletStatus(name, *fileInode(name, 10)->encodeForRpc());
  // A reply table without its status.
  flatbuffers::FlatBufferBuilder b(64);
  // A well-formed table with no fields. It decodes, so this case reaches the check for a missing
  // status, which the undecodable case does not.
  b.Finish(qvtest::fsw::CreateQvfsxNssDataCacheFileletOpenReply(b));
  const std::string noStatus(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"undecodable", [&] { cluster.addFault(CacheService::kNamespace, 3019, qvtest::CacheFault::invalidFlatBuffers()); },
       13006, "Failed to parse data cache open reply"},
      {"no status", [&] { cluster.addFault(CacheService::kNamespace, 3019, qvtest::CacheFault::replaceReply(noStatus)); },
       13006, "Failed to parse data cache open reply"},
      {"service error", [&] { cluster.addFault(CacheService::kNamespace, 3019, qvtest::CacheFault::rpcError(13001, "gone")); },
       13001, "gone"},
  };
  for (const auto& c : cases) {
    // The fault is set right before the call that is to meet it, so the cases do not affect one
    // another.
    c.arrange();
    auto inode = fileInode(name, 10);
    inode->setId(text("client-id"));
    auto ctx = e->getFileId(inode, cachecalls_test::userHeader("alice"));
    EXPECT_EQ(ctx->getErrCode(), c.code) << c.what;
    ASSERT_TRUE(ctx->getErrMsg()) << c.what;
    EXPECT_NE(ctx->getErrMsg()->find(c.message), std::string::npos) << c.what << ": " << *ctx->getErrMsg();
    // The identifier is replaced only on success; a failed open leaves the caller's own value in
    // place.
    EXPECT_EQ(*inode->getId(), "client-id") << c.what;
  }
}


// The runtime delivers the cluster's storage nodes to its engine's ring; an empty list leaves the
// ring as it was (here: none), so reads fall back.
TEST_F(RingCallsTest, TheRuntimeFeedsTheRingFromTheClusterView) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty);
    FakeCacheCluster local(options());
    if (empty) {
      // The view is edited as a copy and set before the runtime starts, so the runtime does not
      // see the full node list first.
      qvtest::CacheClusterView view = local.view();
      view.storage_nodes = std::vector<std::string>{};
      local.setView(view);
    }
    const std::string name = "tarvo://bucket/dht/fed";
    local.putSlicelet(name, "0123456789");
    auto c = std::make_shared<QvoStoreConfig>();
    c->setString("fs.vozedevo.tmp.data.dirs", "/tmp/qvfsx-cachering-test/");
    c->setString("fs.vozedevo.namespace.rpc.address", local.address(CacheService::kNamespace));
    c->setString("fs.vozedevo.storage.port", "0");
    auto rt = std::make_shared<QvfsxClientMain>(std::move(c), QvfsxP2PStart::engineMaker());
    rt->init(text("alice"));
    auto ctx = std::make_shared<QvoHandleCtx>();
    rt->start(ctx);
    ASSERT_TRUE(ctx->isOk());
    auto engine = rt->getDistCacheConnector();
    ASSERT_TRUE(engine);
    // Waits until the client has connected to the cluster, since the ring is fed from what the
    // cluster tells it and not by start() itself.
    ASSERT_TRUE(cachecalls_test::eventually([&] { return !local.connects().empty(); }));
    auto read = [&] {
      auto call = std::make_shared<QvfsxBlockletReaderReadCall>(std::shared_ptr<QvfsxClientNsConnector>(),
                                                                std::make_shared<QvfsxSimpleRequest>());
      call->setLength(4);
      return engine->sliceletRead(fileInode(name, 10), call);
    };
    if (empty) {
      // With no ring the read returns -1 without contacting a storage node, which is the caller's
      // sign to fall back.
      EXPECT_EQ(read(), -1);
      EXPECT_TRUE(local.sliceletReads().empty());
    } else {
      // The connection can exist before the ring is filled, and a read made in between fails;
      // hence the repeated reads until one returns 0.
      EXPECT_TRUE(cachecalls_test::eventually([&] { return read() == 0; }));
    }
    // Each round stops its own runtime while the local cluster it talks to still exists.
    rt->stop();
  }
}

}  // namespace
}  // namespace cachering_test
