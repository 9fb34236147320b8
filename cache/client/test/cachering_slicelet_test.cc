// Slicelet reads and status questions of the hash-ring connector against the fake cluster's three
// storage nodes: the key of each range, the node the ring picks for it, the reply forms, a node
// dropped after a failed read until the next update, short and unreadable replies, no ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cachering_fixture.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "testing/log_capture.h"

namespace cachering_test {
namespace {

// Checks how slicelet reads and status questions are routed, answered and refused by running real
// engine calls against a fake cluster. A typical test stores bytes or a status in the cluster,
// sets the form of the next answers or plants a fault, makes the call through the engine, then
// compares the result with the cluster's own log of what reached which node. The expected node
// comes from the engine's current ring, so the tests hold for any placement of keys. Dropped nodes
// change that ring, and a node list update brings them back. The constant is the 64 MiB span of
// one slicelet, so offset divided by it gives the index in a key.
constexpr int64_t kSlicelet = 64LL << 20;

// Builds a fresh read call with no namespace connector and an empty request; only the range is
// set. The engine leaves its answer in the call itself, so a test that checks for untouched fields
// needs a new call for each read.
std::shared_ptr<QvfsxBlockletReaderReadCall> readCall(int64_t offset, int64_t length) {
  auto call = std::make_shared<QvfsxBlockletReaderReadCall>(std::shared_ptr<QvfsxClientNsConnector>(),
                                                            std::make_shared<QvfsxSimpleRequest>());
  call->setOffset(offset);
  call->setLength(length);
  return call;
}

std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  // The factor 31 is odd, so any 256 consecutive bytes are all different and a read from a wrong
  // offset shows up, unless it is off by a multiple of 256. Byte 10 is 10 * 31 + 7 = 317, stored
  // as 61.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + 7);
  return s;
}

TEST(SliceletKey, PathAndSliceletIndexOnly) {
  struct Case {
    const char* name;
    int64_t offset;
    const char* key;
  };
  // The key is the URL's path plus "-" and the offset divided by 64 MiB, rounded down: 5 *
  // kSlicelet + 17 gives index 5, and kSlicelet - 1 still gives 0. Scheme, authority and a
  // trailing slash do not count, so equal paths in two buckets share a key. A name that is no URL
  // gives an empty path but keeps its index.
  const std::vector<Case> cases = {
      {"tarvo://bucket/warehouse/t/f.orc", 0, "/warehouse/t/f.orc-0"},
      {"tarvo://bucket/warehouse/t/f.orc", kSlicelet - 1, "/warehouse/t/f.orc-0"},
      {"tarvo://bucket/warehouse/t/f.orc", kSlicelet, "/warehouse/t/f.orc-1"},
      {"tarvo://bucket/warehouse/t/f.orc", 5 * kSlicelet + 17, "/warehouse/t/f.orc-5"},
      {"tarvo://other-bucket/warehouse/t/f.orc/", 0, "/warehouse/t/f.orc-0"},
      {"oss://host:9/warehouse/t/f.orc", kSlicelet, "/warehouse/t/f.orc-1"},
      {"not a url at all", 0, "-0"},
      {"", kSlicelet, "-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QvfsxDistSliceletCacheConnector::hashKey(text(c.name), c.offset), c.key) << c.name << " @" << c.offset;
  }
  // A null name is treated like an empty one and must not be dereferenced.
  EXPECT_EQ(QvfsxDistSliceletCacheConnector::hashKey(nullptr, 0), "-0");
}

class SliceletReadTest : public RingTest {
 protected:
  // The storage node the ring names for the key.
  int ringNode(const std::shared_ptr<QvfsxDistCacheEngine>& e, const std::string& key) {
    std::string node;
    // This asks the live ring, so the answer changes once a node is dropped. A test that needs the
    // original owner must call it before the failure.
    EXPECT_TRUE(e->getSliceletConnector()->nodeOf(key, node));
    return nodeIndex(node);
  }
};

TEST_F(SliceletReadTest, ReadCallFormTakesDataSizeAndBackendFromTheOwningNode) {
  auto e = engine();
  const std::string name = "tarvo://bucket/dht/file-a";
  const std::string bytes = patterned(4096);
  cluster.putSlicelet(name, bytes);
  // The first field wraps the data in a reply table, the second makes the reply short when it is
  // not 0, and the third is the backend flag that the call must hand on.
  cluster.setSliceletAnswer({true, 0, true});
  auto inode = fileInode(name, static_cast<int64_t>(bytes.size()), "etag-7");

  auto call = readCall(100, 1000);
  ASSERT_EQ(e->sliceletRead(inode, call), 0);
  ASSERT_TRUE(call->getDhtData());
  EXPECT_EQ(*call->getDhtData(), bytes.substr(100, 1000));
  // The size is that of the whole file, 4096, not of the 1000 bytes read.
  EXPECT_EQ(call->getFileSize(), 4096);
  EXPECT_TRUE(call->getBackend());

  const auto reads = cluster.sliceletReads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].node, ringNode(e, "/dht/file-a-0"));
  EXPECT_EQ(reads[0].path, name);
  EXPECT_EQ(reads[0].etag, std::optional<std::string>("etag-7"));
  EXPECT_EQ(reads[0].offset, 100);
  EXPECT_EQ(reads[0].size, 1000);
  // Each slicelet read carries a call id of its own.
  auto again = readCall(0, 10);
  ASSERT_EQ(e->sliceletRead(inode, again), 0);
  std::vector<std::uint64_t> ids;
  for (const auto& l : cluster.log()) {
    // A missing id is recorded as 0, so the check of the first id against 0 also catches a read
    // sent without one.
    if (l.service == CacheService::kTransfer && l.method_id == 8) ids.push_back(l.call_id.value_or(0));
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[0], 0u);
}

