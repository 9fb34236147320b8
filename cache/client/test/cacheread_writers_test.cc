// The write side of cached reads against the fake cluster: the remote replica writer (a failed
// transmit seen by the next write, a new stream after it, the partitions reported once in reply
// order), the add-blocklets request read with flatc's code of the tests' own schema, and the
// on-read cache writer (replica counts, random nodes, the dynamic-cache request at close).
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cacheread_fixture.h"
#include "common/qvfsx_write_cache_context.h"
#include "corecall/qvfsx_simple_cache2_nss_call.h"
#include "fbproto/qvfsx_add_blocklet_proto.h"
#include "fbs/cache_reply_wire_generated.h"
#include "replica/qvfsx_dist_on_read_cache_writer.h"
#include "replica/qvfsx_remote_replica_writer.h"
#include "testing/log_capture.h"

namespace cacheread_test {
namespace {

using qvtest::CacheFault;
using qvtest::CacheTransmitAnswer;

// Sends blocklets through the remote replica writer and the on-read cache writer to a fake
// cluster, then checks the requests it logged. A write becomes a transmit (3) whose reply names
// partitions; close ends the stream (4) and reports the collected entries to the namespace (1006).
// The on-read writer first asks the namespace for nodes (2011), and at close sends the blocklets
// queued by asyncWrite as one dynamic-cache request (2015). Faults and answers are scripted before
// the call they should hit. The cluster's logs grow throughout a test, so many checks compare with
// a count taken just before.
class CacheReadWritersTest : public CacheReadTest {
 protected:
  void SetUp() override {
    CacheReadTest::SetUp();
    e = engine();
    // Two and a half blocklets, so that index 2 is a short last blocklet and index 3 lies past the
    // end. The length tests for queued blocklets depend on this.
    file = inode("wf", 2 * blockletSize() + blockletSize() / 2, "s3://b/d/wf");
  }

  std::shared_ptr<QvfsxWriteCacheContext> context(int32_t replica = 1, bool random = false, int32_t maxPending = 10) {
    // By default a context asks for one replica, does not ask for nodes again per blocklet and
    // allows 10 pending blocklets. Tests change just the argument they are about.
    return std::make_shared<QvfsxWriteCacheContext>(file, cachecalls_test::userHeader("alice"),
                                                    cachecalls_test::clientAt(local), 1, false, nullptr,
                                                    text("s3://b/d/wf"), maxPending, replica, random);
  }

  // A whole-blocklet request of `size` bytes for blocklet `index`; its page lives in `pages`.
  std::shared_ptr<QvfsxCacheWriteRequest> request(int32_t index, int64_t size) {
    // The content is one letter repeated, 'a' plus the index, so blocklet 2 is all 'c' and a
    // mix-up between blocklets shows in the bytes. The request takes its buffer from the entry
    // just added, which stays in the fixture until the test ends.
    pages.push_back(cachecalls_test::pageWith(std::string(static_cast<std::size_t>(size), static_cast<char>('a' + index)),
                                              size));
    auto r = std::make_shared<QvfsxCacheWriteRequest>();
    r->blockletId = text("wf-" + std::to_string(index));
    r->length = size;
    r->buffer = pages.back().buffer;
    r->endOfBlocklet = true;
    return r;
  }

  // The call ids of the transmits (3) that reached the fake, accepted or not, in order.
  std::vector<uint64_t> transmitCallIds() const {
    std::vector<uint64_t> ids;
    // A transmit without a call id appears as 0 rather than being skipped, so the list keeps one
    // entry per transmit and positions can be compared.
    for (const auto& l : cachecalls_test::logOf(cluster, CacheService::kTransfer, 3)) ids.push_back(l.call_id.value_or(0));
    return ids;
  }

  std::string transfer(int node) const { return cluster.address(CacheService::kTransfer, node); }

