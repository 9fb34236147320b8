// The baidu_std channel against the test server: calls, out-of-order replies, time-outs, server
// errors, dropped connections and malformed replies; every synchronous call both through the I/O
// thread and on the caller's thread (BlockingCallScope).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net_echo.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "testing/baidu_std_server.h"

namespace qvrt::net {
namespace {

// The default handler lets the request steer its own reply: the message and attachment come back
// unchanged, and sleep_ms sets how long the reply is held back. A payload that does not parse is
// answered with EREQUEST and no attachment.
qvtest::RpcReply echo(const qvtest::RpcRequest& req) {
  example::EchoRequest in;
  qvtest::RpcReply r;
  if (!in.ParseFromString(req.payload)) {
    r.error_code = EREQUEST;
    r.error_text = "bad request";
    return r;
  }
  example::EchoResponse out;
  out.set_message(in.message());
  r.payload = out.SerializeAsString();
  r.attachment = req.attachment;
  // The wait is handed to the server and not slept here, so a held reply does not keep later calls
  // on the same connection from being answered.
  r.delay = std::chrono::milliseconds(in.sleep_ms());
  return r;
}

// A self-deleting closure running `fn`.
struct Done : google::protobuf::Closure {
  explicit Done(std::function<void()> f) : fn(std::move(f)) {}
  void Run() override {
    fn();
    // The object must come from new and run once. Deleting comes last because fn and all it
    // captured live inside this object.
    delete this;
  }
  std::function<void()> fn;
};

// One asynchronous call's state.
struct EchoCall {
  // The call works on these three objects until its closure runs, so tests size their vector of
  // calls beforehand and never let it grow while calls are open.
  Controller cntl;
  example::EchoRequest req;
  example::EchoResponse resp;
};

// The parameter picks the path of a synchronous call: true runs it on the caller's thread under a
// BlockingCallScope, false through the I/O thread. Asynchronous calls have a closure and do not
// wait on the caller's thread.
class NetChannel : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The scope is opened here and stays open through the test body, which GoogleTest runs on the
    // same thread.
    if (GetParam()) blocking_.emplace();
    server_.handle("example.EchoService", "Echo", echo);
    ChannelOptions opts;
    opts.timeout_ms = 10000;
    ASSERT_EQ(channel_.Init(server_.address(), &opts), 0);
  }
  // As the first member, the scope would otherwise be destroyed last, after the channel and the
  // server.
  void TearDown() override { blocking_.reset(); }
  std::optional<BlockingCallScope> blocking_;
  qvtest::BaiduStdServer server_;
  // Declared after server_, the channel is destroyed first, while its server still exists.
  Channel channel_;
};

// The attachment travels beside the protobuf message, so each is checked on its own.
TEST_P(NetChannel, CallCarriesMessageAndAttachments) {
  example::EchoService_Stub stub(&channel_);
  Controller cntl;
  cntl.request_attachment().append("attached bytes");
  cntl.set_log_id(42);
  example::EchoRequest req;
  req.set_message("hi");
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, nullptr);
  ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
  EXPECT_EQ(resp.message(), "hi");
  EXPECT_EQ(cntl.response_attachment().to_string(), "attached bytes");
  EXPECT_EQ(cntl.remote_side(), server_.address());
}

// Attachments of several MiB each way (read in place on both sides), then a small call on the
// same connection: every byte arrives in order and nothing is left over for the next reply.
TEST_P(NetChannel, LargeAttachmentsBothWaysThenASmallCall) {
  example::EchoService_Stub stub(&channel_);
  std::string big(5 * 1024 * 1024 + 3, '\0');
  // The term i * 7 alone repeats every 256 bytes. The second term changes every 4096 bytes, so
  // neighbouring 4 KiB blocks differ and swapping them would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7) ^ (i >> 12));
  for (const std::string& attachment : {big, big.substr(1, 100 * 1024), std::string("small")}) {
    Controller cntl;
    cntl.request_attachment().append(attachment);
    example::EchoRequest req;
    // The message holds the attachment's size, "m5242883" for the largest, so a reply that belongs
    // to another round is noticed.
    req.set_message("m" + std::to_string(attachment.size()));
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
    EXPECT_EQ(resp.message(), req.message());
    EXPECT_EQ(cntl.response_attachment().size(), attachment.size());
    // Comparing inside EXPECT_TRUE keeps megabytes of data out of the failure output.
    EXPECT_TRUE(cntl.response_attachment().view() == attachment);
  }
  EXPECT_EQ(server_.connections(), 1u);
}