TEST_F(SliceletReadTest, EachOffsetGoesToTheNodeOfItsSliceletKey) {
  auto e = engine();
  // Names whose index-0 and index-1 keys lie on different nodes show the index is used.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "tarvo://b/many/f" + std::to_string(i);
    cluster.putSlicelet(name, patterned(16));
    auto inode = fileInode(name, 3 * kSlicelet);
    // The four offsets fall in indexes 0, 0, 1 and 2, on both sides of the first boundary. With 40
    // names that makes the 160 reads expected below.
    for (int64_t offset : {int64_t{0}, kSlicelet - 1, kSlicelet, 2 * kSlicelet + 5}) {
      cluster.setSliceletAnswer({false, 0, false});
      std::vector<char> buf(8);
      // The length is 0 and the result is ignored, because only the node that receives the request
      // matters here.
      e->sliceletRead(inode, offset, 0, buf.data());
    }
  }
  const auto reads = cluster.sliceletReads();
  ASSERT_EQ(reads.size(), 160u);
  std::set<int> nodesSeen;
  for (const auto& r : reads) {
    // The key is rebuilt from the logged path and offset, so the node must have been sent the
    // offset within the file, not one counted from the start of the slicelet.
    const std::string key = QvfsxDistSliceletCacheConnector::hashKey(text(r.path), r.offset);
    EXPECT_EQ(r.node, ringNode(e, key)) << key;
    nodesSeen.insert(r.node);
  }
  // Without this, a ring that put every key on one node would pass the loop above.
  EXPECT_EQ(nodesSeen.size(), 3u);
}

TEST_F(SliceletReadTest, BufferFormCopiesExactlyTheLengthAndFailsShortReplies) {
  auto e = engine();
  const std::string name = "tarvo://bucket/dht/raw";
  const std::string bytes = patterned(300);
  cluster.putSlicelet(name, bytes);
  cluster.setSliceletAnswer({false, 0, false});
  auto inode = fileInode(name, 300);
  // The buffer is 14 bytes longer than the 50 asked, so a write past the length would overwrite
  // some of the filler.
  std::string buf(64, '#');
  ASSERT_EQ(e->sliceletRead(inode, 10, 50, buf.data()), 0);
  EXPECT_EQ(buf.substr(0, 50), bytes.substr(10, 50));
  EXPECT_EQ(buf.substr(50), std::string(14, '#')) << "nothing past the length";

  // The node answers fewer bytes than asked: the caller reads the backend, its buffer untouched.
  cluster.setSliceletAnswer({false, 5, false});
  std::string shortBuf(64, '#');
  EXPECT_EQ(e->sliceletRead(inode, 10, 50, shortBuf.data()), -1);
  EXPECT_EQ(shortBuf, std::string(64, '#'));
}

