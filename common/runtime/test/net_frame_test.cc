// baidu_std frames built byte by byte here, parsed by the codec and written back identically.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "net/baidu_std_protocol.h"
#include "runtime/net/errno.h"

namespace qvrt::net::detail {
namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

std::string be32(std::uint32_t v) {
  return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xff),
                static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)});
}

std::string frame(const std::string& meta, const std::string& rest) {
  return "PRPC" + be32(static_cast<std::uint32_t>(meta.size() + rest.size())) +
         be32(static_cast<std::uint32_t>(meta.size())) + meta + rest;
}

// Request meta: request{service_name "example.EchoService", method_name "Echo"},
// correlation_id 7, attachment_size 3, written as protobuf wire bytes by hand.
const std::string kRequestMeta = bytes({0x0A, 0x1B, 0x0A, 0x13}) + "example.EchoService" +
                                 bytes({0x12, 0x04}) + "Echo" + bytes({0x20, 0x07, 0x28, 0x03});
const std::string kRequestFrame = frame(kRequestMeta, "hello" + std::string("ATT"));

// Reply meta: response{error_code 1003, error_text "bad"}, correlation_id 7.
const std::string kReplyMeta =
    bytes({0x12, 0x08, 0x08, 0xEB, 0x07, 0x12, 0x03}) + "bad" + bytes({0x20, 0x07});
const std::string kReplyFrame = frame(kReplyMeta, "world");

TEST(NetFrame, GoldenRequestParsesAndIsWrittenIdentically) {
  ASSERT_EQ(kRequestFrame.substr(0, 12), "PRPC" + be32(41) + be32(33));
  IOBuf src(kRequestFrame);
  BaiduStdFrame f;
  ASSERT_EQ(parseFrame(&src, &f, 1 << 20), ParseResult::kOk);
  EXPECT_TRUE(src.empty());
  EXPECT_EQ(f.meta.request().service_name(), "example.EchoService");
  EXPECT_EQ(f.meta.request().method_name(), "Echo");
  EXPECT_FALSE(f.meta.request().has_log_id());
  EXPECT_FALSE(f.meta.has_response());
  EXPECT_EQ(f.meta.correlation_id(), 7);
  EXPECT_EQ(f.payload.to_string(), "hello");
  EXPECT_EQ(f.attachment.to_string(), "ATT");

  proto::RpcMeta meta;
  meta.mutable_request()->set_service_name("example.EchoService");
  meta.mutable_request()->set_method_name("Echo");
  meta.set_correlation_id(7);
  IOBuf out;
  ASSERT_TRUE(writeFrame(&meta, IOBuf("hello"), IOBuf("ATT"), &out));
  EXPECT_EQ(out.to_string(), kRequestFrame);
}

TEST(NetFrame, GoldenReplyParsesAndIsWrittenIdentically) {
  IOBuf src(kReplyFrame);
  BaiduStdFrame f;
  ASSERT_EQ(parseFrame(&src, &f, 1 << 20), ParseResult::kOk);
  EXPECT_EQ(f.meta.response().error_code(), EREQUEST);
  EXPECT_EQ(f.meta.response().error_text(), "bad");
  EXPECT_EQ(f.meta.correlation_id(), 7);
  EXPECT_EQ(f.payload.to_string(), "world");
  EXPECT_TRUE(f.attachment.empty());

  proto::RpcMeta meta;
  meta.mutable_response()->set_error_code(EREQUEST);
  meta.mutable_response()->set_error_text("bad");
  meta.set_correlation_id(7);
  IOBuf out;
  ASSERT_TRUE(writeFrame(&meta, IOBuf("world"), IOBuf(), &out));
  EXPECT_EQ(out.to_string(), kReplyFrame);
}

TEST(NetFrame, PartialInputConsumesNothingUntilWhole) {
  const std::string two = kRequestFrame + kReplyFrame;
  IOBuf src;
  BaiduStdFrame f;
  std::size_t fed = 0;
  int frames = 0;
  while (fed < two.size()) {
    src.append(two.data() + fed, 1);
    ++fed;
    const ParseResult r = parseFrame(&src, &f, 1 << 20);
    if (r == ParseResult::kOk) {
      ++frames;
      EXPECT_EQ(fed, frames == 1 ? kRequestFrame.size() : two.size());
    } else {
      ASSERT_EQ(r, ParseResult::kNeedMore) << "at byte " << fed;
    }
  }
  EXPECT_EQ(frames, 2);
  EXPECT_TRUE(src.empty());
}