  std::shared_ptr<QvfsxDistCacheEngine> e;
  std::shared_ptr<QvfsxInodeInfo> file;
  std::vector<cachecalls_test::PageBuffer> pages;
};

TEST_F(CacheReadWritersTest, AFailedTransmitIsSeenByTheNextWriteAndTheOneAfterOpensANewStream) {
  const int64_t size = 1000;
  QvfsxRemoteReplicaWriter w(e, context(), text(transfer(1)));
  EXPECT_EQ(w.init(), 0);
  // The fault hits the next transmit and is then used up, so the transmits of wf-2 and wf-3 go
  // through.
  cluster.addFault(CacheService::kTransfer, 3, CacheFault::rpcError(13005, "disk full"));
  qvo::testing::LogCapture log;
  EXPECT_EQ(w.write(request(0, size)), 0) << "its own failure is not seen yet";
  // The writer does not wait for the reply of a transmit, so the failure of wf-0 comes out here.
  // The message names wf-0 and not the blocklet being written, and wf-1 is lost without having
  // been sent.
  EXPECT_EQ(w.write(request(1, size)), -1);
  EXPECT_TRUE(log.contains("Failed to write to " + transfer(1) + " for blocklet wf-0, offset 0 of file s3://b/d/wf"));
  EXPECT_EQ(transmitCallIds().size(), 1u) << "the second write sends nothing";
  EXPECT_EQ(cachecalls_test::logOf(cluster, CacheService::kTransfer, 4).size(), 1u) << "the failed stream is closed";
  EXPECT_EQ(w.write(request(2, size)), 0);
  EXPECT_EQ(w.write(request(3, size)), 0);
  // The three ids belong to wf-0, wf-2 and wf-3. The first differs because its stream was given
  // up, and the other two share the new stream.
  const auto ids = transmitCallIds();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[1], ids[0]) << "a new call id after the failure";
  EXPECT_EQ(ids[2], ids[1]);
  EXPECT_EQ(*cluster.transmitted("s3://b/d/wf", "wf-2", 0), std::string(size, 'c'));

  EXPECT_EQ(w.close(), 0);
  const auto added = cluster.addBlocklets();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].user, "alice");
  std::vector<std::string> entries;
  for (const auto& i : added[0].infos) {
    // The backed flag is spelled out only when set, so comparing the plain strings also proves
    // that none of the entries carries it.
    entries.push_back(i.blocklet_id + "@" + i.location + ":" + std::to_string(i.size) + (i.backed ? " backed" : ""));
  }
  // A reported location is the node's address, a '#' and the partition id from the reply, here 11,
  // which the fake hands out.
  const std::string at = "@" + transfer(1) + "#11:1000";
  // Each transmit's reply names its blocklet; the close's reply, listing every blocklet of the
  // stream again, adds none.
  EXPECT_EQ(entries, (std::vector<std::string>{"wf-2" + at, "wf-3" + at}));
  EXPECT_EQ(w.close(), 0);
  EXPECT_EQ(cluster.addBlocklets().size(), 1u) << "reported once";
}

TEST_F(CacheReadWritersTest, RepliesWithoutPartitionsReportNothingAndBareHostsAreReportedBare) {
  struct Case {
    const char* name;
    CacheTransmitAnswer answer;
    std::size_t entries;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"without partition ids", CacheTransmitAnswer::kInfosWithoutPartition, 1, transfer(2)},
      {"empty infos", CacheTransmitAnswer::kEmptyInfos, 0, ""},
      {"a table without infos", CacheTransmitAnswer::kNoInfos, 0, ""},
      {"no attachment", CacheTransmitAnswer::kNoAttachment, 0, ""},
      {"bytes no table verifies", CacheTransmitAnswer::kUndecodable, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cluster.setTransmitAnswer(c.answer);
    const std::size_t before = cluster.addBlocklets().size();
    QvfsxRemoteReplicaWriter w(e, context(), text(transfer(2)));
    EXPECT_EQ(w.write(request(0, 100)), 0);
    EXPECT_EQ(w.close(), 0);
    const auto added = cluster.addBlocklets();
    if (c.entries == 0) {
      EXPECT_EQ(added.size(), before) << "nothing to report: no request";
    } else {
      ASSERT_EQ(added.size(), before + 1);
      ASSERT_EQ(added.back().infos.size(), c.entries);
      for (const auto& i : added.back().infos) EXPECT_EQ(i.location, c.location);
    }
  }

  // The size of the whole log is compared, so the check covers the stream's close as well as
  // transmits and reports.
  const std::size_t logged = cluster.log().size();
  QvfsxRemoteReplicaWriter idle(e, context(), text(transfer(2)));
  EXPECT_EQ(idle.close(), 0);
  EXPECT_EQ(cluster.log().size(), logged) << "a writer that never wrote sends nothing";
}

