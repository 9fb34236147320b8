// Faults of the fake cache cluster on the wire: RPC errors with and without text, delays past the
// deadline, dropped connections, no answer, replaced reply bytes, "the next n"; nodes that stop and
// restart, hang, log off or stand by.
#include <gtest/gtest.h>
#include <zstd.h>

#include "fakecache_client.h"

namespace fakecache {
namespace {

using qvtest::CacheFault;
using qvtest::CacheOutcome;

// A valid heartbeat, so a test that gets anything but a normal reply to it is seeing a fault or
// the state of the node, not a refused request.
std::string nsHeartbeat() { return heartbeatRequest(CacheService::kNamespace, headerBytes("hadoop"), 1, 0, ""); }

// Holds exactly one cache set. CacheSetListWithOneBadEntry relies on that: it expects one entry in
// the good list and reads entry 0 of the bad one as the sound entry.
qvtest::CacheClusterView viewWithSets() {
  qvtest::CacheClusterView v;
  v.storage_nodes = std::vector<std::string>{"10.0.0.1:7001"};
  v.mounts = std::vector<qvtest::CacheMount>{{"/data", "s3://b/data"}};
  qvtest::CacheSetEntry e;
  e.name = "good";
  e.path = "/data";
  v.cache_sets = std::vector<qvtest::CacheSetEntry>{e};
  return v;
}

template <typename T>
bool verifies(const std::string& bytes) {
  // An empty reply counts as invalid without being handed to the verifier.
  if (bytes.empty()) return false;
  flatbuffers::Verifier v(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // nullptr means no file identifier is required, so this checks structure alone.
  return v.VerifyBuffer<T>(nullptr);
}

// Queues two kinds of error for one method. They are used up in the order they were added, 2001
// twice and then 1011 once, and the fourth request is served.
TEST(FakeCacheFaults, RpcErrorsWithAndWithoutTextThenTheNextRequestIsServed) {
  qvtest::FakeCacheCluster cluster;
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::rpcError(2001, "host is down"), 2);
  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::rpcError(1011));
  const std::string hb = nsHeartbeat();
  for (int i = 0; i < 2; ++i) {
    // ec 07 is the varint 108 + 7 * 128 = 1004, the method id, and 10 05 sets call id 5. The raw
    // client is used so that the text can be compared exactly as it was sent.
    auto r = rawCall(ns, "tarvofsxrpc.NamespaceService", "namespaceRpcCall", std::string("\x08\xec\x07\x10\x05", 5), hb);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.code, 2001);
    EXPECT_EQ(r.text, "host is down");
  }
  auto noText = rawCall(ns, "tarvofsxrpc.NamespaceService", "namespaceRpcCall", std::string("\x08\xec\x07", 3), hb);
  EXPECT_EQ(noText.code, 1011);
  // An error without a text must arrive as one, with nothing filled in by the server.
  EXPECT_EQ(noText.text, "");
  auto ok = cacheCall(CacheService::kNamespace, ns, 1004, 5, hb);
  EXPECT_EQ(ok.code, 0);
  EXPECT_TRUE(verifies<fb::QvfsxCltHeartbeatReply>(ok.attachment));
  auto log = cluster.log();
  ASSERT_EQ(log.size(), 4u);
  // An rpcError fault answers in place of the handler, so a faulted heartbeat leaves no trace in
  // heartbeats().
  EXPECT_FALSE(log[0].handled);
  EXPECT_EQ(log[2].fault, "rpc error 1011");
  EXPECT_TRUE(log[3].fault.empty());
  EXPECT_EQ(cluster.heartbeats().size(), 1u);  // only the served one applied
}