// Frames back to back in one input, then one alone: each attachment holds exactly its own bytes,
// also when it keeps the input's bytes instead of a copy, and the input is then empty and reusable.
TEST(NetFrame, FramesInOneInputAndAFrameAloneGiveTheirOwnAttachments) {
  IOBuf src;
  src.append(kRequestFrame + kRequestFrame + "PR");
  BaiduStdFrame f;
  ASSERT_EQ(parseFrame(&src, &f, 1 << 20), ParseResult::kOk);
  EXPECT_EQ(f.attachment.to_string(), "ATT");
  ASSERT_EQ(parseFrame(&src, &f, 1 << 20), ParseResult::kOk);
  EXPECT_EQ(f.attachment.to_string(), "ATT");
  EXPECT_EQ(f.payload.to_string(), "hello");
  EXPECT_EQ(src.to_string(), "PR");
  src.append(kRequestFrame.substr(2));
  ASSERT_EQ(parseFrame(&src, &f, 1 << 20), ParseResult::kOk);
  EXPECT_EQ(f.attachment.view(), "ATT");
  EXPECT_EQ(f.attachment.size(), 3u);
  EXPECT_TRUE(src.empty());
  src.append(kReplyFrame);
  ASSERT_EQ(parseFrame(&src, &f, 1 << 20), ParseResult::kOk);
  EXPECT_TRUE(f.attachment.empty());
  EXPECT_TRUE(src.empty());
}

TEST(NetIOBuf, SkippedFrontIsNeverSeenAgain) {
  IOBuf b;
  b.append("abcdefgh");
  IOBuf head;
  EXPECT_EQ(b.cutn(&head, 3), 3u);
  EXPECT_EQ(head.to_string(), "abc");
  EXPECT_EQ(b.view(), "defgh");
  char out[8] = {};
  EXPECT_EQ(b.copy_to(out, 8, 1), 4u);
  EXPECT_EQ(std::string(out, 4), "efgh");
  b.append("ij");
  EXPECT_TRUE(b == IOBuf("defghij"));
  IOBuf tail;
  tail.take_after(b, 2);
  EXPECT_EQ(tail.view(), "fghij");
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(tail.release(), "fghij");
  EXPECT_TRUE(tail.empty());
  EXPECT_EQ(b.pop_front(5), 0u);
}

// Feeds `wire` to a receiver in reads of at most `chunk` bytes, taking whole frames off as a
// connection does (those whose attachment went to the receiver's target with takePlaced); returns
// the frames' attachments in order ("<placed N>" for one placed in the target, a kept one's
// bytes), their payloads in `payloads`.
std::vector<std::string> receiveAll(FrameReceiver& rx, const std::string& wire, std::size_t chunk,
                                    std::vector<std::string>* payloads = nullptr) {
  std::vector<std::string> got;
  for (std::size_t fed = 0; fed < wire.size();) {
    const auto [at, room] = rx.space(1 << 30);
    EXPECT_GT(room, 0u);
    const std::size_t n = std::min({room, chunk, wire.size() - fed});
    std::memcpy(at, wire.data() + fed, n);
    rx.commit(n);
    fed += n;
    BaiduStdFrame f;
    for (std::size_t placed = 0;;) {
      ParseResult r = ParseResult::kOk;
      if (rx.takePlaced(&f, &placed)) {
        if (f.attachment.empty()) {
          got.push_back("<placed " + std::to_string(placed) + ">");
        } else {
          EXPECT_EQ(f.attachment.size(), placed);
          got.push_back(f.attachment.release());
        }
      } else if ((r = parseFrame(&rx.input(), &f, 1 << 30)) == ParseResult::kOk) {
        got.push_back(f.attachment.to_string());
      } else {
        EXPECT_EQ(r, ParseResult::kNeedMore) << "at byte " << fed;
        break;
      }
      if (payloads != nullptr) payloads->push_back(f.payload.to_string());
    }
  }
  return got;
}

std::string frameWithAttachment(const std::string& attachment) {
  proto::RpcMeta meta;
  meta.set_correlation_id(9);
  IOBuf out;
  EXPECT_TRUE(writeFrame(&meta, IOBuf("pay"), IOBuf(attachment), &out));
  return out.to_string();
}

