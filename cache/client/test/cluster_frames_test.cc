// Transmit frames (data, footer table, six length digits) built and parsed, malformed frames
// refused with the buffer intact, and sending over a congested stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fbproto/qvfsx_request_header_proto.h"
#include "fbproto/qvfsx_transmit_proto.h"
#include "rpc/qvfsx_brpc_util.h"
#include "runtime/net/rpc_stream.h"
#include "testing/log_capture.h"

namespace {

using Footer = QvfsxStsTransmitBlockletRequestProto;
using qvrt::net::IOBuf;

// Fills the footer with values other than zero, since zero scalars are not stored and would not
// test the encoding. The request header is encoded first and nested as bytes, and getRequestHeader
// turns them back into an object after parsing.
std::shared_ptr<Footer> footer(const std::string& path = "/f/part", int32_t length = 5) {
  auto f = std::make_shared<Footer>();
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(std::make_shared<std::string>("alice"));
  f->setRequestHeaderData(header->encode());
  f->setCallId(0x1122334455667788ULL);
  f->setFullPath(std::make_shared<std::string>(path));
  f->setBlockletId(std::make_shared<std::string>("blk-7"));
  f->setOffset(4096);
  f->setLength(length);
  f->setLocalReplicaPolicy(2);
  f->setEndOfBlocklet(true);
  f->setUseRamCache(true);
  return f;
}

TEST(TransmitFrames, BuildAndParse) {
  struct Case {
    const char* name;
    std::string data;
    bool iobufForm;
    std::string before;  // already in the output buffer
  };
  // The frame must come out the same from both overloads, with no data at all, and when the output
  // buffer already holds bytes.
  const std::vector<Case> cases = {
      {"string data", "hello", false, ""},
      {"iobuf data", "hello", true, ""},
      {"no data", "", false, ""},
      {"after existing bytes", "xyz", true, "earlier"},
  };
  for (const auto& c : cases) {
    auto f = footer();
    // The footer is encoded here a second time, apart from the call under test, to work out the
    // exact bytes and length the frame should contain.
    const std::string encoded = *f->encode();
    IOBuf out(c.before);
    const int rc = c.iobufForm ? QvfsxBrpcUtil::generateTransmitBuf(f, IOBuf(c.data), out, true)
                               : QvfsxBrpcUtil::generateTransmitBuf(f, std::make_shared<std::string>(c.data), out, false);
    ASSERT_EQ(rc, 0) << c.name;
    char digits[8];
    // Pads to six digits, so 180 becomes "000180". With the closing null that takes 7 of the 8
    // bytes.
    std::snprintf(digits, sizeof(digits), "%06zu", encoded.size());
    EXPECT_EQ(out.to_string(), c.before + c.data + encoded + digits) << c.name;

    std::shared_ptr<Footer> parsed;
    std::shared_ptr<IOBuf> data;
    // Parsing works from the end: the last six digits give the footer's length, the footer stands
    // before them, and what remains is data. The frame holds no data length, so bytes already in
    // the buffer come back as data too: "earlier" and "xyz" give "earlierxyz".
    ASSERT_EQ(QvfsxBrpcUtil::parseTransmitBuf(out, parsed, data), 0) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    ASSERT_TRUE(parsed && data) << c.name;
    EXPECT_EQ(data->to_string(), c.before + c.data) << c.name;
    EXPECT_EQ(parsed->getCallId(), 0x1122334455667788ULL);
    EXPECT_EQ(*parsed->getFullPath(), "/f/part");
    EXPECT_EQ(*parsed->getBlockletId(), "blk-7");
    EXPECT_EQ(parsed->getOffset(), 4096);
    EXPECT_EQ(parsed->getLength(), 5);
    EXPECT_EQ(parsed->getLocalReplicaPolicy(), 2);
    EXPECT_TRUE(parsed->getEndOfBlocklet());
    EXPECT_TRUE(parsed->getUseRamCache());
    ASSERT_TRUE(parsed->getRequestHeader());
    EXPECT_EQ(*parsed->getRequestHeader()->getUsername(), "alice");
  }
}

TEST(TransmitFrames, DefaultsReadBackAndTheLengthField) {
  auto f = std::make_shared<Footer>();
  // Only the path is set. Scalars that were never stored must read back as zero or false, and a
  // missing string as null.
  f->setFullPath(std::make_shared<std::string>("/p"));
  IOBuf out;
  ASSERT_EQ(QvfsxBrpcUtil::generateTransmitBuf(f, std::make_shared<std::string>("d"), out, false), 0);
  std::shared_ptr<Footer> parsed;
  std::shared_ptr<IOBuf> data;
  ASSERT_EQ(QvfsxBrpcUtil::parseTransmitBuf(out, parsed, data), 0);
  EXPECT_EQ(parsed->getOffset(), 0);
  EXPECT_EQ(parsed->getVosReplicaPolicy(), 0);
  EXPECT_EQ(parsed->getCallId(), 0u);
  EXPECT_FALSE(parsed->getEndOfBlocklet());
  EXPECT_FALSE(parsed->getUseRamCache());
  EXPECT_FALSE(parsed->getBlockletId());

  // A footer of exactly 180 bytes is followed by "000180".
  bool found = false;
  // The low three bits of n choose which scalars are dropped and n / 8 + 1 is the path length,
  // from 1 to 100. For n = 13 the path has 2 characters, and offset and ram cache are left out
  // while the replica policy stays.
  for (int n = 1; n < 800 && !found; ++n) {
    // Vary the path's length and which scalars are stored (0 is not) to reach 180 bytes.
    auto g = footer(std::string(n / 8 + 1, 'p'));
    if (n & 1) g->setOffset(0);
    if (n & 2) g->setLocalReplicaPolicy(0);
    if (n & 4) g->setUseRamCache(false);
    g->setCallId(0);  // without the 8-byte field the buffer is aligned to 4, not 8
    if (g->encode()->size() != 180) continue;
    found = true;
    IOBuf frame;
    ASSERT_EQ(QvfsxBrpcUtil::generateTransmitBuf(g, std::make_shared<std::string>("abc"), frame, false), 0);
    // Three bytes of data, the footer and six digits make 189 bytes, so nothing is put between the
    // parts.
    EXPECT_EQ(frame.size(), 3u + 180u + 6u);
    EXPECT_EQ(frame.to_string().substr(frame.size() - 6), "000180");
  }
  // Without this check the test would pass having compared nothing if no combination reached 180
  // bytes.
  EXPECT_TRUE(found) << "no path length gives a 180-byte footer";
}

TEST(TransmitFrames, MalformedFramesLeaveTheBufferIntact) {
  const std::string good = *footer()->encode();
  char digits[8];
  std::snprintf(digits, sizeof(digits), "%06zu", good.size());
  char beyond[8];
  // One more than the footer's real size. Used in a frame with no data in front, it asks for
  // exactly one byte more than there is, which tests the edge of the range check.
  std::snprintf(beyond, sizeof(beyond), "%06zu", good.size() + 1);
  struct Case {
    const char* name;
    std::string frame;
  };
  // The length field must be six plain digits: "-00010" and a blank in place of the first zero are
  // refused, though common number parsers would take both. The frame filled with 0x7f bytes has a
  // correct length and so gets as far as the footer's verification. The truncated one loses 8
  // bytes with 4 data bytes in front, leaving it 4 short of the stated length.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"under six bytes", "00012"},
      {"six digits only", "000000"},
      {"no number", "data" + good + "abcdef"},
      {"length zero", "data" + good + "000000"},
      {"negative", "data" + good + "-00010"},
      {"blank padded", "data" + good + " " + std::string(digits + 1)},
      {"too large", "data" + good + "999999"},
      {"one beyond the bytes", good + beyond},
      {"footer fails verification", "data" + std::string(good.size(), '\x7f') + digits},
      {"footer truncated", "data" + good.substr(0, good.size() - 8) + digits},
  };
  for (const auto& c : cases) {
    qvo::testing::LogCapture log;
    IOBuf frame(c.frame);
    // Both outputs start out set, because a failure treats them differently: data keeps its old
    // pointer and content, while parsed is reset to null.
    auto keep = std::make_shared<IOBuf>("kept");
    std::shared_ptr<IOBuf> data = keep;
    std::shared_ptr<Footer> parsed = std::make_shared<Footer>();
    EXPECT_EQ(QvfsxBrpcUtil::parseTransmitBuf(frame, parsed, data), -1) << c.name;
    EXPECT_EQ(frame.to_string(), c.frame) << c.name;
    EXPECT_EQ(data, keep) << c.name;
    EXPECT_EQ(keep->to_string(), "kept") << c.name;
    EXPECT_FALSE(parsed) << c.name;
    EXPECT_TRUE(log.contains("Failed to parse footer from iobuf")) << c.name;
  }
}