// Queues five faults, one for each of the five requests below, in the same order. Adding, removing
// or moving a request shifts which fault it meets and which log entry describes it.
TEST(FakeCacheFaults, DelayPastTheDeadlineDropAndNoAnswer) {
  qvtest::FakeCacheCluster cluster;
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  const std::string req = connectRequest(CacheService::kNamespace, headerBytes("hadoop"), std::nullopt);
  // Well past the 300 ms the first call allows, so the client gives up while the reply is still
  // held back.
  cluster.addFault(CacheService::kNamespace, 1003, CacheFault::delayed(std::chrono::milliseconds(1500)));
  cluster.addFault(CacheService::kNamespace, 1003, CacheFault::drop());
  // With true the handler runs first and the connection is dropped afterwards; without it the
  // request is dropped unhandled. noAnswer takes the same flag, and the handled fields of the log
  // tell the variants apart.
  cluster.addFault(CacheService::kNamespace, 1003, CacheFault::drop(true));
  cluster.addFault(CacheService::kNamespace, 1003, CacheFault::noAnswer());
  cluster.addFault(CacheService::kNamespace, 1003, CacheFault::noAnswer(true));

  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1003, 1, req, 300).code, 1008);  // ERPCTIMEDOUT
  // eb 07 is 107 + 7 * 128 = 1003, with call id 2. The raw client can tell a closed connection
  // from silence, which an error code would blur.
  auto dropped = rawCall(ns, "tarvofsxrpc.NamespaceService", "namespaceRpcCall", std::string("\x08\xeb\x07\x10\x02", 5), req);
  EXPECT_FALSE(dropped.answered);
  EXPECT_TRUE(dropped.closed);
  // Checks for failure without fixing the code, since how a lost connection is reported is up to
  // the client runtime.
  EXPECT_NE(cacheCall(CacheService::kNamespace, ns, 1003, 3, req, 2000).code, 0);
  auto silent = rawCall(ns, "tarvofsxrpc.NamespaceService", "namespaceRpcCall", std::string("\x08\xeb\x07\x10\x04", 5), req,
                        0, 300);
  // Neither answered nor closed: the connection stays open, and that is what separates noAnswer
  // from drop.
  EXPECT_FALSE(silent.answered);
  EXPECT_FALSE(silent.closed);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1003, 5, req, 300).code, 1008);

  auto log = cluster.log();
  ASSERT_EQ(log.size(), 5u);
  // The log takes the server's side: the delayed request counts as replied to although its caller
  // had timed out.
  EXPECT_EQ(log[0].outcome, CacheOutcome::kReply);
  EXPECT_EQ(log[0].fault, "delay 1500 ms");
  EXPECT_EQ(log[1].outcome, CacheOutcome::kDropped);
  EXPECT_FALSE(log[1].handled);
  EXPECT_EQ(log[2].outcome, CacheOutcome::kDropped);
  EXPECT_TRUE(log[2].handled);
  EXPECT_EQ(log[3].outcome, CacheOutcome::kNoAnswer);
  EXPECT_FALSE(log[3].handled);
  EXPECT_EQ(log[4].outcome, CacheOutcome::kNoAnswer);
  EXPECT_TRUE(log[4].handled);
  // Applied: the delayed one and the two whose reply was lost after the handler ran.
  EXPECT_EQ(cluster.connects().size(), 3u);
}

