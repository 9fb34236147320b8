// The transmit call against a fake storage node: frames whose footer the tests read back, one
// call id in the envelope and the footer of every part and in the close, the data region exactly
// the part's length of a longer page, partition infos in every answer form, a failure that
// sticks, and parts refused before anything is sent (page gone or short, offset or length past
// 32 bits, no RPC client).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cachecalls_transfer_fixture.h"
#include "common/qvfsx_cache_write_request.h"
#include "corecall/qvfsx_cache_transmit_call.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

using qvtest::CacheFault;
using qvtest::CacheTransmitAnswer;

// Makes transmit calls and parts for one file, /w/file with id inode-6, and reads back what the
// call and the fake node hold afterwards. The tests combine transmit(), part() and infos(), and
// count sent parts with frames().
class CacheCallsTransmitTest : public CacheCallsTest {
 protected:
  void SetUp() override {
    // Comes first, as the lines below already use the cluster.
    CacheCallsTest::SetUp();
    // Method 3 carries the parts and method 4 the close. Both are kept from the start so that
    // frames() counts every part of the test.
    cluster.keepRequests(CacheService::kTransfer, 3);
    cluster.keepRequests(CacheService::kTransfer, 4);
    node = text(cluster.address(CacheService::kTransfer, 1));
  }

  // Makes a new call each time, with a call id of its own. Without a target it goes to transfer
  // node 1, the address set in SetUp.
  std::shared_ptr<QvfsxCacheTransmitCall> transmit(Bytes to = nullptr, int32_t policy = 1, bool ram = false) {
    return std::make_shared<QvfsxCacheTransmitCall>(
        engine(), writeContext(fileOf("inode-6", 1 << 20, "/w/file"), policy, ram), to ? to : node);
  }

  // A part of `data` at `offset` of blocklet inode-6-<index>, on a page twice as long.
  std::shared_ptr<QvfsxCacheWriteRequest> part(int index, const std::string& data, int64_t offset, bool end) {
    // For the 10 bytes of "first-part" the page has 84. A call that sent the page rather than
    // r->length bytes would thus be noticed.
    auto p = pageWith(data, static_cast<int64_t>(data.size()) * 2 + 64);
    // The vector holds the page after this method returns; the buffer alone would not keep it.
    // Tests also reach the newest page through pages.back().
    pages.push_back(p);
    auto r = std::make_shared<QvfsxCacheWriteRequest>();
    r->blockletId = text("inode-6-" + std::to_string(index));
    r->length = static_cast<int64_t>(data.size());
    r->buffer = p.buffer;
    r->offset = offset;
    r->endOfBlocklet = end;
    return r;
  }

  std::vector<std::string> infos(const QvfsxCacheTransmitCall& call) {
    const auto i = call.getParitionInfos();
    if (!i) return {"<none>"};
    std::vector<std::string> out;
    if (const auto& list = i->getInfos()) {
      for (const auto& e : *list) {
        out.push_back((e->getBlockletId() ? *e->getBlockletId() : "<absent>") + " " +
                      (e->getPartitionId() ? *e->getPartitionId() : "<absent>") + " " + std::to_string(e->getSize()));
      }
    }
    return out;
  }

  std::size_t frames() const { return cluster.requests(CacheService::kTransfer, 3).size(); }

  Bytes node;
  // Holds the pages of all parts until the test ends.
  std::vector<PageBuffer> pages;
};

