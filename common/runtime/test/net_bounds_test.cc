// What a baidu_std channel holds for its calls: the caller-thread connections it keeps open (at
// most the bound, idle ones closed after the idle time) and the reply bytes it takes for a call
// with an attachment limit (a longer reply is refused from its head, before its body comes).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helpers/net_wait.h"
#include "net/baidu_std_protocol.h"
#include "net_echo.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "testing/baidu_std_server.h"

namespace qvrt::net {
namespace {

// Holds every call until `n` calls are in (or 10 s went by), so that that many overlap.
class Gate {
 public:
  explicit Gate(std::size_t n) : _n(n) {}
  void pass() {
    std::unique_lock<std::mutex> lock(_mu);
    if (++_in >= _n) _cv.notify_all();
    _cv.wait_for(lock, std::chrono::seconds(10), [this] { return _in >= _n; });
  }

 private:
  std::mutex _mu;
  std::condition_variable _cv;
  std::size_t _n;
  std::size_t _in = 0;
};

// An empty echo reply with `attachment`.
qvtest::RpcReply echoReply(const qvtest::RpcRequest&, std::string attachment) {
  qvtest::RpcReply r;
  r.attachment = std::move(attachment);
  return r;
}

struct Outcome {
  int code = 0;
  std::string text;
  bool Failed() const { return code != 0; }
};

// One synchronous echo call; on the caller's thread when `callerThread`.
Outcome callEcho(Channel& channel, bool callerThread, std::size_t limit = Controller::kNoResponseLimit) {
  std::optional<BlockingCallScope> scope;
  if (callerThread) scope.emplace();
  example::EchoService_Stub stub(&channel);
  Controller cntl;
  cntl.set_response_attachment_limit(limit);
  example::EchoRequest req;
  req.set_message("m");
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, nullptr);
  return {cntl.ErrorCode(), cntl.ErrorText()};
}

ChannelOptions optionsOf(std::size_t bound, std::int64_t idleMs) {
  ChannelOptions o;
  o.timeout_ms = 5000;
  o.max_caller_thread_connections = bound;
  o.caller_thread_idle_timeout_ms = idleMs;
  return o;
}

// Sixteen threads calling at once, three times each: the channel never opens more than the bound
// of caller-thread connections (plus its I/O thread's one), whatever overlaps, and every call
// is answered.
TEST(MendNetCallerThreadConnections, ConcurrentCallersShareAtMostTheBound) {
  constexpr int kThreads = 16;
  for (const std::size_t bound : {std::size_t{4}, std::size_t{0}}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    qvtest::BaiduStdServer server;
    Gate gate(kThreads);
    server.handle("example.EchoService", "Echo", [&](qvtest::RpcRequest& req) {
      gate.pass();
      return echoReply(req, {});
    });
    Channel channel;
    const ChannelOptions opts = optionsOf(bound, 60000);
    ASSERT_EQ(channel.Init(server.address(), &opts), 0);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 3; ++i) failures[t] += callEcho(channel, true).Failed() ? 1 : 0;
      });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
    EXPECT_LE(channel.callerThreadConnections(), bound);
    EXPECT_LE(server.connections(), bound + 1) << "connections accepted in all";
  }
}