// A stream whose writes and waits answer as scripted.
class ScriptedStream : public qvrt::net::RpcStream {
 public:
  ScriptedStream(std::vector<int> writes, int waitResult) : _writes(std::move(writes)), _waitResult(waitResult) {}
  uint64_t id() const override { return 7; }
  // Answers with the next scripted code, and with 0 once the script has run out. The message is
  // recorded before the answer is chosen, so refused writes are counted as well.
  int write(const IOBuf& message) override {
    written.push_back(message.to_string());
    const int rc = _writes.empty() ? 0 : _writes.front();
    if (!_writes.empty()) _writes.erase(_writes.begin());
    return rc;
  }
  // Returns the scripted result at once without really waiting, and keeps the deadline so that the
  // test can check how long the sender was prepared to wait.
  int wait(std::chrono::steady_clock::time_point deadline) override {
    ++waits;
    lastDeadline = deadline;
    return _waitResult;
  }
  int close() override {
    ++closes;
    return 0;
  }

  std::vector<std::string> written;
  int waits = 0;
  int closes = 0;
  std::chrono::steady_clock::time_point lastDeadline;

 private:
  std::vector<int> _writes;
  int _waitResult;
};

TEST(StreamSending, CongestionIsWaitedForOnce) {
  struct Case {
    const char* name;
    std::vector<int> writes;
    int waitResult;
    int expected;
    std::size_t writesMade;
    int waits;
    int closes;
  };
  // A write refused with EAGAIN leads to one wait and, if that succeeds, one more write whose
  // result is returned as it is, as with EINVAL. If the wait times out there is no second write:
  // the stream is closed and the result is -1.
  const std::vector<Case> cases = {
      {"accepts", {0}, 0, 0, 1, 0, 0},
      {"frees space", {EAGAIN, 0}, 0, 0, 2, 1, 0},
      {"second write fails", {EAGAIN, EINVAL}, 0, EINVAL, 2, 1, 0},
      {"stays congested", {EAGAIN}, ETIMEDOUT, -1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    qvo::testing::LogCapture log;
    ScriptedStream stream(c.writes, c.waitResult);
    const IOBuf buffer(std::string("payload"));
    // Taken before the call, so the deadline, which is set later, must lie at least 500 ms after
    // it. This checks a lower bound only.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(QvfsxBrpcUtil::streamSendBuffer(stream, buffer), c.expected) << c.name;
    EXPECT_EQ(stream.written.size(), c.writesMade) << c.name;
    // The second attempt must send the whole message again, unchanged.
    for (const auto& w : stream.written) EXPECT_EQ(w, "payload") << c.name;
    EXPECT_EQ(stream.waits, c.waits) << c.name;
    EXPECT_EQ(stream.closes, c.closes) << c.name;
    // The two sevens are different things: the first is the id of the scripted stream, the second
    // the length of "payload".
    EXPECT_TRUE(log.contains("Start sending to stream 7, buffer size 7")) << c.name;
    EXPECT_EQ(log.contains("Error sending to stream 7, " + std::to_string(EAGAIN)), c.waits > 0) << c.name;
    if (c.waits > 0) {
      EXPECT_GE(stream.lastDeadline, before + std::chrono::milliseconds(500)) << c.name;
    }
  }
  // With an empty script the stream accepts every write, so both answers are recorded in the order
  // they were sent.
  ScriptedStream answers({}, 0);
  QvfsxBrpcUtil::streamRespond(answers, true);
  QvfsxBrpcUtil::streamRespond(answers, false);
  EXPECT_EQ(answers.written, (std::vector<std::string>{"SUCCESS", "FAIL"}));
}

}  // namespace