// Large frames are read in place (or, keeping large attachments, their attachments into strings
// of their own) and small ones through the buffer; whatever the read sizes, every frame comes out
// whole with its own bytes, and frames after a large one are not lost.
TEST(NetFrameReceiver, FramesOfAnySizeComeOutWholeWhateverTheReadSizes) {
  std::string big(3 * 1024 * 1024 + 77, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 16));
  const std::string small = "tail bytes";
  const std::string wire = frameWithAttachment(small) + frameWithAttachment(big) + frameWithAttachment(small) +
                           frameWithAttachment(big.substr(5, 200 * 1024)) + frameWithAttachment(big);
  const std::vector<std::string> expected = {small, big, small, big.substr(5, 200 * 1024), big};
  for (const bool keep : {false, true}) {
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{64 * 1024}, std::size_t{100003}, wire.size()}) {
      SCOPED_TRACE("reads of " + std::to_string(chunk) + (keep ? ", large attachments kept" : ""));
      FrameReceiver rx;
      if (keep) rx.keepLargeAttachments();
      const auto got = receiveAll(rx, wire, chunk);
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "frame " << i;
      EXPECT_TRUE(rx.input().empty());
    }
  }
}

// A header alone does not make room for the whole body it announces, and a body over the limit is
// left to the parser to refuse.
TEST(NetFrameReceiver, RoomAheadOfTheBytesIsBounded) {
  FrameReceiver rx;
  const std::string header = "PRPC" + be32(0x7FFFFFF0u) + be32(4);
  auto [at, room] = rx.space(std::size_t{1} << 32);
  std::memcpy(at, header.data(), header.size());
  rx.commit(header.size());
  EXPECT_LE(rx.space(std::size_t{1} << 32).second, std::size_t{16} << 20);

  FrameReceiver limited;
  std::tie(at, room) = limited.space(1 << 20);
  std::memcpy(at, header.data(), header.size());
  limited.commit(header.size());
  EXPECT_EQ(limited.space(1 << 20).second, 64u * 1024);
  BaiduStdFrame f;
  EXPECT_EQ(parseFrame(&limited.input(), &f, 1 << 20), ParseResult::kTooBig);
}

// The first large attachment of the target's size goes there, whatever the read sizes, and its
// frame's payload and meta come out as ever; attachments of another size, small ones and those
// after the placed one come through the input.
TEST(NetFrameReceiver, TheFirstLargeAttachmentOfTheTargetsSizeGoesThere) {
  std::string big(1024 * 1024 + 77, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 16));
  const std::string small(1000, 's');
  const std::string mid = big.substr(3, 128 * 1024 + 1);
  struct Case {
    const char* name;
    std::vector<std::string> attachments;
    std::size_t room;
  };
  const Case cases[] = {
      {"fits exactly", {big, big, small}, big.size()},
      {"one byte more room", {big, small}, big.size() + 1},
      {"one byte too many", {big, small, big}, big.size() - 1},
      {"a later one of the size", {big, mid, small}, mid.size()},
      {"small first", {small, mid, big}, big.size()},
      {"a mid-sized one", {mid, small}, mid.size()},
  };
  for (const auto& c : cases) {
    std::string wire;
    std::vector<std::string> expected;
    std::string placed;
    for (const auto& a : c.attachments) {
      wire += frameWithAttachment(a);
      const bool takes = placed.empty() && a.size() > 64 * 1024 && a.size() == c.room;
      if (takes) placed = a;
      expected.push_back(takes ? "<placed " + std::to_string(a.size()) + ">" : a);
    }
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{64 * 1024}, std::size_t{100003}, wire.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      std::string target(c.room, '~');
      FrameReceiver rx;
      rx.setTarget(target.data(), target.size());
      std::vector<std::string> payloads;
      const auto got = receiveAll(rx, wire, chunk, &payloads);
      EXPECT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected);
      EXPECT_EQ(payloads, std::vector<std::string>(expected.size(), "pay"));
      EXPECT_TRUE(target.compare(0, placed.size(), placed) == 0);
      EXPECT_EQ(target.find_first_not_of('~', placed.size()), std::string::npos) << "written past the attachment";
      EXPECT_TRUE(rx.input().empty());
    }
  }
}