// Partition infos are outside input: an entry without a blocklet id or with a negative size is
// not reported.
TEST_F(CacheReadWritersTest, PartitionEntriesWithoutIdOrWithANegativeSizeAreNotReported) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<flatbuffers::Offset<qvtest::fsw::QvfsxBlockletPartitionInfo>> infos;
  infos.push_back(qvtest::fsw::CreateQvfsxBlockletPartitionInfo(b, b.CreateString("wf-0"), b.CreateString("7"), 100));
  // An offset of 0 leaves the field out of a FlatBuffers table, which is how an entry without a
  // blocklet id arrives. The buffer still verifies, so the writer has to look for the missing
  // field itself.
  infos.push_back(qvtest::fsw::CreateQvfsxBlockletPartitionInfo(b, 0, b.CreateString("7"), 5));
  infos.push_back(qvtest::fsw::CreateQvfsxBlockletPartitionInfo(b, b.CreateString("wf-1"), b.CreateString("7"), -4));
  b.Finish(qvtest::fsw::CreateQvfsxBlockletPartitionInfos(b, b.CreateVector(infos)));
  cluster.addFault(CacheService::kTransfer, 3,
                   CacheFault::replaceReply(std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize())));
  // The fake's own answers carry no entries, so whatever is reported must come from the scripted
  // reply. The partition id 7, instead of the usual 11, confirms it.
  cluster.setTransmitAnswer(CacheTransmitAnswer::kEmptyInfos);
  QvfsxRemoteReplicaWriter w(e, context(), text(transfer(1)));
  EXPECT_EQ(w.write(request(0, 100)), 0);
  EXPECT_EQ(w.close(), 0);
  const auto added = cluster.addBlocklets();
  ASSERT_EQ(added.size(), 1u);
  ASSERT_EQ(added[0].infos.size(), 1u);
  EXPECT_EQ(added[0].infos[0].blocklet_id, "wf-0");
  EXPECT_EQ(added[0].infos[0].location, transfer(1) + "#7");
  EXPECT_EQ(added[0].infos[0].size, 100u);
}

TEST_F(CacheReadWritersTest, AFailedReportOrCloseFailsTheClose) {
  {
    QvfsxRemoteReplicaWriter w(e, context(), text(transfer(1)));
    EXPECT_EQ(w.write(request(0, 100)), 0);
    // Both the transmit and the stream's close succeed here; the report to the namespace is what
    // fails, and close must pass that on instead of returning 0.
    cluster.addFault(CacheService::kNamespace, 1006, CacheFault::rpcError(13005));
    qvo::testing::LogCapture log;
    EXPECT_EQ(w.close(), -1);
    EXPECT_TRUE(log.contains("Failed to add blocklet to namespace for file s3://b/d/wf"));
  }
  {
    QvfsxRemoteReplicaWriter w(e, context(), text(transfer(1)));
    EXPECT_EQ(w.write(request(0, 100)), 0);
    cluster.addFault(CacheService::kTransfer, 4, CacheFault::rpcError(13005));
    // Counted after the block above has made its own attempt at a report, so the comparison covers
    // this writer alone. When the stream's close fails, the entries already collected from the
    // transmit's reply are not reported either.
    const std::size_t before = cluster.addBlocklets().size();
    EXPECT_EQ(w.close(), -1);
    EXPECT_EQ(cluster.addBlocklets().size(), before);
  }
}