// Sends two parts of one blocklet and closes, then checks the infos after each step, the stored
// bytes, both footers and the call id at every place it is carried.
TEST_F(CacheCallsTransmitTest, PartsAndCloseShareOneCallIdAndCarryExactlyTheirBytes) {
  auto call = transmit(nullptr, 2, true);
  call->transmitBlocklet(part(0, "first-part", 0, false));
  ASSERT_TRUE(call->isSuccess()) << call->getErrCode();
  EXPECT_EQ(infos(*call), std::vector<std::string>{"inode-6-0 11 10"});
  call->transmitBlocklet(part(0, "second", 10, true));
  // The size is now that of both parts, 10 + 6 = 16, not that of the last one.
  EXPECT_EQ(infos(*call), std::vector<std::string>{"inode-6-0 11 16"});
  call->close();
  EXPECT_TRUE(call->isSuccess());
  EXPECT_EQ(infos(*call), std::vector<std::string>{"inode-6-0 11 16"}) << "the close names what the call stored";

  EXPECT_EQ(cluster.transmitted("/w/file", "inode-6-0", 0), std::optional<std::string>("first-part"))
      << "the frame's data region is the part, not the page";
  EXPECT_EQ(cluster.transmitted("/w/file", "inode-6-0", 10), std::optional<std::string>("second"));
  const auto sent = cluster.requests(CacheService::kTransfer, 3);
  ASSERT_EQ(sent.size(), 2u);
  // The data comes first in the frame, before the footer, so the first 10 characters are the part.
  EXPECT_EQ(sent[0].substr(0, 10), "first-part");
  const std::string id = std::to_string(call->getCallId());
  // offset=0 and endOfBlocklet=false are defaults and therefore missing from this footer; the
  // second part's footer has both fields.
  EXPECT_EQ(describeFooter(footerOfFrame(sent[0])), R"(requestHeader{username="alice"},callId=)" + id +
                                                        R"(,fullPath="/w/file",blockletId="inode-6-0",length=10,)"
                                                        R"(localReplicaPolicy=2,useRamCache=true)");
  EXPECT_EQ(describeFooter(footerOfFrame(sent[1])), R"(requestHeader{username="alice"},callId=)" + id +
                                                        R"(,fullPath="/w/file",blockletId="inode-6-0",offset=10,)"
                                                        R"(length=6,localReplicaPolicy=2,endOfBlocklet=true,)"
                                                        R"(useRamCache=true)");
  EXPECT_EQ(describeCloseTransmit(cluster.requests(CacheService::kTransfer, 4).back()),
            R"(requestHeader{username="alice"})");
  // The close request has no call id among its described fields, so the envelope's id in the log
  // is what ties it to the parts.
  for (int method : {3, 4}) {
    for (const auto& e : logOf(cluster, CacheService::kTransfer, method)) EXPECT_EQ(e.call_id, call->getCallId());
  }
  // A second call to the same node for the same file must still get another id.
  EXPECT_NE(transmit()->getCallId(), call->getCallId());
}