// Replaced reply bytes, as they arrive.
TEST(FakeCacheFaults, ReplacedReplyBytes) {
  qvtest::FakeCacheCluster cluster;
  cluster.setView(viewWithSets());
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  const std::string req = nsHeartbeat();
  // The baseline for the rest of the test, taken before any fault is set. Comparing later replies
  // with it requires that the same request yields the same bytes each time.
  const std::string plain = cacheCall(CacheService::kNamespace, ns, 1004, 1, req).attachment;
  ASSERT_TRUE(verifies<fb::QvfsxCltHeartbeatReply>(plain));
  // Thirteen characters long, which is where the 13 in the arithmetic below comes from.
  const std::string marker = "orvelrpc_zstd";

  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::corruptFrame());
  auto corrupt = cacheCall(CacheService::kNamespace, ns, 1004, 2, req).attachment;
  // Must hold before the subtraction below, which would wrap around for a shorter reply and make
  // substr throw.
  ASSERT_GT(corrupt.size(), marker.size());
  EXPECT_EQ(corrupt.substr(corrupt.size() - 13), marker);
  // Has 64 bytes more than the plain reply needs, so that a decompression error points to the
  // frame and not to a short buffer.
  std::string out(plain.size() + 64, '\0');
  // The marker is cut off first, so zstd is given the frame alone and has to reject it on its own
  // account.
  EXPECT_TRUE(ZSTD_isError(ZSTD_decompress(out.data(), out.size(), corrupt.data(), corrupt.size() - 13)));

  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::markerOnly());
  // A marker with no frame in front of it: a reader that strips the marker is left with zero
  // bytes.
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1004, 3, req).attachment, marker);

  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::markerInside());
  // Here the marker leads and the plain reply follows, so a reader that searches for it anywhere,
  // and not just at the end, would take an uncompressed reply for a compressed one.
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1004, 4, req).attachment, marker + plain);

  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::emptyReply());
  auto empty = cacheCall(CacheService::kNamespace, ns, 1004, 5, req);
  // Success with no body, a case that callers checking the code alone would miss.
  EXPECT_EQ(empty.code, 0);
  EXPECT_TRUE(empty.attachment.empty());

  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::invalidFlatBuffers());
  auto invalid = cacheCall(CacheService::kNamespace, ns, 1004, 6, req).attachment;
  // Not empty, so it is the structure that fails and not the shortcut in verifies().
  EXPECT_FALSE(invalid.empty());
  EXPECT_FALSE(verifies<fb::QvfsxCltHeartbeatReply>(invalid));

  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::truncateReply(10));
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1004, 7, req).attachment, plain.substr(0, 10));

  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::replaceReply("anything"));
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1004, 8, req).attachment, "anything");

  // The faults were used up one by one, so the reply is back to the baseline.
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1004, 9, req).attachment, plain);
}

// With zstd replies, a truncation cuts the marked bytes as they go out.
TEST(FakeCacheFaults, RewritesApplyToTheEncodedReply) {
  qvtest::FakeCacheCluster cluster;
  cluster.setView(viewWithSets());
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  // Set before the first call, so that marked holds the encoded reply and the truncation length is
  // counted in encoded bytes.
  cluster.setReplyEncoding(CacheService::kNamespace, 1004, qvtest::CacheReplyEncoding::kZstd);
  const std::string marked = cacheCall(CacheService::kNamespace, ns, 1004, 1, nsHeartbeat()).attachment;
  cluster.addFault(CacheService::kNamespace, 1004, CacheFault::truncateReply(marked.size() - 1));
  // Equal to the earlier reply less its last byte, which holds only if the cut is made after
  // encoding and if encoding the same reply twice gives the same bytes.
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1004, 2, nsHeartbeat()).attachment, marked.substr(0, marked.size() - 1));
}