// The add-blocklets request as the namespace reads it: flatc's code of the tests' own schema.
TEST_F(CacheReadWritersTest, TheAddBlockletsRequestCarriesTheHeaderAndTheEntries) {
  // Switched on before the call, since the raw bytes are needed below to decode the request
  // independently of the code that encoded it.
  cluster.keepRequests(CacheService::kNamespace, 1006);
  auto entry = [](const char* id, const char* location, uint64_t size) {
    auto i = std::make_shared<QvfsxAddBlockletInfoProto>();
    if (id) i->setBlockletId(text(id));
    i->setLocation(text(location));
    i->setSize(size);
    i->setBacked(false);
    return i;
  };
  auto list = std::make_shared<QvfsxAddBlockletInfoListProto>();
  list->setBlockletInfos(std::make_shared<std::vector<std::shared_ptr<QvfsxAddBlockletInfoProto>>>(
      std::vector<std::shared_ptr<QvfsxAddBlockletInfoProto>>{entry("f-0", "h:1#11", 8), entry("f-1", "h:1", 0)}));
  QvfsxNssAddBlockletRequestProto request;
  request.setRequestHeaderData(cachecalls_test::userHeader("bob")->encode());
  // The header and the list travel as byte fields, each holding a FlatBuffers buffer of its own.
  // That is why the checks decode in two steps, first the request and then the list inside it.
  request.setBlockletsData(list->encode());
  const auto bytes = request.encode();
  EXPECT_EQ(request.encode(), bytes) << "unchanged: the same bytes";
  auto call = std::make_shared<QvfsxSimpleCache2NssCall>(e, 1006, bytes);
  call->executeSync();
  EXPECT_EQ(call->getErrCode(), 0);
  EXPECT_EQ(call->getCallId(), 0u);
  const auto sent = cluster.requests(CacheService::kNamespace, 1006);
  ASSERT_EQ(sent.size(), 1u);
  const auto* r = cachecalls_test::oracleRoot<cachecalls_test::oracle::AddBlockletRequest>(sent[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(cachecalls_test::describeHeader(r->requestHeader()->str()), R"(username="bob")");
  // Kept in a variable because the accessors returned by FlatBuffers point into the bytes they
  // read. With a temporary string, `l` and `second` would dangle.
  const std::string inner = r->blocklets()->str();
  const auto* l = cachecalls_test::oracleRoot<cachecalls_test::oracle::AddBlockletInfoList>(inner);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->blockletInfos()->size(), 2u);
  const auto* second = l->blockletInfos()->Get(1);
  EXPECT_EQ(second->blockletId()->str(), "f-1");
  EXPECT_EQ(second->location()->str(), "h:1");
  using I = cachecalls_test::oracle::AddBlockletInfo;
  // Reading the field would give 0 whether it was written or not, so the test asks the table if
  // the slot is present. FlatBuffers leaves out a scalar equal to its default.
  EXPECT_FALSE(cachecalls_test::tableOf(second)->CheckField(I::VT_SIZE)) << "a size of 0 is left out";
  EXPECT_FALSE(cachecalls_test::tableOf(second)->CheckField(I::VT_BACKED)) << "backed false is left out";
  EXPECT_EQ(l->blockletInfos()->Get(0)->size(), 8u);

  // An entry without a blocklet id has no slot 0; the fake refuses such a list.
  auto bad = std::make_shared<QvfsxAddBlockletInfoListProto>();
  bad->setBlockletInfos(std::make_shared<std::vector<std::shared_ptr<QvfsxAddBlockletInfoProto>>>(
      std::vector<std::shared_ptr<QvfsxAddBlockletInfoProto>>{entry(nullptr, "h:1", 1)}));
  // The encoder accepts an entry without an id and simply omits it; the refusal comes from the
  // receiving side, as the error code of the call below shows.
  const auto badList = bad->encode();
  const auto* bl = cachecalls_test::oracleRoot<cachecalls_test::oracle::AddBlockletInfoList>(*badList);
  ASSERT_TRUE(bl);
  EXPECT_FALSE(cachecalls_test::tableOf(bl->blockletInfos()->Get(0))->CheckField(I::VT_BLOCKLETID));
  QvfsxNssAddBlockletRequestProto refused;
  refused.setRequestHeaderData(cachecalls_test::userHeader("bob")->encode());
  refused.setBlockletsData(badList);
  auto refusedCall = std::make_shared<QvfsxSimpleCache2NssCall>(e, 1006, refused.encode());
  refusedCall->executeSync();
  EXPECT_NE(refusedCall->getErrCode(), 0);
}

TEST_F(CacheReadWritersTest, ReplicaCountsPickTheFirstNodesOfTheProxyReply) {
  struct Case {
    int32_t replica;
    std::set<int> nodes;
  };
  // The proxy reply lists three nodes. 2 takes the first two, and 5 is more than there are and
  // takes all three. 0 and -1 set no limit, so they also take all three rather than none.
  for (const auto& c : std::vector<Case>{{0, {0, 1, 2}}, {2, {0, 1}}, {5, {0, 1, 2}}, {-1, {0, 1, 2}}}) {
    SCOPED_TRACE("replica " + std::to_string(c.replica));
    const std::size_t before = cluster.transmits().size();
    QvfsxDistOnReadCacheWriter w(e, context(c.replica));
    ASSERT_EQ(w.write(request(0, 100)), 0);
    const auto transmits = cluster.transmits();
    std::set<int> nodes;
    for (std::size_t i = before; i < transmits.size(); ++i) nodes.insert(transmits[i].node);
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_EQ(w.close(), 0);
  }
  const auto proxies = cachecalls_test::logOf(cluster, CacheService::kNamespace, 2011);
  EXPECT_EQ(proxies.size(), 4u) << "one proxy-nodes request per writer";
}

TEST_F(CacheReadWritersTest, RandomNodesAskAgainPerBlockletAndCloseThePreviousWriters) {
  // With one replica per blocklet and the node order reversed between the writes, the node that
  // receives blocklet 1 tells which reply was used: node 2 if the writer asked again, node 1 if it
  // kept the old list.
  QvfsxDistOnReadCacheWriter w(e, context(1, true));
  cluster.setProxyNodes(transfer(1) + ";" + transfer(2));
  ASSERT_EQ(w.write(request(0, 100)), 0);
  cluster.setProxyNodes(transfer(2) + ";" + transfer(1));
  ASSERT_EQ(w.write(request(1, 100)), 0);
  // The check for a blocklet already sent comes before the question for nodes, so this write
  // neither asks the namespace nor closes the current writers. The count of two node requests
  // below depends on that.
  ASSERT_EQ(w.write(request(1, 100)), 0) << "cached already: nothing sent";
  EXPECT_EQ(cachecalls_test::logOf(cluster, CacheService::kNamespace, 2011).size(), 2u);
  const auto transmits = cluster.transmits();
  ASSERT_EQ(transmits.size(), 2u);
  EXPECT_EQ(transmits[0].node, 1);
  EXPECT_EQ(transmits[1].node, 2) << "the first node of the second reply";
  EXPECT_EQ(cluster.addBlocklets().size(), 1u) << "the first writer was closed and reported";
  EXPECT_EQ(w.close(), 0);
  EXPECT_EQ(cluster.addBlocklets().size(), 2u);
}

TEST_F(CacheReadWritersTest, QueuedBlockletsGoInOneDynamicCacheRequestAtClose) {
  const int64_t B = blockletSize();
  metrics->reset();
  {
    SCOPED_TRACE("a blocklet is cached once, whichever way comes first");
    // Writing and queueing share one record of the blocklets already dealt with. Whichever comes
    // first claims the blocklet, and the other returns 0 without doing anything, so callers cannot
    // take 0 as proof that data was sent.
    QvfsxDistOnReadCacheWriter w(e, context(1, false, 2));
    EXPECT_EQ(w.asyncWrite(0), 0);
    EXPECT_EQ(w.write(request(0, 100)), 0) << "queued already";
    EXPECT_TRUE(cluster.transmits().empty());
    ASSERT_EQ(w.write(request(1, B)), 0);
    EXPECT_EQ(w.asyncWrite(1), 0) << "sent already: not queued";
    EXPECT_EQ(cluster.transmits().size(), 1u);
  }
  // The fake's storage services listen apart from its transfer services: the node list names
  // the storage addresses here, where the dynamic-cache request goes.
  cluster.setProxyNodes(cluster.address(CacheService::kStorage, 1) + ";" + cluster.address(CacheService::kStorage, 2));
  // Clears what the writer above may have counted, so that the byte counter checked below belongs
  // to the next writer alone.
  metrics->reset();
  {
    QvfsxDistOnReadCacheWriter w(e, context(1, false, 2));
    EXPECT_EQ(w.asyncWrite(2), 0);
    EXPECT_EQ(w.asyncWrite(0), 0);
    // A repeated index is not queued again. After 2, 0 and 0 there are two entries, which equals
    // the maximum of 2 and is not yet a reason to flush; index 3 makes three, and shouldFlush
    // turns true.
    EXPECT_EQ(w.asyncWrite(0), 0);
    EXPECT_FALSE(w.shouldFlush());
    EXPECT_EQ(w.asyncWrite(3), 0);  // starts at the file's end
    EXPECT_TRUE(w.shouldFlush()) << "more than the maximum";
    EXPECT_EQ(w.close(), 0);
  }
  const auto requests = cluster.dynamicCaches();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].node, 1) << "the first node of the proxy reply";
  EXPECT_EQ(requests[0].path, "s3://b/d/wf");
  EXPECT_EQ(requests[0].blob_id, "wf");
  EXPECT_EQ(requests[0].user, "alice");
  EXPECT_FALSE(requests[0].use_ram_cache);
  using Pair = std::pair<int32_t, int32_t>;
  // Each pair is an index and the bytes the file has there, in queueing order. The file is 2.5
  // blocklets long, so index 2 has B / 2 left, index 0 a full B, and index 3 would start at 3B,
  // past the end, and gets 0. The counter adds the same lengths: B / 2 + B + 0.
  EXPECT_EQ(*requests[0].blocklets,
            (std::vector<Pair>{{2, static_cast<int32_t>(B / 2)}, {0, static_cast<int32_t>(B)}, {3, 0}}));
  EXPECT_EQ(counter(QvfsxClientMetricsSystem::kAsyncCacheWriteBytes), B / 2 + B);
  // The dynamic-cache request is a best effort: neither an error nor an answer slower than the
  // wait makes close fail. The delay of 600 ms lies well above the wait of 100 ms, so the second
  // pass really runs into the wait.
  for (auto fault : {CacheFault::rpcError(13005), CacheFault::delayed(std::chrono::milliseconds(600))}) {
    SCOPED_TRACE(fault.kind == CacheFault::Kind::kRpcError ? "a failing request" : "a request slower than the wait");
    cluster.addFault(CacheService::kStorage, 2015, fault);
    QvfsxDistOnReadCacheWriter w(e, context());
    w.setDynamicCacheWaitMillis(100);
    EXPECT_EQ(w.asyncWrite(1), 0);
    EXPECT_EQ(w.close(), 0);
  }
  // One request from the writer above and one from each pass of the loop: failed and late requests
  // reached the node too.
  EXPECT_EQ(cachecalls_test::logOf(cluster, CacheService::kStorage, 2015).size(), 3u);
  // Writes go to the transfer services, so the node list has to name those again before the next
  // writer transmits.
  cluster.setProxyNodes(transfer(0) + ";" + transfer(1) + ";" + transfer(2));
  {
    SCOPED_TRACE("nothing queued: no request, the replica writers still closed");
    QvfsxDistOnReadCacheWriter w(e, context());
    ASSERT_EQ(w.write(request(0, 100)), 0);
    const std::size_t reports = cluster.addBlocklets().size();
    const std::size_t dynamic = cachecalls_test::logOf(cluster, CacheService::kStorage, 2015).size();
    // Reset after the write and before close, so the 100 bytes found afterwards must have been
    // counted by close itself.
    metrics->reset();
    EXPECT_EQ(w.close(), 0);
    EXPECT_EQ(cachecalls_test::logOf(cluster, CacheService::kStorage, 2015).size(), dynamic);
    EXPECT_EQ(cluster.addBlocklets().size(), reports + 1);
    EXPECT_EQ(counter(QvfsxClientMetricsSystem::kCacheWriteBytes), 100) << "the metrics still reported";
  }
  {
    SCOPED_TRACE("queued blocklets and no node");
    cluster.setProxyNodes(std::nullopt);
    QvfsxDistOnReadCacheWriter w(e, context());
    // Queueing succeeds without any node, because nodes are looked up at close. That is where the
    // missing list turns into an error, whereas a direct write needs them at once and fails
    // itself.
    EXPECT_EQ(w.asyncWrite(1), 0);
    qvo::testing::LogCapture log;
    EXPECT_EQ(w.close(), -1);
    EXPECT_TRUE(log.contains("Failed to get dest nodes to do async cache"));
    EXPECT_EQ(w.write(request(0, 100)), -1);
    EXPECT_TRUE(log.contains("Failed to init writer for writing cache for blocklet wf-0 of file s3://b/d/wf"));
  }
}