// Goes through the answer forms of the fake. The infos may lack the partition id, the entries or
// the whole object, and the part still counts as transmitted.
TEST_F(CacheCallsTransmitTest, PartitionInfosInEveryAnswerForm) {
  struct Case {
    CacheTransmitAnswer answer;
    std::vector<std::string> infos;
  };
  const std::vector<Case> cases = {
      {CacheTransmitAnswer::kInfos, {"inode-6-3 11 5"}},
      {CacheTransmitAnswer::kInfosWithoutPartition, {"inode-6-3 <absent> 5"}},
      {CacheTransmitAnswer::kEmptyInfos, {}},
      {CacheTransmitAnswer::kNoInfos, {}},
      {CacheTransmitAnswer::kNoAttachment, {"<none>"}},
      {CacheTransmitAnswer::kUndecodable, {"<none>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    cluster.setTransmitAnswer(c.answer);
    // A new call per case, so that no infos are left over from the case before.
    auto call = transmit();
    call->transmitBlocklet(part(3, "abcde", 0, true));
    EXPECT_TRUE(call->isSuccess()) << "an answer without infos is no failure";
    EXPECT_EQ(infos(*call), c.infos);
  }
}

// Sends a failing, a good and another failing part on one call, then a failing close. The error
// code goes 5201, 5201, 5202, 5203: success leaves it alone and each new failure takes its place.
TEST_F(CacheCallsTransmitTest, AFailureSticksUntilAnotherReplacesIt) {
  // Failures are set per blocklet id and offset, so they must match the parts sent below;
  // inode-6-2 has none and succeeds.
  cluster.failTransmitPart("inode-6-1", 0, 5201, "disk full");
  cluster.failTransmitPart("inode-6-3", 0, 5202, "gone");
  auto call = transmit();
  // Created before the first part, since the messages of both the part and the close are looked up
  // in it.
  qvo::testing::LogCapture log;
  call->transmitBlocklet(part(1, "one", 0, true));
  EXPECT_EQ(call->getErrCode(), 5201);
  EXPECT_TRUE(
      log.contains("Failed to transmit blocklet inode-6-1, call id " + std::to_string(call->getCallId()) + ", error "))
      << log.text();
  call->transmitBlocklet(part(2, "two", 0, true));
  EXPECT_EQ(call->getErrCode(), 5201) << "a later success does not clear it";
  EXPECT_FALSE(call->isSuccess());
  EXPECT_EQ(infos(*call), std::vector<std::string>{"inode-6-2 11 3"}) << "its infos are still read";
  call->transmitBlocklet(part(3, "three", 0, true));
  EXPECT_EQ(call->getErrCode(), 5202);
  EXPECT_NE(call->getErrMsg()->find("gone"), std::string::npos);
  // Set for method 4, so it meets the close and not a part.
  cluster.addFault(CacheService::kTransfer, 4, CacheFault::rpcError(5203, "close refused"));
  call->close();
  EXPECT_EQ(call->getErrCode(), 5203);
  EXPECT_TRUE(
      log.contains("Failed to close transmit stream, call id " + std::to_string(call->getCallId()) + ", error "))
      << log.text();
}

// Each case spoils one property of an otherwise good part and expects code 13006, the message, a
// log line with the detail, and no frame at the node.
TEST_F(CacheCallsTransmitTest, PartsThatCannotBeSentAsAskedFailWithNothingSent) {
  struct Case {
    const char* name;
    // A function rather than a finished request, because the first case drops pages.back(): that
    // must be the page of the part just made, not of a later case.
    std::function<std::shared_ptr<QvfsxCacheWriteRequest>()> request;
    const char* message;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"the page is gone",
       [&] {
         auto r = part(0, "data", 0, true);
         // The vector holds the last reference to the page, so this destroys it while the request
         // still has its buffer.
         pages.back().page.reset();
         return r;
       },
       "Failed to transmit due to IOBuffer page failure",
       "Failed to transmit due to IOBuffer page failure, page is null when get buffer"},
      {"no buffer",
       [&] {
         auto r = part(0, "data", 0, true);
         r->buffer.reset();
         return r;
       },
       "Failed to transmit due to IOBuffer page failure", "page is null when get buffer"},
      {"a page shorter than the part",
       [&] {
         auto r = part(0, "data", 0, true);
         // 1048576 bytes are asked of a page that has 4 * 2 + 64 = 72.
         r->length = 1 << 20;
         return r;
       },
       "Failed to transmit due to IOBuffer page failure", "page holds"},
      {"an offset past 32 bits",
       [&] {
         auto r = part(0, "data", 0, true);
         // 2147483648 is one more than the largest signed 32-bit value.
         r->offset = int64_t{1} << 31;
         return r;
       },
       "Failed to transmit: offset or length exceeds 32 bits", "offset 2147483648"},
      {"a length past 32 bits",
       [&] {
         auto r = part(0, "data", 0, true);
         // 4294967300 cut to 32 bits would be 4, exactly the length of "data", so a check made
         // after narrowing would let it pass. It also exceeds the 72-byte page; the expected
         // message shows that the range is checked ahead of the page size.
         r->length = (int64_t{1} << 32) + 4;
         return r;
       },
       "Failed to transmit: offset or length exceeds 32 bits", "length 4294967300"},
      {"a negative offset",
       [&] {
         auto r = part(0, "data", 0, true);
         // A negative offset counts as out of range too and gets the same message.
         r->offset = -1;
         return r;
       },
       "Failed to transmit: offset or length exceeds 32 bits", "offset -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = transmit();
    qvo::testing::LogCapture log;
    call->transmitBlocklet(c.request());
    EXPECT_EQ(call->getErrCode(), 13006);
    EXPECT_EQ(*call->getErrMsg(), c.message);
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
    EXPECT_EQ(frames(), 0u);
  }
  // Stronger than the frame count: no request of any method was logged, on any service.
  EXPECT_TRUE(cluster.log().empty());
}

// Both steps fail on the client's side with messages of their own, and the cluster logs nothing.
TEST_F(CacheCallsTransmitTest, WithoutAnRpcClientPartsAndCloseFail) {
  // An address without a port, for which no RPC client can be made.
  auto call = transmit(text("no-port"));
  qvo::testing::LogCapture log;
  call->transmitBlocklet(part(0, "data", 0, true));
  EXPECT_EQ(call->getErrCode(), 13006);
  EXPECT_EQ(*call->getErrMsg(), "Failed to transmit due to RPC failure");
  // The close is still tried after the failed part, and its message replaces the part's.
  call->close();
  EXPECT_EQ(*call->getErrMsg(), "Failed to close transmit due to RPC failure");
  EXPECT_TRUE(log.contains("Failed to close transmit due to RPC failure")) << log.text();
  EXPECT_TRUE(cluster.log().empty());
}

// A part lent as pieces (the write-back's parts where the reads left them) goes out as one frame
// whose data region is the pieces in order; pieces that do not make the part's length are refused
// before anything is sent. The pieces' owner is let go once the part is sent.
class PerfTransmitPiecesTest : public CacheCallsTransmitTest {
 protected:
  // Makes a part from pieces and no buffer. The weak pointer handed back lets the test see when
  // the owner of the bytes is released without keeping it alive itself.
  std::shared_ptr<QvfsxCacheWriteRequest> pieced(const std::vector<std::string>& texts, int64_t length,
                                                 std::weak_ptr<const void>* watched) {
    // The owner has its own copy of the texts, and the pieces are made from that copy.
    auto owner = std::make_shared<std::vector<std::string>>(texts);
    *watched = owner;
    auto r = std::make_shared<QvfsxCacheWriteRequest>();
    r->blockletId = text("inode-6-0");
    r->length = length;
    r->offset = 0;
    r->endOfBlocklet = true;
    // Must run before the owner is moved into the request, which leaves the local pointer null.
    for (const auto& t : *owner) r->pieces.emplace_back(t);
    r->piecesOwner = std::move(owner);
    return r;
  }
};

// Sums the pieces against the length: 6 + 7 + 5 = 18 is sent, and an empty piece changes nothing.
// Four bytes are refused both for a length of 5 and for one of 3, so the match has to be exact.
TEST_F(PerfTransmitPiecesTest, PiecesAreThePartsBytesInOrderOrNothingIsSent) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int64_t length;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"three pieces", {"first-", "second-", "third"}, 18, true},
      {"an empty piece among them", {"ab", "", "cd"}, 4, true},
      {"pieces short of the length", {"ab", "cd"}, 5, false},
      {"pieces past the length", {"ab", "cd"}, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames add up over the cases, so each one compares with its own starting count.
    const std::size_t before = frames();
    std::weak_ptr<const void> watched;
    auto call = transmit();
    // The request is a temporary, gone at the end of this statement. If the owner is still alive
    // on the next line, the call has kept it.
    call->transmitBlocklet(pieced(c.pieces, c.length, &watched));
    // Checked before the cases part ways, so it holds for refused pieces as well as for sent ones.
    EXPECT_TRUE(watched.expired()) << "the pieces are not kept after the send";
    if (!c.sent) {
      EXPECT_EQ(call->getErrCode(), 13006);
      EXPECT_EQ(*call->getErrMsg(), "Failed to transmit due to IOBuffer page failure");
      EXPECT_EQ(frames(), before);
      continue;
    }
    ASSERT_TRUE(call->isSuccess()) << call->getErrCode();
    std::string joined;
    // The expected data region is the pieces joined without separators; the frame must start with
    // it and the node must have stored the same.
    for (const auto& p : c.pieces) joined += p;
    EXPECT_EQ(cluster.transmitted("/w/file", "inode-6-0", 0), std::optional<std::string>(joined));
    ASSERT_EQ(frames(), before + 1);
    const auto sent = cluster.requests(CacheService::kTransfer, 3).back();
    EXPECT_EQ(sent.substr(0, joined.size()), joined);
    EXPECT_EQ(describeFooter(footerOfFrame(sent)),
              R"(requestHeader{username="alice"},callId=)" + std::to_string(call->getCallId()) +
                  R"(,fullPath="/w/file",blockletId="inode-6-0",length=)" + std::to_string(c.length) +
                  R"(,localReplicaPolicy=1,endOfBlocklet=true)");
  }
}

}  // namespace
}  // namespace cachecalls_test