TEST_F(SliceletReadTest, FailedReadCallDropsTheNodeUntilTheNextUpdate) {
  auto e = engine();
  const std::string name = "tarvo://bucket/dht/flaky";
  cluster.putSlicelet(name, patterned(100));
  auto inode = fileInode(name, 100);
  // The owner is taken before the fault, since the failed read removes it from the ring.
  const int owner = ringNode(e, "/dht/flaky-0");

  // The fault hits one call only: the next read, sent to another node, succeeds.
  cluster.addFault(CacheService::kTransfer, 8, qvtest::CacheFault::rpcError(5001, "disk gone"));
  qvo::testing::LogCapture log;
  EXPECT_EQ(e->sliceletRead(inode, readCall(0, 10)), -1);
  EXPECT_TRUE(log.contains("read slicelet error, fallback to read backend and delete " +
                           cluster.address(CacheService::kStorage, owner) + " from node ring"));
  EXPECT_EQ(e->getSliceletConnector()->nodesCount(), 2u);

  ASSERT_EQ(e->sliceletRead(inode, readCall(0, 10)), 0);
  // With two nodes left the same key maps to another node, and later reads go there without the
  // caller doing anything.
  const int stand_in = cluster.sliceletReads().back().node;
  EXPECT_NE(stand_in, owner);
  EXPECT_EQ(stand_in, ringNode(e, "/dht/flaky-0"));

  e->updateNodes(nodeList());
  ASSERT_EQ(e->sliceletRead(inode, readCall(0, 10)), 0);
  EXPECT_EQ(cluster.sliceletReads().back().node, owner) << "the update lists the node again";

  // The buffer form leaves the node on the ring.
  cluster.setSliceletAnswer({false, 0, false});
  cluster.addFault(CacheService::kTransfer, 8, qvtest::CacheFault::rpcError(5001, "disk gone"));
  std::vector<char> buf(10);
  // The same fault as above, but the buffer form only reports -1 and all three nodes stay.
  EXPECT_EQ(e->sliceletRead(inode, 0, 10, buf.data()), -1);
  EXPECT_EQ(e->getSliceletConnector()->nodesCount(), 3u);
}

TEST_F(SliceletReadTest, ShortOrUnreadableRepliesFailTheReadCall) {
  auto e = engine();
  const std::string name = "tarvo://bucket/dht/short";
  cluster.putSlicelet(name, patterned(1000));
  auto inode = fileInode(name, 1000);
  struct Case {
    const char* what;
    qvtest::CacheSliceletAnswer answer;
    int64_t offset, length;
    int32_t result;
  };
  // A reply may be shorter than the range only where the file ends: at offset 950 of 1000 bytes,
  // 50 bytes answer a request for 100 and the read succeeds. One byte missing inside the file
  // fails it, and so do raw bytes, as this form needs the table to decode the reply.
  const std::vector<Case> cases = {
      {"data shorter than the range", {true, 1, false}, 0, 100, -1},
      {"raw bytes, no reply table", {false, 0, false}, 0, 100, -1},
      {"the file's end within the range", {true, 0, false}, 950, 100, 0},
      {"whole range", {true, 0, false}, 900, 100, 0},
  };
  for (const auto& c : cases) {
    cluster.setSliceletAnswer(c.answer);
    auto call = readCall(c.offset, c.length);
    EXPECT_EQ(e->sliceletRead(inode, call), c.result) << c.what;
    if (c.result != 0) {
      EXPECT_FALSE(call->getDhtData()) << c.what;
      EXPECT_EQ(call->getFileSize(), -1) << c.what;
    }
  }
  // Only a failed call costs a node its place; a reply that arrives but cannot be used does not.
  EXPECT_EQ(e->getSliceletConnector()->nodesCount(), 3u) << "a node that answered stays";
}

using MendSliceletReplyTest = SliceletReadTest;