// A reply attachment target: on the caller's thread a large attachment of its size arrives there
// and not in the response attachment; through the I/O thread, of another size or small, it
// arrives as ever and the target is left alone. A small call on the same connection follows each.
TEST_P(NetChannel, ReplyAttachmentTargetTakesALargeAttachmentOfItsSizeOnTheCallersThreadOnly) {
  example::EchoService_Stub stub(&channel_);
  std::string big(1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 13) ^ (i >> 10));
  struct Case {
    std::string attachment;
    std::size_t room;
    bool fits;
  };
  // The rooms tried are the exact size, one byte less and one byte more, then an exact fit that is
  // too small an attachment to be placed. Only the first can use the target.
  for (const Case& c : {Case{big, big.size(), true}, Case{big, big.size() - 1, false},
                        Case{big, big.size() + 1, false}, Case{std::string(500, 'a'), 500, false}}) {
    SCOPED_TRACE(std::to_string(c.attachment.size()) + " bytes into " + std::to_string(c.room));
    // The filler makes any write into a target that should be left alone visible.
    std::string target(c.room, '~');
    Controller cntl;
    cntl.request_attachment().append(c.attachment);
    cntl.set_response_attachment_target(target.data(), target.size());
    example::EchoRequest req;
    req.set_message("target");
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
    EXPECT_EQ(resp.message(), "target");
    if (c.fits && GetParam()) {
      // On the caller's thread the 1048581 bytes go straight into the target; the placed count
      // reports them, and the response attachment stays empty.
      EXPECT_EQ(cntl.response_attachment_placed(), c.attachment.size());
      EXPECT_TRUE(cntl.response_attachment().empty());
      EXPECT_TRUE(target.compare(0, c.attachment.size(), c.attachment) == 0);
    } else {
      // A placed count of 0 tells the caller to look in the response attachment, which then holds
      // all the bytes.
      EXPECT_EQ(cntl.response_attachment_placed(), 0u);
      EXPECT_TRUE(cntl.response_attachment().view() == c.attachment);
      EXPECT_EQ(target, std::string(c.room, '~'));
    }
    // A new controller has no target. Bytes of the previous reply left unread on the connection
    // would spoil this one.
    Controller next;
    req.set_message("after");
    stub.Echo(&next, &req, &resp, nullptr);
    ASSERT_FALSE(next.Failed()) << next.ErrorText();
    EXPECT_EQ(resp.message(), "after");
    EXPECT_TRUE(next.response_attachment().empty());
  }
}

// A reply's attachment may be bytes the handler shares instead of moving: a part of them goes out
// as the attachment, an empty part as none; many such replies at once all reach their calls.
TEST_P(NetChannel, SharedReplyAttachmentsAreSentAsTheirPart) {
  auto held = std::make_shared<std::string>(3 * 1024 * 1024, 'x');
  // Markers 4093 bytes apart, with values that grow with the position, make parts taken from
  // different offsets differ.
  for (std::size_t i = 0; i < held->size(); i += 4093) (*held)[i] = static_cast<char>(i >> 12);
  server_.handle("example.EchoService", "Echo", [held](const qvtest::RpcRequest& req) {
    example::EchoRequest in;
    in.ParseFromString(req.payload);
    qvtest::RpcReply r;
    const std::size_t from = std::stoul(in.message());
    // The message is the offset of the part. Offset 1 gives 1048577 bytes from position 1, while
    // offset 1002 is divisible by 3 and gives an empty part.
    r.shared_attachment = {held, std::string_view(*held).substr(from, from % 3 == 0 ? 0 : 1024 * 1024 + from)};
    return r;
  });
  example::EchoService_Stub stub(&channel_);
  constexpr int kCalls = 12;
  std::vector<EchoCall> calls(kCalls);
  std::atomic<int> left{kCalls};
  std::mutex mu;
  std::condition_variable cv;
  for (int i = 0; i < kCalls; ++i) {
    // Call 1 gets 1000 + 1 + 1 = 1002, an empty part. The same holds for calls 4, 7 and 10. The
    // largest offset, 11003, still ends well inside the 3 MiB.
    calls[i].req.set_message(std::to_string(i * 1000 + 1 + (i % 3)));
    stub.Echo(&calls[i].cntl, &calls[i].req, &calls[i].resp, new Done([&] {
                std::lock_guard<std::mutex> lock(mu);
                // Counting down and notifying both happen under the lock, so the waiter can
                // neither miss the last call nor leave and destroy cv while it is being notified.
                if (--left == 0) cv.notify_all();
              }));
  }
  std::unique_lock<std::mutex> lock(mu);
  cv.wait(lock, [&] { return left == 0; });
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_FALSE(calls[i].cntl.Failed()) << calls[i].cntl.ErrorText();
    const std::size_t from = std::stoul(calls[i].req.message());
    // This repeats the handler's rule and must change together with it.
    const std::size_t size = from % 3 == 0 ? 0 : 1024 * 1024 + from;
    EXPECT_TRUE(calls[i].cntl.response_attachment().view() == std::string_view(*held).substr(from, size)) << "call " << i;
  }
}