// One bad entry makes the nested cache-set list fail verification; the reply itself verifies.
TEST(FakeCacheFaults, CacheSetListWithOneBadEntry) {
  qvtest::FakeCacheCluster cluster;
  cluster.setView(viewWithSets());
  const std::string hdr = headerBytes("hadoop");
  struct Row {
    CacheService service;
    int id;
    std::string request;
  };
  // Connect and heartbeat of both services, the four replies in this test that carry a cache-set
  // list.
  const std::vector<Row> rows = {
      {CacheService::kNamespace, 1003, connectRequest(CacheService::kNamespace, hdr, std::nullopt)},
      {CacheService::kNamespace, 1004, heartbeatRequest(CacheService::kNamespace, hdr, 1, 0, "")},
      {CacheService::kStorage, 1001, connectRequest(CacheService::kStorage, hdr, std::nullopt)},
      {CacheService::kStorage, 1002, heartbeatRequest(CacheService::kStorage, hdr, 1, 0, "")},
  };
  for (const auto& row : rows) {
    // Lasts for one request, so the first call gets the damaged list and the second an intact one
    // to compare with.
    cluster.addFault(row.service, row.id, CacheFault::badCacheSetEntry());
    const auto addr = cluster.address(row.service, 0);
    auto bad = cacheCall(row.service, addr, row.id, 1, row.request);
    auto good = cacheCall(row.service, addr, row.id, 2, row.request);
    ASSERT_EQ(bad.code, 0);
    std::string badSets, goodSets;
    // The reply type has to follow the method id. The final else stands for 1002, so a row with a
    // new id needs a branch of its own or its reply would be read as the wrong table.
    if (row.id == 1003 && row.service == CacheService::kNamespace) {
      // Passes despite the bad entry because the list travels as a string, and the verifier does
      // not look inside it. A client has to verify the nested bytes separately.
      ASSERT_TRUE(verifies<fb::QvfsxCltConnectReply>(bad.attachment));
      badSets = flatbuffers::GetRoot<fb::QvfsxCltConnectReply>(bad.attachment.data())->cacheSetList()->str();
      goodSets = flatbuffers::GetRoot<fb::QvfsxCltConnectReply>(good.attachment.data())->cacheSetList()->str();
    } else if (row.id == 1004) {
      ASSERT_TRUE(verifies<fb::QvfsxCltHeartbeatReply>(bad.attachment));
      badSets = flatbuffers::GetRoot<fb::QvfsxCltHeartbeatReply>(bad.attachment.data())->cacheSetList()->str();
      goodSets = flatbuffers::GetRoot<fb::QvfsxCltHeartbeatReply>(good.attachment.data())->cacheSetList()->str();
    } else if (row.id == 1001) {
      ASSERT_TRUE(verifies<fb::QvfsxStsConnectReply>(bad.attachment));
      badSets = flatbuffers::GetRoot<fb::QvfsxStsConnectReply>(bad.attachment.data())->cacheSetList()->str();
      goodSets = flatbuffers::GetRoot<fb::QvfsxStsConnectReply>(good.attachment.data())->cacheSetList()->str();
    } else {
      ASSERT_TRUE(verifies<fb::QvfsxStsHeartbeatReply>(bad.attachment));
      badSets = flatbuffers::GetRoot<fb::QvfsxStsHeartbeatReply>(bad.attachment.data())->cacheSetList()->str();
      goodSets = flatbuffers::GetRoot<fb::QvfsxStsHeartbeatReply>(good.attachment.data())->cacheSetList()->str();
    }
    EXPECT_FALSE(verifies<fb::QvfsxCacheSetList>(badSets)) << row.id;
    // Fatal, because the next line follows pointers inside these bytes.
    ASSERT_TRUE(verifies<fb::QvfsxCacheSetList>(goodSets)) << row.id;
    EXPECT_EQ(flatbuffers::GetRoot<fb::QvfsxCacheSetList>(goodSets.data())->statuses()->size(), 1u);
    // The good entry of the bad list still verifies on its own.
    const auto* list = flatbuffers::GetRoot<fb::QvfsxCacheSetList>(badSets.data());
    // Bounds the check to the nested list's own bytes. Verifying entry 0 alone works because the
    // damage leaves the list's vector readable, so a client could keep the good entries and skip
    // the bad one.
    flatbuffers::Verifier v(reinterpret_cast<const std::uint8_t*>(badSets.data()), badSets.size());
    EXPECT_TRUE(list->statuses()->Get(0)->Verify(v));
  }
}

