// The download and random download calls against a fake storage node holding a blocklet: what
// each request carries, a pre-read range served without a request, ranges that do not match
// downloaded again, one call id for every range and the close; short and longer answers, failed
// pre-reads, missing RPC clients and failing nodes all give -1 with the caller's buffer untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cachecalls_transfer_fixture.h"
#include "core/rpc/qvo_rpc_client.h"
#include "corecall/qvfsx_client_download_call.h"
#include "corecall/qvfsx_client_random_download_call.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

using qvtest::CacheDownloadAnswer;
using qvtest::CacheFault;

std::string blockletData() {
  std::string s(64 << 10, '\0');
  // i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so aligned ranges
  // differ too. Byte 0 is 0, byte 256 is 1793, stored as 1, and byte 4096 is 28688, stored as 16.
  // A range read from the wrong offset therefore shows up in the comparison.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// Puts blocklet 2 of inode-4 on transfer node 1, partition 1, and gives the tests helpers that
// read it and count requests. Method 5 is the download, 6 the close of its stream and 7 the random
// download.
class CacheCallsDownloadTest : public CacheCallsTest {
 protected:
  void SetUp() override {
    CacheCallsTest::SetUp();
    data = blockletData();
    cluster.putBlocklet({"inode-4", 2, data, {{1, 1}}});
    // Requests have to be kept from before the first call, because sent() counts the kept ones and
    // the tests compare their contents.
    cluster.keepRequests(CacheService::kTransfer, 5);
    cluster.keepRequests(CacheService::kTransfer, 7);
    location = text(cluster.address(CacheService::kTransfer, 1) + "#1");
  }

  // Without arguments this makes a call on a newly made default engine and the fixture's location.
  // Tests that compare connections or need other settings pass their own engine.
  std::shared_ptr<QvfsxClientDownloadCall> download(std::shared_ptr<QvfsxDistCacheEngine> e = nullptr,
                                                    Bytes at = nullptr, bool dataVerify = true) {
    return std::make_shared<QvfsxClientDownloadCall>(e ? e : engine(), at ? at : location,
                                                     readContext(fileOf("inode-4", 1 << 30), nullptr, dataVerify));
  }

  // getBuffer into a buffer of sentinels; the bytes it holds afterwards.
  std::pair<int32_t, std::string> get(QvfsxClientDownloadCall& call, int64_t offset, int64_t length) {
    // The '#' filling makes a partial copy visible: after a failure the buffer must still consist
    // of '#' alone.
    std::string buf(static_cast<std::size_t>(length), '#');
    const int32_t rc = call.getBuffer(2, blocklet, offset, length, buf.data());
    return {rc, buf};
  }
  std::string range(int64_t offset, int64_t length) const {
    return data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }
  std::size_t sent(int method) const { return cluster.requests(CacheService::kTransfer, method).size(); }

  std::string data;
  Bytes blocklet = text("inode-4-2");
  Bytes location;
};

TEST_F(CacheCallsDownloadTest, PreReadRangesAreServedWithoutARequest) {
  auto call = download();
  EXPECT_EQ(get(*call, 0, 4096), std::make_pair(0, range(0, 4096)));
  EXPECT_EQ(sent(5), 1u);
  // preRead sends its request at once, so the count rises to 2 here and the matching getBuffer
  // below adds nothing.
  call->preRead(2, blocklet, 4096, 4096);
  EXPECT_EQ(sent(5), 2u);
  EXPECT_EQ(get(*call, 4096, 4096), std::make_pair(0, range(4096, 4096)));
  EXPECT_EQ(sent(5), 2u) << "the held range served it";
  EXPECT_EQ(get(*call, 4096, 4096), std::make_pair(0, range(4096, 4096)));
  EXPECT_EQ(sent(5), 3u) << "a served range is not held any more";
  call->preRead(2, blocklet, 8192, 4096);
  // Request 4 was the pre-read at 8192. Offset 100 does not match it, so the held range is given
  // up and request 5 fetches the 1000 bytes asked for.
  EXPECT_EQ(get(*call, 100, 1000), std::make_pair(0, range(100, 1000)));
  EXPECT_EQ(sent(5), 5u) << "a mismatch drops the held range and downloads the one asked";
  call->close();

  const auto requests = cluster.requests(CacheService::kTransfer, 5);
  EXPECT_EQ(describeDownload(requests[0]),
            R"(requestHeader{username="alice"},blockletId="inode-4-2",readLocation=1,offset=0,length=4096,)"
            R"(partitionId=1)");
  // Index 4 is the fifth request, the one sent after the mismatch; it carries the offset and
  // length of the read, not those of the dropped pre-read.
  EXPECT_EQ(describeDownload(requests[4]),
            R"(requestHeader{username="alice"},blockletId="inode-4-2",readLocation=1,offset=100,length=1000,)"
            R"(partitionId=1)");
  const auto downloads = logOf(cluster, CacheService::kTransfer, 5);
  const auto closes = logOf(cluster, CacheService::kTransfer, 6);
  // Five downloads share one stream, so a single close with the same call id ends it.
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].call_id, call->getCallId());
  EXPECT_EQ(closes[0].attachment_size, 0u);
  EXPECT_EQ(closes[0].outcome, qvtest::CacheOutcome::kReply);
  for (const auto& d : downloads) EXPECT_EQ(d.call_id, call->getCallId());
  EXPECT_NE(download()->getCallId(), call->getCallId()) << "each call draws its own id";
}