TEST_P(NetChannel, RepliesOutOfOrderReachTheirOwnCalls) {
  example::EchoService_Stub stub(&channel_);
  constexpr int kCalls = 6;
  std::vector<EchoCall> calls(kCalls);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> order;
  for (int i = 0; i < kCalls; ++i) {
    // Earlier calls wait longer, so replies come back in reverse.
    calls[i].req.set_message("call " + std::to_string(i));
    // Call 0 is held for 360 ms and call 5 for 60 ms, with steps of 60 ms between neighbours.
    calls[i].req.set_sleep_ms((kCalls - i) * 60);
    stub.Echo(&calls[i].cntl, &calls[i].req, &calls[i].resp,
              new Done([&mu, &cv, &order, i] {
                std::lock_guard<std::mutex> lock(mu);
                // Only the number of entries is used, to learn when all calls are done; the order
                // of arrival itself is not asserted.
                order.push_back(i);
                cv.notify_all();
              }));
  }
  std::unique_lock<std::mutex> lock(mu);
  cv.wait(lock, [&] { return order.size() == kCalls; });
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_FALSE(calls[i].cntl.Failed()) << calls[i].cntl.ErrorText();
    EXPECT_EQ(calls[i].resp.message(), "call " + std::to_string(i));
  }
  // A single connection means the replies did overtake each other on one stream and had to be
  // matched to their calls.
  EXPECT_EQ(server_.connections(), 1u);
}

// Bytes lent in front of the request attachment go out before it as one attachment, from the
// lender's memory; the frame lets go of them once written.
TEST_P(NetChannel, LentBytesGoOutInFrontOfTheAttachment) {
  example::EchoService_Stub stub(&channel_);
  auto owner = std::make_shared<std::string>(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < owner->size(); ++i) (*owner)[i] = static_cast<char>((i * 13) ^ (i >> 10));
  const std::string_view all(*owner);
  struct Case {
    std::string_view lent;
    std::string rest;
  };
  // The cases lend an inner part that omits 7 bytes in front and 2 at the end, then a single byte
  // with nothing behind it, then the whole buffer in front of a 70000-byte attachment.
  for (const Case& c : {Case{all.substr(7, all.size() - 9), "footer"}, Case{all.substr(0, 1), ""},
                        Case{all, std::string(70000, 'r')}}) {
    Controller cntl;
    // The owner is passed along with the view so that the memory stays alive until the frame is
    // written.
    cntl.lend_request_attachment_front(owner, c.lent);
    cntl.request_attachment().append(c.rest);
    example::EchoRequest req;
    req.set_message("lent");
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
    EXPECT_EQ(resp.message(), "lent");
    ASSERT_EQ(cntl.response_attachment().size(), c.lent.size() + c.rest.size());
    EXPECT_TRUE(cntl.response_attachment().view() == std::string(c.lent) + c.rest);
  }
  // The sender may drop its reference slightly after the reply has arrived, so the count is polled
  // for about half a second before it is checked.
  for (int i = 0; i < 100 && owner.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(owner.use_count(), 1) << "the written frames hold no reference";
}

TEST_P(NetChannel, TimeoutFailsWithRpcTimedOutAndLateReplyIsDropped) {
  // The handler holds its own reference to the flag, so the flag lives as long as the handler that
  // polls it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  server_.handle("example.EchoService", "Echo", [release](const qvtest::RpcRequest& r) {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return echo(r);
  });
  example::EchoService_Stub stub(&channel_);
  Controller cntl;
  // This overrides the 10 s of the channel for this call. The handler answers only after release
  // is set, so no reply can beat the time-out.
  cntl.set_timeout_ms(50);
  example::EchoRequest req;
  req.set_message("late");
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, nullptr);
  EXPECT_EQ(cntl.ErrorCode(), ERPCTIMEDOUT);
  *release = true;
  // The connection still serves the next call.
  server_.handle("example.EchoService", "Echo", echo);
  // The first reply may now arrive late on the connection. It belongs to a call that has ended and
  // must not disturb this one.
  Controller again;
  stub.Echo(&again, &req, &resp, nullptr);
  EXPECT_FALSE(again.Failed()) << again.ErrorText();
}