TEST_F(CacheReadWritersTest, AFailedReplicaWriteDropsTheWritersAndTheNextBlockletAsksAgain) {
  QvfsxDistOnReadCacheWriter w(e, context());
  cluster.setProxyNodes(transfer(1));
  cluster.addFault(CacheService::kTransfer, 3, CacheFault::rpcError(13005));
  EXPECT_EQ(w.write(request(0, 100)), 0);
  qvo::testing::LogCapture log;
  // Blocklet 0's failure comes out in this write. The sole replica writer is dropped, no location
  // remains and the write fails, but blocklet 1 had been marked before that.
  EXPECT_EQ(w.write(request(1, 100)), -1);
  EXPECT_TRUE(log.contains("Failed to find any write location for s3://b/d/wf"));
  EXPECT_EQ(w.write(request(1, 100)), 0) << "blocklet 1 stays marked: not tried again";
  // With no writers left, the next unmarked blocklet asks for nodes anew, which makes two requests
  // in all, and reaches the node over a fresh stream.
  EXPECT_EQ(w.write(request(2, 100)), 0);
  EXPECT_EQ(cachecalls_test::logOf(cluster, CacheService::kNamespace, 2011).size(), 2u);
  EXPECT_EQ(*cluster.transmitted("s3://b/d/wf", "wf-2", 0), std::string(100, 'c'));
  EXPECT_EQ(w.close(), 0);
  // Cleaning up after close must be harmless, as the writers are gone by then.
  w.cleanUp();
}