TEST_F(CacheCallsDownloadTest, FewerBytesThanAskedGiveMinusOneAndLeaveTheBufferAlone) {
  struct Case {
    const char* name;
    std::function<int32_t(QvfsxClientDownloadCall&, std::string&)> read;
    int32_t rc;
    std::function<std::string()> expected;  // the caller's buffer afterwards
    std::size_t requests;
  };
  const std::string untouched(1024, '#');
  // The length asked for is the buffer's size, 1024 bytes, in every case below.
  const auto into = [&](QvfsxClientDownloadCall& c, std::string& buf, int64_t offset) {
    return c.getBuffer(2, blocklet, offset, static_cast<int64_t>(buf.size()), buf.data());
  };
  // The range past the end starts at 65436 in a blocklet of 65536 bytes, so only 100 of its 1024
  // bytes exist. Existing bytes are not handed over in part: the read fails as a whole.
  const std::vector<Case> cases = {
      {"a short answer",
       [&](auto& c, auto& buf) {
         cluster.setDownloadAnswer({.cut = 1});
         return into(c, buf, 0);
       },
       -1, [&] { return untouched; }, 1},
      {"a range past the blocklet's end", [&](auto& c, auto& buf) { return into(c, buf, 64 * 1024 - 100); }, -1,
       [&] { return untouched; }, 1},
      {"a held range longer than asked serves the part asked",
       [&](auto& c, auto& buf) {
         // The held 2048 bytes start at the offset asked for, so the first 1024 are copied out and
         // no second request goes out.
         c.preRead(2, blocklet, 0, 2048);
         return into(c, buf, 0);
       },
       0, [&] { return range(0, 1024); }, 1},
      {"a held range shorter than asked",
       [&](auto& c, auto& buf) {
         // One request in total means the held 512 bytes count as the answer although they are too
         // few; the range is not downloaded again.
         c.preRead(2, blocklet, 0, 512);
         return into(c, buf, 0);
       },
       -1, [&] { return untouched; }, 1},
      {"a held pre-read that came short",
       [&](auto& c, auto& buf) {
         // The cut applies to the pre-read alone. The node answers in full again before getBuffer,
         // so the -1 can only come from the held short answer.
         cluster.setDownloadAnswer({.cut = 10});
         c.preRead(2, blocklet, 0, 1024);
         cluster.setDownloadAnswer({});
         return into(c, buf, 0);
       },
       -1, [&] { return untouched; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases leave a cut behind, so the answer is reset before each of them.
    cluster.setDownloadAnswer({});
    // Kept requests add up over the cases, so each case is judged by the difference.
    const std::size_t before = sent(5);
    auto call = download();
    std::string buf = untouched;
    EXPECT_EQ(c.read(*call, buf), c.rc);
    EXPECT_EQ(buf, c.expected());
    EXPECT_EQ(sent(5) - before, c.requests);
  }
}

TEST_F(CacheCallsDownloadTest, FailuresGiveMinusOneWithoutRetry) {
  const auto quickTimeout = engine({{"vozedevo.rpc.timeout", "400"}});
  auto failing = download();
  cluster.setDownloadAnswer({.failing_nodes = {1}, .error_code = 5123, .error_text = "disk gone"});
  qvo::testing::LogCapture log;
  // The failure is only logged at this point; the caller learns of it from the next getBuffer for
  // the range.
  failing->preRead(2, blocklet, 0, 4096);
  EXPECT_TRUE(log.contains("Failed to download blocklet inode-4-2, offset 0, length 4096, call id " +
                           std::to_string(failing->getCallId()) + ", error "))
      << log.text();
  EXPECT_NE(log.text().find("disk gone"), std::string::npos);
  // The node is healthy again from here, which proves that the -1 below is the held failure and
  // not a new one.
  cluster.setDownloadAnswer({});
  EXPECT_EQ(get(*failing, 0, 4096).first, -1) << "the failed pre-read is the answer";
  EXPECT_EQ(sent(5), 1u) << "no retry";
  EXPECT_TRUE(log.contains("Failed to receive data from remote for blocklet inode-4-2, offset 0"));

  qvo::testing::LogCapture noClient;
  // The text has a partition but no port. The partition is still parsed as 1, while no RPC client
  // can be made, so the read fails and leaves the buffer as it was.
  auto unreachable = download(nullptr, text("no-port#1"));
  EXPECT_FALSE(unreachable->getRpcClient());
  EXPECT_EQ(unreachable->getPartitionId(), 1);
  EXPECT_EQ(get(*unreachable, 0, 16), std::make_pair(-1, std::string(16, '#')));
  const std::string t = noClient.text();
  const auto rpc = t.find("Failed to transmit due to RPC failure");
  ASSERT_NE(rpc, std::string::npos) << t;
  // Searching from the position of the RPC failure checks the order of the two messages as well as
  // their presence.
  EXPECT_NE(t.find("Failed to receive data from remote for blocklet inode-4-2, offset 0", rpc), std::string::npos) << t;
  unreachable->close();

  // Downloads are sent again after a time-out (they are idempotent): every attempt waits.
  cluster.addFault(CacheService::kTransfer, 5, CacheFault::delayed(std::chrono::milliseconds(1500)), 4);
  auto slow = download(quickTimeout);
  EXPECT_EQ(get(*slow, 0, 16).first, -1) << "past the RPC time-out";
  // Delays that no try used up would otherwise slow the downloads that follow.
  cluster.clearFaults();
  // The number of tries before the time-out is not fixed, so the count is taken afterwards and
  // compared with the one after the close.
  const std::size_t afterSlow = sent(5);

  cluster.addFault(CacheService::kTransfer, 6, CacheFault::rpcError(5124, "no such stream"));
  auto closing = download();
  qvo::testing::LogCapture closeLog;
  // A close that the node refuses is reported in the log only; there is no result to check.
  closing->close();
  EXPECT_TRUE(closeLog.contains("Failed to close download stream, call id " + std::to_string(closing->getCallId()) +
                                ", error "))
      << closeLog.text();
  EXPECT_EQ(sent(5), afterSlow) << "a close sends no download";
}

// A random range large enough to be received in place arrives whole; a short answer or a failing
// node gives -1 with the buffer untouched, and the connection carries the next range.
TEST_F(CacheCallsDownloadTest, ALargeRandomRangeArrivesWholeOrNotAtAll) {
  // The blocklet is 8192 bytes longer than the 1 MiB range. Starting at 4096, the range has 4096
  // unread bytes on either side, so a shifted answer would differ from the expected one.
  std::string large((1 << 20) + 8192, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 11 + (i >> 13));
  cluster.putBlocklet({"inode-4", 3, large, {{1, 1}}});
  const auto e = engine();
  auto call = std::make_shared<QvfsxClientRandomDownloadCall>(e, readContext(fileOf("inode-4", 1 << 30)),
                                                              text("inode-4-3"), 4096, 1 << 20, location, false);
  const std::string untouched(1 << 20, '#');
  struct Case {
    const char* name;
    CacheDownloadAnswer answer;
    int32_t rc;
  };
  // The order matters: the last full read comes after a short answer and an error, and shows that
  // neither left bytes behind that spoil the next answer.
  for (const Case& c : {Case{"whole", {}, 0}, Case{"one byte short", {.cut = 1}, -1},
                        Case{"a failing node", {.failing_nodes = {1}}, -1}, Case{"whole again", {}, 0}}) {
    SCOPED_TRACE(c.name);
    cluster.setDownloadAnswer(c.answer);
    std::string buf = untouched;
    EXPECT_EQ(call->getBuffer(buf.data()), c.rc);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 1 MiB.
    EXPECT_TRUE(buf == (c.rc == 0 ? large.substr(4096, 1 << 20) : untouched));
  }
  cluster.setDownloadAnswer({});
  // Four cases and four requests: neither the short answer nor the failing node led to a second
  // try.
  EXPECT_EQ(sent(7), 4u);
}

TEST_F(CacheCallsDownloadTest, RequestsCarryTheContextsFlagAndTheLocationsPartition) {
  // A location without '#' has no partition. The call reports -1 for it, and the request text
  // below has no partitionId at all, while the false flag from the context does appear.
  auto call = download(nullptr, text(cluster.address(CacheService::kTransfer, 1)), false);
  EXPECT_EQ(call->getPartitionId(), -1);
  EXPECT_EQ(get(*call, 10, 20), std::make_pair(0, range(10, 20)));
  EXPECT_EQ(describeDownload(cluster.requests(CacheService::kTransfer, 5).back()),
            R"(requestHeader{username="alice"},blockletId="inode-4-2",readLocation=1,offset=10,length=20,)"
            R"(dataVerify=false)");
  ASSERT_EQ(cluster.downloads().size(), 1u);
  EXPECT_FALSE(cluster.downloads()[0].data_verify);
  EXPECT_EQ(cluster.downloads()[0].table_call_id, 0u);
}

TEST_F(CacheCallsDownloadTest, ARandomDownloadSendsOneRangePerGetBufferAndNeverCloses) {
  const auto e = engine();
  auto call = std::make_shared<QvfsxClientRandomDownloadCall>(e, readContext(fileOf("inode-4", 1 << 30)), blocklet, 300,
                                                              50, location, false);
  std::string buf(50, '#');
  EXPECT_EQ(call->getBuffer(buf.data()), 0);
  EXPECT_EQ(buf, range(300, 50));
  std::string changed = data;
  changed.replace(300, 50, std::string(50, 'z'));
  // Storing the blocklet again under the same key changes what the node holds. The second
  // getBuffer must return the new bytes, so the call cannot be keeping the first answer.
  cluster.putBlocklet({"inode-4", 2, changed, {{1, 1}}});
  EXPECT_EQ(call->getBuffer(buf.data()), 0);
  EXPECT_EQ(buf, std::string(50, 'z')) << "a fresh buffer per request";
  const auto requests = cluster.requests(CacheService::kTransfer, 7);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(describeDownload(requests[0]),
            R"(requestHeader{username="alice"},blockletId="inode-4-2",readLocation=1,offset=300,length=50,)"
            R"(partitionId=1,dataVerify=false)")
      << "the flag given, not the context's";
  for (const auto& d : logOf(cluster, CacheService::kTransfer, 7)) EXPECT_EQ(d.call_id, call->getCallId());

  // The node now sends 49 of the 50 bytes; the buffer must not receive even those.
  cluster.setDownloadAnswer({.cut = 1});
  std::string keep(50, '#');
  EXPECT_EQ(call->getBuffer(keep.data()), -1);
  EXPECT_EQ(keep, std::string(50, '#'));
  cluster.setDownloadAnswer({});

  qvo::testing::LogCapture log;
  auto unreachable = std::make_shared<QvfsxClientRandomDownloadCall>(e, readContext(fileOf("inode-4", 1)), blocklet, 0,
                                                                     8, text("no-port"), true);
  EXPECT_EQ(unreachable->getBuffer(keep.data()), -1);
  EXPECT_TRUE(log.contains("Failed to transmit due to RPC failure")) << log.text();
  EXPECT_TRUE(log.contains("Failed to receive data from remote for blocklet inode-4-2, offset 0")) << log.text();
  cluster.addFault(CacheService::kTransfer, 7, CacheFault::rpcError(5125, "gone"));
  EXPECT_EQ(call->getBuffer(keep.data()), -1);
  EXPECT_TRUE(log.contains("Failed to random download blocklet inode-4-2, call id " +
                           std::to_string(call->getCallId()) + ", error "))
      << log.text();
  // The random call carries its call id in each request but opens no stream to end, so method 6
  // never reaches the node.
  EXPECT_TRUE(logOf(cluster, CacheService::kTransfer, 6).empty()) << "no close for a random download";
}

using MendDownloadTest = CacheCallsDownloadTest;

// A node answering 4 MiB for a range of 4 KiB: each kind of download gives -1 with the caller's
// buffer untouched and says why, and the client reads no more than the head of each answer (at
// most the range and a frame's overhead per try) off the connection, never the answer whole.
TEST_F(MendDownloadTest, AnAnswerLongerThanTheRangeFailsBeforeItIsReceived) {
  constexpr int64_t kAsked = 4096;
  const auto e = engine();
  const std::string longer(4 << 20, 'L');
  cluster.setTransferData(5, longer);
  cluster.setTransferData(7, longer);
  // The byte counter belongs to one channel, so the bound below means something only if the
  // downloads use it too. That is why the cases share one engine instead of taking the default new
  // one from download().
  auto rpc = e->getTransferClient()->initClient(text(cluster.address(CacheService::kTransfer, 1)));
  ASSERT_TRUE(rpc);
  const auto channel = std::dynamic_pointer_cast<qvrt::net::Channel>(rpc->getChannel(false));
  ASSERT_TRUE(channel);
  struct Case {
    const char* name;
    int method;
    std::function<int32_t(char*)> read;
  };
  const std::vector<Case> cases = {
      {"download", 5, [&](char* buf) { return download(e)->getBuffer(2, blocklet, 0, kAsked, buf); }},
      {"held pre-read", 5,
       [&](char* buf) {
         auto call = download(e);
         call->preRead(2, blocklet, 0, kAsked);
         // The pre-read meets the overlong answer, and this call then has to return that failure
         // rather than any of the bytes.
         return call->getBuffer(2, blocklet, 0, kAsked, buf);
       }},
      {"random download (on the caller's thread)", 7,
       [&](char* buf) {
         return std::make_shared<QvfsxClientRandomDownloadCall>(e, readContext(fileOf("inode-4", 1 << 30)), blocklet,
                                                                0, kAsked, location, true)
             ->getBuffer(buf);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvo::testing::LogCapture log;
    const std::size_t triesBefore = sent(c.method);
    const std::uint64_t readBefore = channel->bytesReceived();
    std::string buf(kAsked, '#');
    EXPECT_EQ(c.read(buf.data()), -1);
    EXPECT_TRUE(buf == std::string(kAsked, '#')) << "the buffer is left alone";
    const std::size_t tries = sent(c.method) - triesBefore;
    EXPECT_GE(tries, 1u);
    // The limit grows with the number of tries, as each may read one head. A single try may take
    // 4096 bytes plus the frame overhead, far below the 4194304 bytes of the full answer.
    EXPECT_LE(channel->bytesReceived() - readBefore, tries * (kAsked + qvrt::net::Controller::kReplyFrameOverhead));
    EXPECT_TRUE(log.contains("Reply attachment of 4194304 bytes is longer than the 4096 bytes asked from " +
                             cluster.address(CacheService::kTransfer, 1)))
        << log.text();
  }
}

}  // namespace
}  // namespace cachecalls_test