TEST_P(NetChannel, ServerErrorCodeAndTextSurface) {
  server_.handle("example.EchoService", "Echo", [](const qvtest::RpcRequest&) {
    qvtest::RpcReply r;
    r.error_code = ELOGOFF;
    r.error_text = "going away";
    return r;
  });
  example::EchoService_Stub stub(&channel_);
  Controller cntl;
  example::EchoRequest req;
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, nullptr);
  EXPECT_EQ(cntl.ErrorCode(), ELOGOFF);
  // The server's text is searched for and not compared whole, so the channel may add words of its
  // own around it.
  EXPECT_NE(cntl.ErrorText().find("going away"), std::string::npos);
}

// Each case breaks the connection, so the next one also shows that the channel connects again
// after the previous fault.
TEST_P(NetChannel, BrokenRepliesCloseTheConnectionWithAnError) {
  struct Case {
    const char* name;
    qvtest::RpcReply reply;
  };
  std::vector<Case> cases;
  cases.push_back({"dropped connection", {}});
  cases.back().reply.drop_connection = true;
  cases.push_back({"not a frame", {}});
  cases.back().reply.raw = "HTTP/1.1 200 OK\r\n\r\n";
  cases.push_back({"meta past body", {}});
  // The header announces a body of 4 bytes but a meta of 16, which cannot fit. The explicit length
  // 12 is needed because the zero bytes would otherwise end the string.
  cases.back().reply.raw = std::string("PRPC\0\0\0\4\0\0\0\x10", 12) + "abcd";
  cases.push_back({"unparsable meta", {}});
  // Here the sizes agree, 3 bytes of body that are all meta, but 0xff bytes leave a protobuf
  // varint without an end, so parsing fails.
  cases.back().reply.raw = std::string("PRPC\0\0\0\3\0\0\0\3\xff\xff\xff", 15);
  for (const auto& c : cases) {
    // The handler refers to the entry in cases and does not copy it; echo replaces it below before
    // that vector is gone.
    server_.handle("example.EchoService", "Echo", [&](const qvtest::RpcRequest&) { return c.reply; });
    example::EchoService_Stub stub(&channel_);
    Controller cntl;
    example::EchoRequest req;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    EXPECT_EQ(cntl.ErrorCode(), EFAILEDSOCKET) << c.name << ": " << cntl.ErrorText();
  }
  // A new connection serves the next call.
  server_.handle("example.EchoService", "Echo", echo);
  example::EchoService_Stub stub(&channel_);
  Controller cntl;
  example::EchoRequest req;
  req.set_message("again");
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, nullptr);
  EXPECT_FALSE(cntl.Failed()) << cntl.ErrorText();
  EXPECT_EQ(resp.message(), "again");
}

// The test uses servers and channels of its own; channel_ makes no call.
TEST_P(NetChannel, UnknownMethodAndRefusedConnection) {
  server_.handle("example.EchoService", "Echo", nullptr);
  {
    qvtest::BaiduStdServer other;  // no handlers
    Channel ch;
    ASSERT_EQ(ch.Init(other.address(), nullptr), 0);
    example::EchoService_Stub stub(&ch);
    Controller cntl;
    cntl.set_timeout_ms(10000);
    example::EchoRequest req;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    EXPECT_EQ(cntl.ErrorCode(), ENOMETHOD);
  }
  std::uint16_t port;
  {
    // The server lives just long enough to obtain a port. Once it is gone, nothing is expected to
    // listen there.
    qvtest::BaiduStdServer gone;
    port = gone.port();
  }
  Channel ch;
  // Init succeeds although nobody listens, because connecting is left to the first call.
  ASSERT_EQ(ch.Init("127.0.0.1:" + std::to_string(port), nullptr), 0);
  example::EchoService_Stub stub(&ch);
  Controller cntl;
  cntl.set_timeout_ms(10000);
  example::EchoRequest req;
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, nullptr);
  // A connection that cannot be made gives EHOSTDOWN, while one that breaks during a call gives
  // EFAILEDSOCKET.
  EXPECT_EQ(cntl.ErrorCode(), EHOSTDOWN) << cntl.ErrorText();
  EXPECT_EQ(Channel().Init("no-port", nullptr), -1);
}