// The add-blocklets report names each blocklet the writer transmitted once, whichever replies
// list it (a part's reply and the close's, on every lane), and no blocklet it did not transmit:
// entries a reply adds for another file's blocklet or one never sent are left out.
using MendRemoteReplicaReportTest = CacheReadWritersTest;

TEST_F(MendRemoteReplicaReportTest, EachTransmittedBlockletIsReportedOnceAndNoOther) {
  const std::string at = "@" + transfer(1) + "#11:100";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> entries;  // "<id>@<location>:<size>", in report order
  };
  // Builds a reply of the test's choosing. The partition id is the fake's usual 11, so a wrongly
  // accepted entry would look like a genuine one apart from its blocklet id and could not be told
  // by its location.
  const auto foreign = [this](std::vector<std::pair<std::string, int64_t>> listed) {
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<qvtest::fsw::QvfsxBlockletPartitionInfo>> infos;
    for (const auto& [id, size] : listed) {
      infos.push_back(qvtest::fsw::CreateQvfsxBlockletPartitionInfo(b, b.CreateString(id), b.CreateString("11"), size));
    }
    b.Finish(qvtest::fsw::CreateQvfsxBlockletPartitionInfos(b, b.CreateVector(infos)));
    return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  };
  const std::vector<Case> cases = {
      {"each part's reply, then the close's listing all", [] {}, {"wf-0" + at, "wf-1" + at, "wf-2" + at}},
      {"a part's reply naming other blocklets too",
       [&] {
         // other-0 belongs to another file. wf-9 has this file's prefix but was never sent, so
         // checking the prefix would not be enough: the writer has to remember what it
         // transmitted.
         cluster.addFault(CacheService::kTransfer, 3,
                          CacheFault::replaceReply(foreign({{"wf-0", 100}, {"other-0", 100}, {"wf-9", 100}})));
       },
       {"wf-0" + at, "wf-1" + at, "wf-2" + at}},
      {"a close's reply naming another file's blocklet",
       [&] {
         // wf-2 is listed twice in one reply and has also been named by its own transmit's reply,
         // so entries must be matched against those already collected as well as within a single
         // reply.
         cluster.addFault(CacheService::kTransfer, 4,
                          CacheFault::replaceReply(foreign({{"other-3", 100}, {"wf-2", 100}, {"wf-2", 100}})));
       },
       {"wf-0" + at, "wf-1" + at, "wf-2" + at}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes any fault the case before did not use up, which would otherwise hit this case's
    // calls.
    cluster.clearFaults();
    c.arrange();
    const std::size_t before = cluster.addBlocklets().size();
    QvfsxRemoteReplicaWriter w(e, context(), text(transfer(1)));
    ASSERT_EQ(w.init(), 0);
    // Lane 0 carries blocklets 0 and 2 and lane 1 carries blocklet 1. Their replies must still end
    // up in one report without repeats, which is why exactly one more request is expected after
    // close.
    ASSERT_EQ(w.writeOnLane(0, request(0, 100)), 0);
    ASSERT_EQ(w.writeOnLane(1, request(1, 100)), 0);
    ASSERT_EQ(w.writeOnLane(0, request(2, 100)), 0);
    ASSERT_EQ(w.close(), 0);
    const auto added = cluster.addBlocklets();
    ASSERT_EQ(added.size(), before + 1);
    std::vector<std::string> entries;
    for (const auto& i : added.back().infos) {
      entries.push_back(i.blocklet_id + "@" + i.location + ":" + std::to_string(i.size));
    }
    std::sort(entries.begin(), entries.end());  // the lanes' replies arrive in any order
    EXPECT_EQ(entries, c.entries);
  }
}