TEST(FakeCacheFaults, FaultsAreKeptPerServiceAndMethodId) {
  qvtest::FakeCacheCluster cluster;
  // Stays queued through the two calls that do not match it and is met by the third, a storage
  // request with id 1002.
  cluster.addFault(CacheService::kStorage, 1002, CacheFault::rpcError(2001, "s"));
  const std::string hdr = headerBytes("hadoop");
  // Same number at another service, and another id at the same service: untouched.
  EXPECT_EQ(cacheCall(CacheService::kNamespace, cluster.address(CacheService::kNamespace, 0), 1002, 1, "x").code, 1002);
  EXPECT_EQ(cacheCall(CacheService::kStorage, cluster.address(CacheService::kStorage, 0), 1001, 1,
                      connectRequest(CacheService::kStorage, hdr, std::nullopt)).code, 0);
  EXPECT_EQ(cacheCall(CacheService::kStorage, cluster.address(CacheService::kStorage, 0), 1002, 1,
                      heartbeatRequest(CacheService::kStorage, hdr, 1, 0, "")).code, 2001);
  cluster.addFault(CacheService::kPeer, 1001, CacheFault::rpcError(2002, "p"), 3);
  // Drops all three queued faults before any is used, so the peer call below must succeed.
  cluster.clearFaults();
  // Gives the peer the content that the request asks for, so that a 0 is possible at all.
  cluster.putPeerBlocklet(0, "/peer/file", 0, "held");
  EXPECT_EQ(cacheCall(CacheService::kPeer, cluster.address(CacheService::kPeer, 0), 1001, 1,
                      peerDownloadRequest("/peer/file", 0)).code, 0);
}

// Covers two services, since a stopped node must refuse connections and come back whichever
// service it runs.
TEST(FakeCacheNodes, StoppedNodeRefusesConnectionsThenServesAfterRestart) {
  qvtest::FakeCacheCluster cluster;
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  const std::string req = nsHeartbeat();
  cluster.stopNode(CacheService::kNamespace, 0);
  auto refused = rawCall(ns, "tarvofsxrpc.NamespaceService", "namespaceRpcCall", std::string("\x08\xec\x07", 3), req);
  EXPECT_FALSE(refused.answered);
  // A refused connection is reported as closed, like one dropped halfway; the difference is that
  // nothing reaches the log.
  EXPECT_TRUE(refused.closed);
  EXPECT_NE(cacheCall(CacheService::kNamespace, ns, 1004, 1, req, 1000).code, 0);
  cluster.restartNode(CacheService::kNamespace, 0);
  // The port is kept across the restart, so addresses that clients already hold stay valid.
  EXPECT_EQ(cluster.address(CacheService::kNamespace, 0), ns);
  // A fresh connection (the runtime's channel keeps the endpoint marked down until its probe).
  auto served = rawCall(ns, "tarvofsxrpc.NamespaceService", "namespaceRpcCall", std::string("\x08\xec\x07", 3), req);
  ASSERT_TRUE(served.answered);
  EXPECT_EQ(served.code, 0);
  EXPECT_TRUE(verifies<fb::QvfsxCltHeartbeatReply>(served.attachment));
  // The two requests sent while the node was down were not received, so the served one is the only
  // entry.
  EXPECT_EQ(cluster.log().size(), 1u);

  const auto tr = cluster.address(CacheService::kTransfer, 0);
  cluster.stopNode(CacheService::kTransfer, 0);
  EXPECT_TRUE(rawCall(tr, "tarvofsxrpc.TransferService", "n4nTransferCall", std::string("\x08\x06", 2), "").closed);
  cluster.restartNode(CacheService::kTransfer, 0);
  EXPECT_EQ(rawCall(tr, "tarvofsxrpc.TransferService", "n4nTransferCall", std::string("\x08\x06", 2), "").code, 0);
  // Of the two transfer calls just the one after the restart was handled.
  EXPECT_EQ(cluster.closes().size(), 1u);
}