// Bytes lent in pieces go out in the pieces' order in front of the attachment, as one attachment
// (more pieces than one gathered send takes included); empty pieces are left out.
class PerfNetChannel : public NetChannel {};

TEST_P(PerfNetChannel, LentPiecesGoOutInOrderInFrontOfTheAttachment) {
  example::EchoService_Stub stub(&channel_);
  auto owner = std::make_shared<std::string>(2 * 1024 * 1024 + 11, '\0');
  for (std::size_t i = 0; i < owner->size(); ++i) (*owner)[i] = static_cast<char>((i * 7) ^ (i >> 9));
  const std::string_view all(*owner);
  // Pieces out of the owner's order, so that a piece sent out of turn shows.
  std::vector<std::string_view> reversed;
  // The walk goes from the end: 2097163 bytes give a piece at 1048587, one at 11, and last the
  // first 11 bytes of the owner.
  for (std::size_t at = all.size(); at > 0;) {
    const std::size_t n = std::min<std::size_t>(at, 1024 * 1024);
    reversed.push_back(all.substr(at - n, n));
    at -= n;
  }
  std::vector<std::string_view> many;
  // These 200 pieces of 1000 bytes each follow one another in the owner, so the case is about
  // their number and not their order.
  for (std::size_t i = 0; i < 200; ++i) many.push_back(all.substr(i * 1000, 1000));
  struct Case {
    const char* name;
    std::vector<std::string_view> pieces;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"pieces of a megabyte in reverse", reversed, "footer"},
      {"an empty piece among them", {all.substr(5, 10), std::string_view(), all.substr(0, 3)}, ""},
      {"more pieces than one send takes", many, std::string(70000, 'r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want;
    // An empty piece adds nothing to the expected bytes, just as it must add nothing to the frame.
    for (const auto p : c.pieces) want.append(p);
    want += c.rest;
    Controller cntl;
    cntl.lend_request_attachment_front(owner, c.pieces);
    // The lent size covers the pieces alone, without the attachment that is appended after them.
    EXPECT_EQ(cntl.lent_request_size(), want.size() - c.rest.size());
    cntl.request_attachment().append(c.rest);
    example::EchoRequest req;
    req.set_message("pieces");
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
    EXPECT_EQ(resp.message(), "pieces");
    ASSERT_EQ(cntl.response_attachment().size(), want.size());
    EXPECT_TRUE(cntl.response_attachment().view() == want);
  }
  for (int i = 0; i < 100 && owner.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The views in cases point into the owner without counting as references, so 1 means that only
  // this test still holds it.
  EXPECT_EQ(owner.use_count(), 1) << "the written frames hold no reference";
}

INSTANTIATE_TEST_SUITE_P(Modes, NetChannel, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "CallerThread" : "IoThread";
                         });
// A derived fixture forms its own suite: it needs its own instantiation, and the tests of
// NetChannel are not run again under it.
INSTANTIATE_TEST_SUITE_P(Modes, PerfNetChannel, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "CallerThread" : "IoThread";
                         });

// Tests registered after the instantiation are still covered by it, since GoogleTest combines them
// when it starts up.
TEST_P(NetChannel, SequentialCallsShareOneConnection) {
  example::EchoService_Stub stub(&channel_);
  for (const char* message : {"one", "two", "three"}) {
    Controller cntl;
    example::EchoRequest req;
    req.set_message(message);
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
    EXPECT_EQ(resp.message(), message);
  }
  EXPECT_EQ(server_.connections(), 1u);
}