// A large frame whose meta announces more attachment than its body holds is not placed: its
// sizes never reach the target, and the parser refuses the frame once it is whole.
TEST(NetFrameReceiver, AFrameTheParserRefusesIsNotPlaced) {
  // correlation_id 9, attachment_size 300000; 200000 bytes after the meta.
  const std::string meta = bytes({0x20, 0x09, 0x28, 0xE0, 0xA7, 0x12});
  const std::string wire = frame(meta, std::string(200000, 'x'));
  std::string target(400000, '~');
  FrameReceiver rx;
  rx.setTarget(target.data(), target.size());
  for (std::size_t fed = 0; fed < wire.size();) {
    const auto [at, room] = rx.space(1 << 30);
    EXPECT_TRUE(at < target.data() || at >= target.data() + target.size());
    const std::size_t n = std::min(room, wire.size() - fed);
    std::memcpy(at, wire.data() + fed, n);
    rx.commit(n);
    fed += n;
  }
  BaiduStdFrame f;
  std::size_t placed = 0;
  EXPECT_FALSE(rx.takePlaced(&f, &placed));
  EXPECT_EQ(parseFrame(&rx.input(), &f, 1 << 30), ParseResult::kBadSizes);
  EXPECT_EQ(target, std::string(400000, '~'));
}

struct BadCase {
  const char* name;
  std::string input;
  ParseResult expected;
};

TEST(NetFrame, MalformedFramesAreRejected) {
  const std::string meta_past_body = "PRPC" + be32(4) + be32(5) + "abcd";
  // attachment_size 9 with only 5 bytes after the meta.
  const std::string att_meta = bytes({0x20, 0x01, 0x28, 0x09});
  const std::string attachment_past_body = frame(att_meta, "hello");
  const std::string negative_attachment =
      frame(bytes({0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "hello");
  const std::string garbage_meta = frame(bytes({0xFF, 0xFF, 0xFF}), "x");
  const std::string huge = "PRPC" + be32(0xFFFFFFF0u) + be32(4);
  const BadCase cases[] = {
      {"bad magic", "HTTP/1.1 200 OK\r\n", ParseResult::kBadMagic},
      {"bad magic prefix", "PRX", ParseResult::kBadMagic},
      {"meta past body", meta_past_body, ParseResult::kBadSizes},
      {"attachment past body", attachment_past_body, ParseResult::kBadSizes},
      {"negative attachment", negative_attachment, ParseResult::kBadSizes},
      {"unparsable meta", garbage_meta, ParseResult::kBadMeta},
      {"body over limit", huge, ParseResult::kTooBig},
  };
  for (const auto& c : cases) {
    IOBuf src(c.input);
    BaiduStdFrame f;
    EXPECT_EQ(parseFrame(&src, &f, 1 << 20), c.expected) << c.name;
  }
}

TEST(NetErrno, TextsOfRpcAndSystemCodes) {
  EXPECT_EQ(errorText(ERPCTIMEDOUT), "RPC call is timed out");
  EXPECT_EQ(errorText(ELOGOFF), "Server is stopping");
  EXPECT_FALSE(errorText(EHOSTDOWN).empty());
  EXPECT_EQ(ERPCTIMEDOUT, 1008);
  EXPECT_EQ(EFAILEDSOCKET, 1009);
  EXPECT_EQ(EHTTP, 1010);
  EXPECT_EQ(EOVERCROWDED, 1011);
  EXPECT_EQ(EUNUSED, 1015);
  EXPECT_EQ(EINTERNAL, 2001);
  EXPECT_EQ(ERESPONSE, 2002);
  EXPECT_EQ(ELOGOFF, 2003);
}

// Sizes the header's uint32 body size and the meta's int32 attachment size cannot carry are
// refused instead of written narrowed (which made a frame the peer reads as something else).
TEST(MendNetFrameSizes, SizesBeyondTheFieldsAreRefused) {
  constexpr std::uint64_t kInt32Max = 0x7fffffff;
  constexpr std::uint64_t kUint32Max = 0xffffffff;
  struct Case {
    std::uint64_t meta, payload, attachment;
    bool fits;
  };
  for (const Case& c : {Case{40, 5, 3, true},
                        Case{40, 0, kInt32Max, true},
                        Case{40, 0, kInt32Max + 1, false},              // 2 GiB attachment
                        Case{40, kUint32Max - 40 - kInt32Max, kInt32Max, true},
                        Case{40, kUint32Max - 40 - kInt32Max + 1, kInt32Max, false},
                        Case{40, kUint32Max - 40, 0, true},
                        Case{40, kUint32Max - 39, 0, false},             // 4 GiB body
                        Case{0, std::uint64_t{1} << 62, 0, false},
                        Case{kUint32Max + 1, 0, 0, false},
                        Case{~std::uint64_t{0}, ~std::uint64_t{0}, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.meta) + " " + std::to_string(c.payload) + " " + std::to_string(c.attachment));
    EXPECT_EQ(frameFits(c.meta, c.payload, c.attachment), c.fits);
  }
}

}  // namespace
}  // namespace qvrt::net::detail