// A dynamic-cache request the node answers late (past the writer's wait, well within the RPC
// time-out of 20 s): close and the drop of the writer after it take about the wait, not the
// request's time; the request still reached the node.
using MendDynamicCacheWaitTest = CacheReadWritersTest;

TEST_F(MendDynamicCacheWaitTest, CloseAndTheDropAfterItAreBoundedByTheWait) {
  auto c = std::make_shared<QvfsxStoreConfig>();
  // The RPC time-out of 20 s is far above the delay of 6 s, so the request cannot end early on its
  // own. If close returns soon, it is because of the writer's wait.
  c->setString("vozedevo.rpc.timeout", "20000");
  c->setString("vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
  auto patient = std::make_shared<QvfsxDistCacheEngine>();
  patient->init(std::make_shared<QvfsxCacheConnectorOptions>(c));
  patient->start();
  cluster.setProxyNodes(cluster.address(CacheService::kStorage, 1));
  cluster.addFault(CacheService::kStorage, 2015, CacheFault::delayed(std::chrono::milliseconds(6000)));
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner scope puts the writer's destruction inside the measured time. A destructor that
    // waited for the outstanding request would push the total to about 6 s even though close had
    // returned.
    QvfsxDistOnReadCacheWriter w(patient, context());
    w.setDynamicCacheWaitMillis(200);
    EXPECT_EQ(w.asyncWrite(1), 0);
    EXPECT_EQ(w.close(), 0);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The bound of 3 s leaves a slow machine ample room above 200 ms and still lies well below the 6
  // s of the reply.
  EXPECT_LT(took, std::chrono::seconds(3)) << "close and drop wait about the 200 ms wait, not the 6 s reply";
  EXPECT_EQ(cachecalls_test::logOf(cluster, CacheService::kStorage, 2015).size(), 1u);
  patient->stop();
}

}  // namespace
}  // namespace cacheread_test