// Idle caller-thread connections close once the idle time passed without a call, with no call
// to notice it; a later call opens a new one.
TEST(MendNetCallerThreadConnections, IdleConnectionsCloseAfterTheIdleTime) {
  constexpr int kThreads = 3;
  qvtest::BaiduStdServer server;
  Gate gate(kThreads);  // later calls pass at once
  server.handle("example.EchoService", "Echo", [&](qvtest::RpcRequest& req) {
    gate.pass();
    return echoReply(req, {});
  });
  Channel channel;
  const ChannelOptions opts = optionsOf(8, 50);
  ASSERT_EQ(channel.Init(server.address(), &opts), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&] { EXPECT_FALSE(callEcho(channel, true).Failed()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(server.connections(), static_cast<std::size_t>(kThreads));
  EXPECT_TRUE(testing::waitFor([&] { return channel.callerThreadConnections() == 0; }, std::chrono::seconds(10)))
      << channel.callerThreadConnections() << " still open";
  EXPECT_TRUE(testing::waitFor([&] { return server.openConnections() == 0; }, std::chrono::seconds(10)))
      << server.openConnections() << " still open";

  EXPECT_FALSE(callEcho(channel, true).Failed());
  EXPECT_EQ(server.connections(), static_cast<std::size_t>(kThreads) + 1);
}

// The head of a reply frame (header, meta, message) announcing `attachment` bytes, followed by
// `sent` of them: the rest never comes.
std::string replyHead(std::int64_t correlationId, std::size_t attachment, std::size_t sent) {
  proto::RpcMeta meta;
  meta.mutable_response();
  meta.set_correlation_id(correlationId);
  IOBuf out;
  EXPECT_TRUE(detail::writeFrameHead(&meta, IOBuf(example::EchoResponse().SerializeAsString()), attachment, &out));
  return out.release() + std::string(sent, 'x');
}

class MendNetReplyLimit : public ::testing::TestWithParam<bool> {};

// A call taking at most 1000 attachment bytes: a reply of that many or fewer is taken; a whole
// reply one byte longer fails the call with ERESPONSE; so does a reply whose head announces more,
// though its body never comes (refused from the head, not waited for to the time-out), even when
// only its header came. The connection is closed, and the next call is answered.
TEST_P(MendNetReplyLimit, ALongerReplyIsRefusedFromItsHead) {
  const bool callerThread = GetParam();
  struct Case {
    const char* name;
    std::function<qvtest::RpcReply(const qvtest::RpcRequest&)> answer;
    int code;
    std::string text;  // what the error text holds
  };
  const std::vector<Case> cases = {
      {"as long as asked", [](const auto& req) { return echoReply(req, std::string(1000, 'a')); }, 0, ""},
      {"no attachment", [](const auto& req) { return echoReply(req, {}); }, 0, ""},
      {"one byte longer", [](const auto& req) { return echoReply(req, std::string(1001, 'a')); }, ERESPONSE,
       "Reply attachment of 1001 bytes is longer than the 1000 bytes asked"},
      {"64 MiB announced, 8 KiB sent",
       [](const auto& req) {
         qvtest::RpcReply r;
         r.raw = replyHead(req.correlation_id, 64 << 20, 8192);
         return r;
       },
       ERESPONSE, "Reply attachment of 67108864 bytes is longer than the 1000 bytes asked"},
      {"64 MiB announced, the header alone sent",
       [](const auto& req) {
         qvtest::RpcReply r;
         r.raw = replyHead(req.correlation_id, 64 << 20, 0).substr(0, detail::kBaiduStdHeaderSize);
         return r;
       },
       ERESPONSE, "Reply of "},
  };
  qvtest::BaiduStdServer server;
  std::atomic<const Case*> current{nullptr};
  server.handle("example.EchoService", "Echo", [&](qvtest::RpcRequest& req) { return current.load()->answer(req); });
  Channel channel;
  const ChannelOptions opts = optionsOf(4, 60000);
  ASSERT_EQ(channel.Init(server.address(), &opts), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    const auto before = server.connections();
    const Outcome o = callEcho(channel, callerThread, 1000);
    EXPECT_EQ(o.code, c.code) << o.text;
    if (c.code != 0) {
      EXPECT_NE(o.text.find(c.text), std::string::npos) << o.text;
      EXPECT_NE(o.text.find(server.address()), std::string::npos) << o.text;
      // The next call goes over a new connection.
      current = &cases[1];
      EXPECT_FALSE(callEcho(channel, callerThread, 1000).Failed());
      EXPECT_EQ(server.connections(), before + 1);
    }
  }
  // Without a limit, the channel's own body limit alone applies.
  current = &cases[2];
  EXPECT_FALSE(callEcho(channel, callerThread).Failed());
}

INSTANTIATE_TEST_SUITE_P(Modes, MendNetReplyLimit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "CallerThread" : "IoThread"; });

}  // namespace
}  // namespace qvrt::net