// A kept caller-thread connection waits for each reply as long as that call's own time-out allows:
// a long wait left from an earlier call neither delays a short time-out nor cuts a long one.
TEST(NetChannelCallerThread, EachCallWaitsForItsOwnTimeOutOnAKeptConnection) {
  qvtest::BaiduStdServer server;
  server.handle("example.EchoService", "Echo", echo);
  Channel channel;
  ChannelOptions opts;
  opts.timeout_ms = 10000;
  ASSERT_EQ(channel.Init(server.address(), &opts), 0);
  example::EchoService_Stub stub(&channel);
  BlockingCallScope scope;
  struct Step {
    int timeout_ms;  // -1: the channel's
    int sleep_ms;
    bool times_out;
  };
  // The order matters, since each step meets the wait that the one before it left on the
  // connection.
  const Step steps[] = {
      {-1, 0, false},   // keeps the connection with the channel's long wait
      {100, 1000, true},  // must not wait the kept 10 s
      {150, 0, false},  // keeps a short wait
      {-1, 400, false},  // longer than that wait: still answered
      {-1, 0, false},
  };
  for (const Step& step : steps) {
    Controller cntl;
    // A step with -1 sets nothing and so keeps the channel's 10000 ms.
    if (step.timeout_ms >= 0) cntl.set_timeout_ms(step.timeout_ms);
    example::EchoRequest req;
    req.set_message("step");
    req.set_sleep_ms(step.sleep_ms);
    example::EchoResponse resp;
    const auto start = std::chrono::steady_clock::now();
    stub.Echo(&cntl, &req, &resp, nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    if (step.times_out) {
      EXPECT_EQ(cntl.ErrorCode(), ERPCTIMEDOUT) << cntl.ErrorText();
      // The lower limit shows that the call did not give up early; the upper one, far below 10 s,
      // that it did not use the wait left by the first step.
      EXPECT_GE(took, std::chrono::milliseconds(step.timeout_ms));
      EXPECT_LT(took, std::chrono::seconds(5));
    } else {
      // The fourth step is answered after 400 ms, so it would fail here if the 150 ms of the third
      // were still in force.
      ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
      EXPECT_EQ(resp.message(), "step");
    }
  }
}

// Under the scope a synchronous call needs no I/O thread: it completes while the I/O thread is
// held by the completion of an asynchronous call (released by a watchdog if the call cannot).
TEST(NetChannelCallerThread, SynchronousCallCompletesWhileTheIoThreadIsBusy) {
  qvtest::BaiduStdServer server;
  server.handle("example.EchoService", "Echo", echo);
  Channel channel;
  ChannelOptions opts;
  opts.timeout_ms = 10000;
  ASSERT_EQ(channel.Init(server.address(), &opts), 0);
  example::EchoService_Stub stub(&channel);

  std::mutex mu;
  std::condition_variable cv;
  // All four flags are guarded by mu. The completion sets holding and finished, while the test or
  // the watchdog sets released.
  bool holding = false, released = false, releasedByWatchdog = false, finished = false;
  Controller asyncCntl;
  example::EchoRequest asyncReq;
  example::EchoResponse asyncResp;
  // The closure blocks inside the completion and so occupies the I/O thread. Waiting on cv gives
  // up mu, which lets the test and the watchdog go on.
  stub.Echo(&asyncCntl, &asyncReq, &asyncResp, new Done([&] {
              std::unique_lock<std::mutex> lock(mu);
              holding = true;
              cv.notify_all();
              cv.wait(lock, [&] { return released; });
              finished = true;
              cv.notify_all();
            }));
  {
    std::unique_lock<std::mutex> lock(mu);
    // The synchronous call may start only once the I/O thread is really held; otherwise its
    // success would prove nothing.
    cv.wait(lock, [&] { return holding; });
  }
  // If the synchronous call did need the I/O thread, this frees it after 20 s, so the test can end
  // with a failure instead of hanging.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; })) {
      releasedByWatchdog = true;
      released = true;
      cv.notify_all();
    }
  });

  Controller cntl;
  example::EchoRequest req;
  req.set_message("beside");
  example::EchoResponse resp;
  {
    BlockingCallScope scope;
    EXPECT_TRUE(BlockingCallScope::active());
    stub.Echo(&cntl, &req, &resp, nullptr);
  }
  EXPECT_FALSE(BlockingCallScope::active());
  {
    std::lock_guard<std::mutex> lock(mu);
    // If the watchdog has not stepped in, the call finished while the I/O thread was still held.
    EXPECT_FALSE(releasedByWatchdog);
    released = true;
    cv.notify_all();
  }
  // Joined without holding mu, because the watchdog needs the lock to wake up and return.
  watchdog.join();
  {
    std::unique_lock<std::mutex> lock(mu);
    // The closure uses mu, cv and the flags, all locals of this test, so the test must not return
    // before the closure is through with them.
    cv.wait(lock, [&] { return finished; });
  }
  ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
  EXPECT_EQ(resp.message(), "beside");
  EXPECT_EQ(cntl.remote_side(), server.address());
}

}  // namespace
}  // namespace qvrt::net
