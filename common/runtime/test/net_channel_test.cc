// The baidu_std channel against the test server: calls, out-of-order replies, time-outs, server
// errors, dropped connections and malformed replies.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "net_echo.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "testing/baidu_std_server.h"

namespace qvrt::net {
namespace {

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
  r.delay = std::chrono::milliseconds(in.sleep_ms());
  return r;
}

// A self-deleting closure running `fn`.
struct Done : google::protobuf::Closure {
  explicit Done(std::function<void()> f) : fn(std::move(f)) {}
  void Run() override {
    fn();
    delete this;
  }
  std::function<void()> fn;
};

class NetChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.handle("example.EchoService", "Echo", echo);
    ChannelOptions opts;
    opts.timeout_ms = 10000;
    ASSERT_EQ(channel_.Init(server_.address(), &opts), 0);
  }
  qvtest::BaiduStdServer server_;
  Channel channel_;
};

TEST_F(NetChannel, CallCarriesMessageAndAttachments) {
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

TEST_F(NetChannel, RepliesOutOfOrderReachTheirOwnCalls) {
  example::EchoService_Stub stub(&channel_);
  constexpr int kCalls = 6;
  struct Call {
    Controller cntl;
    example::EchoRequest req;
    example::EchoResponse resp;
  };
  std::vector<Call> calls(kCalls);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> order;
  for (int i = 0; i < kCalls; ++i) {
    // Earlier calls wait longer, so replies come back in reverse.
    calls[i].req.set_message("call " + std::to_string(i));
    calls[i].req.set_sleep_ms((kCalls - i) * 60);
    stub.Echo(&calls[i].cntl, &calls[i].req, &calls[i].resp,
              new Done([&mu, &cv, &order, i] {
                std::lock_guard<std::mutex> lock(mu);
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
  EXPECT_EQ(server_.connections(), 1u);
}

TEST_F(NetChannel, TimeoutFailsWithRpcTimedOutAndLateReplyIsDropped) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  server_.handle("example.EchoService", "Echo", [release](const qvtest::RpcRequest& r) {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return echo(r);
  });
  example::EchoService_Stub stub(&channel_);
  Controller cntl;
  cntl.set_timeout_ms(50);
  example::EchoRequest req;
  req.set_message("late");
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, nullptr);
  EXPECT_EQ(cntl.ErrorCode(), ERPCTIMEDOUT);
  *release = true;
  // The connection still serves the next call.
  server_.handle("example.EchoService", "Echo", echo);
  Controller again;
  stub.Echo(&again, &req, &resp, nullptr);
  EXPECT_FALSE(again.Failed()) << again.ErrorText();
}

TEST_F(NetChannel, ServerErrorCodeAndTextSurface) {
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
  EXPECT_NE(cntl.ErrorText().find("going away"), std::string::npos);
}

TEST_F(NetChannel, BrokenRepliesCloseTheConnectionWithAnError) {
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
  cases.back().reply.raw = std::string("PRPC\0\0\0\4\0\0\0\x10", 12) + "abcd";
  cases.push_back({"unparsable meta", {}});
  cases.back().reply.raw = std::string("PRPC\0\0\0\3\0\0\0\3\xff\xff\xff", 15);
  for (const auto& c : cases) {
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

TEST_F(NetChannel, UnknownMethodAndRefusedConnection) {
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
    qvtest::BaiduStdServer gone;
    port = gone.port();
  }
  Channel ch;
  ASSERT_EQ(ch.Init("127.0.0.1:" + std::to_string(port), nullptr), 0);
  example::EchoService_Stub stub(&ch);
  Controller cntl;
  cntl.set_timeout_ms(10000);
  example::EchoRequest req;
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, nullptr);
  EXPECT_EQ(cntl.ErrorCode(), EHOSTDOWN) << cntl.ErrorText();
  EXPECT_EQ(Channel().Init("no-port", nullptr), -1);
}

}  // namespace
}  // namespace qvrt::net