// A node answering more bytes than the range asks: both forms refuse the reply (-1, the caller
// reads the backend) and leave the buffer or the read call untouched. The reply limit is the
// range (and, in the read-call form, the reply table around it): a far longer reply fails as its
// head arrives instead of being received whole.
TEST_F(MendSliceletReplyTest, ARangeAnsweredWithMoreBytesIsRefusedInBothForms) {
  constexpr std::size_t k8MiB = 8u << 20;
  auto e = engine();
  const std::string name = "tarvo://bucket/dht/long";
  const std::string bytes = patterned(300);
  cluster.putSlicelet(name, bytes);
  auto inode = fileInode(name, 300);
  // The 100 is the length used by the read-call cases below and must change with them.
  const std::string tableLimit = std::to_string(100 + QvfsxDistSliceletCacheConnector::kReplyTableAllowance);
  struct Case {
    const char* what;
    bool table;
    int64_t length;
    std::size_t longBy;
    // Points into the two strings declared below, which must therefore outlive the cases.
    const char* refusedOnArrival;  // the channel's refusal, null: refused once read
  };
  const std::string rawLimit = "longer than the 50 bytes asked";
  const std::string tableLimitText = "longer than the " + tableLimit + " bytes asked";
  // The raw limit is exact, so 51 bytes for 50 are already refused on arrival. In the read-call
  // form 101 bytes and their table still fit into 100 plus the allowance, so that reply is
  // received and refused only after decoding. The 8 MiB cases subtract the length so that the data
  // totals 8 MiB.
  const std::vector<Case> cases = {
      {"buffer form, one byte more", false, 50, 1, rawLimit.c_str()},
      {"buffer form, 8 MiB for 50 bytes", false, 50, k8MiB - 50, rawLimit.c_str()},
      {"read-call form, one byte more", true, 100, 1, nullptr},
      {"read-call form, 8 MiB for 100 bytes", true, 100, k8MiB - 100, tableLimitText.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed read call takes its node off the ring: every case starts on the whole ring.
    e->updateNodes(nodeList());
    cluster.setSliceletAnswer({c.table, 0, false, c.longBy});
    qvo::testing::LogCapture log;
    if (c.table) {
      auto call = readCall(10, c.length);
      EXPECT_EQ(e->sliceletRead(inode, call), -1);
      EXPECT_FALSE(call->getDhtData());
      EXPECT_EQ(call->getFileSize(), -1);
    } else {
      // The 16 spare bytes also show a write beyond the range.
      std::string buf(static_cast<std::size_t>(c.length) + 16, '%');
      EXPECT_EQ(e->sliceletRead(inode, 10, c.length, buf.data()), -1);
      EXPECT_EQ(buf.find_first_not_of('%'), std::string::npos) << "nothing of the reply is taken";
    }
    if (c.refusedOnArrival) {
      EXPECT_TRUE(log.contains(c.refusedOnArrival)) << log.text().substr(0, 4000);
    } else {
      EXPECT_FALSE(log.contains("bytes asked")) << "a reply of the table's size is received";
    }
  }
  // The same node answering the range exactly is taken in both forms.
  e->updateNodes(nodeList());
  cluster.setSliceletAnswer({false, 0, false, 0});
  std::string buf(50, '%');
  ASSERT_EQ(e->sliceletRead(inode, 10, 50, buf.data()), 0);
  EXPECT_EQ(buf, bytes.substr(10, 50));
  cluster.setSliceletAnswer({true, 0, false, 0});
  auto call = readCall(10, 100);
  ASSERT_EQ(e->sliceletRead(inode, call), 0);
  ASSERT_TRUE(call->getDhtData());
  EXPECT_EQ(*call->getDhtData(), bytes.substr(10, 100));
}

TEST_F(SliceletReadTest, WithoutNodesNothingIsSent) {
  auto e = engine(false);
  // An empty address and a null entry are both skipped, which leaves a ring without nodes.
  e->updateNodes(std::make_shared<QvfsxDistSliceletCacheConnector::NodeList>(
      QvfsxDistSliceletCacheConnector::NodeList{text(""), nullptr}));
  auto inode = fileInode("tarvo://b/x", 10);
  qvo::testing::LogCapture log;
  EXPECT_EQ(e->sliceletRead(inode, readCall(0, 10)), -1);
  std::vector<char> buf(10);
  EXPECT_EQ(e->sliceletRead(inode, 0, 10, buf.data()), -1);
  Bytes status;
  // With no node to ask, the question itself fails with -1, unlike a status call that was sent and
  // failed, which returns 0.
  EXPECT_EQ(e->getFileStatusFromSts(text("tarvo://b/x"), std::make_shared<QvfsxCltStatusRequestProto>(), status,
                                    nullptr),
            -1);
  EXPECT_TRUE(log.contains("node ring is empty!, fallback to read backend"));
  for (const auto& l : cluster.log()) {
    // Other calls may appear in the log; only transfers and the file status method are ruled out.
    EXPECT_FALSE(l.service == CacheService::kTransfer || l.method_id == 2016) << l.method_id;
  }
}

TEST_F(SliceletReadTest, NodeListIsSortedInPlaceAndItsOrderChangesNoChoice) {
  auto a = engine(false);
  auto b = engine(false);
  auto forward = nodeList();
  // A list of its own in reverse order, so each engine sorts a separate list.
  auto backward = std::make_shared<QvfsxDistSliceletCacheConnector::NodeList>(forward->rbegin(), forward->rend());
  a->updateNodes(forward);
  b->updateNodes(backward);
  for (const auto& list : {forward, backward}) {
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end(), [](const Bytes& x, const Bytes& y) { return *x < *y; }));
  }
  auto byText = std::make_shared<QvfsxDistSliceletCacheConnector::NodeList>(
      QvfsxDistSliceletCacheConnector::NodeList{text("10.0.0.9:8101"), text("10.0.0.10:8101")});
  QvfsxDistSliceletCacheConnector(nullptr).updateNodes(byText);
  EXPECT_EQ(*(*byText)[0], "10.0.0.10:8101") << "byte order, not numeric";
  for (int i = 0; i < 200; ++i) {
    const std::string key = "/t/part-" + std::to_string(i) + "-0";
    std::string na, nb;
    ASSERT_TRUE(a->getSliceletConnector()->nodeOf(key, na));
    ASSERT_TRUE(b->getSliceletConnector()->nodeOf(key, nb));
    EXPECT_EQ(na, nb) << key;
  }
}