TEST(FakeCacheNodes, HungNodeLoggedOffNodeAndStandby) {
  // Node 1 starts as the active one, so a client that tries the list in order meets a standby
  // first.
  qvtest::FakeCacheCluster cluster(qvtest::FakeCacheCluster::Options{.namespace_nodes = 3, .active_namespace = 1});
  const auto n0 = cluster.address(CacheService::kNamespace, 0);
  const auto n1 = cluster.address(CacheService::kNamespace, 1);
  const std::string req = nsHeartbeat();
  // The list follows node order and does not put the active node first.
  EXPECT_EQ(cluster.namespaceAddresses(), n0 + "," + n1 + "," + cluster.address(CacheService::kNamespace, 2));

  auto standby = cacheCall(CacheService::kNamespace, n0, 1004, 1, req);
  // Logged-off nodes below answer with the same code 2003; the text is what marks a standby.
  EXPECT_EQ(standby.code, 2003);
  EXPECT_NE(standby.text.find("is standby"), std::string::npos);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, n1, 1004, 1, req).code, 0);

  // Refuses the next two requests at node 1 and then serves again by itself, with no call to bring
  // it back.
  cluster.logoffNode(CacheService::kNamespace, 1, 2);
  // Call id 2 is sent three times on purpose, as a retrying client would, which gives attempts 1,
  // 2 and 3 in the log.
  EXPECT_EQ(cacheCall(CacheService::kNamespace, n1, 1004, 2, req).code, 2003);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, n1, 1004, 2, req).code, 2003);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, n1, 1004, 2, req).code, 0);

  // The node still accepts and logs the request but does not answer, so the caller runs into its
  // 300 ms deadline. The hang lasts until it is switched off.
  cluster.hangNode(CacheService::kNamespace, 1, true);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, n1, 1004, 3, req, 300).code, 1008);
  cluster.hangNode(CacheService::kNamespace, 1, false);

  // Swaps the roles while both nodes keep running: node 0 now serves and node 1 answers as a
  // standby.
  cluster.setActiveNamespace(0);
  EXPECT_EQ(cluster.activeNamespace(), 0);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, n0, 1004, 4, req).code, 0);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, n1, 1004, 4, req).code, 2003);
  // Call 1 at node 1, the third try of call 2, and call 4 at node 0. The standby, logged-off and
  // hung requests were not applied.
  EXPECT_EQ(cluster.heartbeats().size(), 3u);

  auto log = cluster.log();
  ASSERT_EQ(log.size(), 8u);
  // Entry 5 is the hung request, after one standby refusal, one served call and the three tries of
  // call 2.
  EXPECT_EQ(log[5].outcome, CacheOutcome::kNoAnswer);
  EXPECT_EQ(log[5].fault, "node hung");
  EXPECT_EQ(log[3].attempt, 2);  // the second arrival of call id 2 at node 1
  EXPECT_EQ(log[4].attempt, 3);
}

// Storage heartbeats carry the settable clock as updateTime; connects hand out client ids.
TEST(FakeCacheNodes, StorageClockAndClientIds) {
  qvtest::FakeCacheCluster cluster(qvtest::FakeCacheCluster::Options{.first_client_id = 40});
  const auto st = cluster.address(CacheService::kStorage, 0);
  const std::string hdr = headerBytes("hadoop");
  // Fixes the time so that updateTime can be compared exactly instead of within a range.
  cluster.setClock(123456789);
  EXPECT_EQ(cluster.clockMs(), 123456789);
  auto h = cacheCall(CacheService::kStorage, st, 1002, 1, heartbeatRequest(CacheService::kStorage, hdr, 40, 0, ""));
  const auto* hr = flatbuffers::GetRoot<fb::QvfsxStsHeartbeatReply>(h.attachment.data());
  EXPECT_EQ(hr->updateTime(), 123456789);
  // The cluster was built with just the first client id changed, so a default Options holds the
  // start time it uses.
  EXPECT_EQ(hr->startTime(), qvtest::FakeCacheCluster::Options{}.storage_start_time);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 2; ++i) {
    // Both connects use call id 1 and still get different client ids, so a repeated call id is not
    // treated as the same connect.
    auto c = cacheCall(CacheService::kStorage, st, 1001, 1,
                       connectRequest(CacheService::kStorage, hdr, clientBytes(-1, std::nullopt)));
    ids.push_back(flatbuffers::GetRoot<fb::QvfsxStsConnectReply>(c.attachment.data())->clientId());
  }
  // Numbering begins at first_client_id. The earlier heartbeat already named client 40 but did not
  // use that number up.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{40, 41}));
  // The record keeps the id the client sent, -1, and not the 40 it was given in the reply.
  EXPECT_EQ(cluster.connects()[0].client_id, std::optional<std::int32_t>(-1));
}

}  // namespace
}  // namespace fakecache