// Status and link status go to the node of the path's index-0 key, whatever the offset of reads.
TEST_F(SliceletReadTest, StatusQuestionsUseTheIndexZeroKey) {
  auto e = engine();
  const std::string path = "tarvo://bucket/dht/status-file";
  const std::string statusBytes = *fileStatus(path, 77)->encode();
  cluster.putFileletStatus(path, statusBytes);
  const int owner = ringNode(e, "/dht/status-file-0");

  auto request = std::make_shared<QvfsxCltStatusRequestProto>();
  request->setRequestHeaderData(cachecalls_test::userHeader("alice")->encode());
  request->setPath(text(path));
  auto asking = std::make_shared<QvfsxBlockletReaderReadCall>(std::shared_ptr<QvfsxClientNsConnector>(),
                                                              std::make_shared<QvfsxSimpleRequest>());
  Bytes status;
  ASSERT_EQ(e->getFileStatusFromSts(text(path), request, status, asking), 0);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, statusBytes);
  EXPECT_EQ(asking->getRequestObject()->getErrorCode(), 0);

  auto link = std::make_shared<QvfsxCltLinkStatusRequestProto>();
  link->setRequestHeaderData(cachecalls_test::userHeader("alice")->encode());
  link->setPath(text("tarvo://bucket/dht/status-file/"));
  // Starts filled, so the check below proves that a reply without status clears the output instead
  // of leaving the old value.
  Bytes none = text("stale");
  ASSERT_EQ(e->getFileLinkStatusFromSts(text("tarvo://bucket/dht/status-file/"), link, none, asking), 0);
  EXPECT_FALSE(none) << "a reply without status";

  std::vector<qvtest::CacheLogEntry> asked;
  for (const auto& l : cluster.log()) {
    if (l.method_id == 2016 || l.method_id == 2017) asked.push_back(l);
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].method_id, 2016);
  EXPECT_EQ(asked[1].method_id, 2017);
  for (const auto& l : asked) {
    EXPECT_EQ(l.node, owner);
    // The id is present and 0, whereas slicelet reads carry distinct ids.
    EXPECT_EQ(l.call_id, std::optional<std::uint64_t>(0));
    EXPECT_EQ(l.user, "alice");
  }

  // A failed status call is no failure of the question: its outcome goes to the asking call.
  cluster.addFault(CacheService::kStorage, 2016, qvtest::CacheFault::rpcError(5002, "node busy"));
  Bytes failed;
  // The return value 0 says only that a node was asked. Callers must read the error code on the
  // asking call's request to tell a failure from a reply without status.
  ASSERT_EQ(e->getFileStatusFromSts(text(path), request, failed, asking), 0);
  EXPECT_FALSE(failed);
  EXPECT_EQ(asking->getRequestObject()->getErrorCode(), 5002);
  // A reply that does not decode fails the status call.
  cluster.addFault(CacheService::kStorage, 2016, qvtest::CacheFault::invalidFlatBuffers());
  Bytes unreadable;
  ASSERT_EQ(e->getFileStatusFromSts(text(path), request, unreadable, asking), 0);
  EXPECT_FALSE(unreadable);
  // The new code replaces the 5002 left by the previous question, as the same asking call is used
  // throughout.
  EXPECT_EQ(asking->getRequestObject()->getErrorCode(), 13006);
  ASSERT_TRUE(asking->getRequestObject()->getErrorMessage());
  EXPECT_EQ(*asking->getRequestObject()->getErrorMessage(), "Failed to parse filelet status reply");
}

}  // namespace
}  // namespace cachering_test
