// Endpoint down-marking with its health probe, and the round-robin selective channel over
// baidu_std sub-channels: spreading, skipping servers that are down, revival, exclusion rings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "net_echo.pb.h"
#include "helpers/net_wait.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/endpoint_health.h"
#include "runtime/net/errno.h"
#include "runtime/net/flags.h"
#include "runtime/net/selective_channel.h"
#include "testing/baidu_std_server.h"

namespace qvrt::net {
namespace {

using namespace std::chrono_literals;

using testing::waitFor;

// A server that answers Echo with its own name, or with a scripted error code.
struct SelectiveServer {
  explicit SelectiveServer(std::string n) : name(std::move(n)) {
    server.handle("example.EchoService", "Echo", [this](const qvtest::RpcRequest&) {
      ++calls;
      qvtest::RpcReply r;
      if (int code = fail_with.load()) {
        r.error_code = code;
        r.error_text = "scripted";
        return r;
      }
      example::EchoResponse out;
      out.set_message(name);
      r.payload = out.SerializeAsString();
      return r;
    });
  }
  std::string name;
  std::atomic<int> calls{0};
  std::atomic<int> fail_with{0};
  qvtest::BaiduStdServer server;
};

class NetSelective : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_interval_ = flags::health_check_interval_ms.load();
    flags::health_check_interval_ms = 20;
  }
  void TearDown() override { flags::health_check_interval_ms = saved_interval_; }

  static Channel* sub(const SelectiveServer& s) {
    auto* ch = new Channel();
    ChannelOptions o;
    o.timeout_ms = 20000;
    o.connect_timeout_ms = 5000;
    EXPECT_EQ(ch->Init(s.server.address(), &o), 0);
    // A new server may listen on a port an earlier test left marked down: wait for its probe.
    EXPECT_TRUE(waitFor([ch] { return ch->CheckHealth() == 0; }));
    return ch;
  }

  // One Echo call; the server's name or "E<code>".
  static std::string call(google::protobuf::RpcChannel* ch, Controller* cntl = nullptr) {
    Controller own;
    if (cntl == nullptr) cntl = &own;
    example::EchoService_Stub stub(ch);
    example::EchoRequest req;
    example::EchoResponse resp;
    stub.Echo(cntl, &req, &resp, nullptr);
    return cntl->Failed() ? "E" + std::to_string(cntl->ErrorCode()) : resp.message();
  }

  std::int64_t saved_interval_ = 0;
};

TEST_F(NetSelective, RefusedEndpointIsMarkedDownAndRevivedByItsProbe) {
  SelectiveServer s("a");
  std::unique_ptr<Channel> ch(sub(s));
  ASSERT_EQ(call(ch.get()), "a");
  const std::string ep = s.server.address();
  s.server.stop();
  // The shared connection breaks first; the reconnect is refused.
  ASSERT_TRUE(waitFor([&] { return call(ch.get()) == "E" + std::to_string(EHOSTDOWN); }));
  EXPECT_TRUE(EndpointHealth::isDown(ep));
  EXPECT_EQ(ch->CheckHealth(), -1);

  // While down, calls fail at once without trying to connect; the probe keeps trying.
  Controller cntl;
  EXPECT_EQ(call(ch.get(), &cntl), "E" + std::to_string(EHOSTDOWN));
  EXPECT_NE(cntl.ErrorText().find("Not connected to " + ep + " yet"), std::string::npos) << cntl.ErrorText();
  const auto probes = EndpointHealth::probeCount(ep);
  ASSERT_TRUE(waitFor([&] { return EndpointHealth::probeCount(ep) >= probes + 2; }));
  EXPECT_TRUE(EndpointHealth::isDown(ep));

  // The server comes back: the probe revives the endpoint and calls go through again.
  const auto revived = EndpointHealth::reviveCount(ep);
  s.server.start();
  ASSERT_TRUE(waitFor([&] { return ch->CheckHealth() == 0; }));
  EXPECT_EQ(EndpointHealth::reviveCount(ep), revived + 1);
  EXPECT_EQ(call(ch.get()), "a");
}

TEST_F(NetSelective, RoundRobinSkipsDownServersAndTakesThemBackWhenRevived) {
  SelectiveServer a("a"), b("b"), c("c");
  SelectiveChannel sel;
  SelectiveChannelOptions so;
  so.timeout_ms = 20000;
  so.health_check_interval_ms = 20;
  ASSERT_EQ(sel.Init("rr", &so), 0);
  SelectiveChannel::ChannelHandle hb = 0;
  ASSERT_EQ(sel.AddChannel(sub(a), nullptr), 0);
  ASSERT_EQ(sel.AddChannel(sub(b), &hb), 0);
  ASSERT_EQ(sel.AddChannel(sub(c), nullptr), 0);
  EXPECT_EQ(sel.size(), 3u);
  std::ostringstream desc;
  sel.Describe(desc, false);
  EXPECT_EQ(desc.str(), "SelectiveChannel[3]");

  std::map<std::string, int> seen;
  for (int i = 0; i < 30; ++i) {
    Controller cntl;
    const std::string who = call(&sel, &cntl);
    ++seen[who];
    ASSERT_NE(cntl.sub(0), nullptr);
    EXPECT_EQ(cntl.remote_side(), cntl.sub(0)->remote_side());
  }
  EXPECT_EQ(seen, (std::map<std::string, int>{{"a", 10}, {"b", 10}, {"c", 10}}));

  // b goes away: after at most two failed calls (its connection breaking, the refused reconnect)
  // it is left out and every call succeeds on the others.
  b.server.stop();
  int failures = 0;
  for (int i = 0; i < 12; ++i) {
    if (call(&sel)[0] == 'E') ++failures;
  }
  EXPECT_LE(failures, 2);
  EXPECT_TRUE(sel.IsDown(hb));
  const int b_calls = b.calls.load();
  for (int i = 0; i < 12; ++i) EXPECT_NE(call(&sel)[0], 'E');
  EXPECT_EQ(b.calls.load(), b_calls);

  // Back again: its probe revives it and round robin includes it.
  b.server.start();
  ASSERT_TRUE(waitFor([&] { return !sel.IsDown(hb); }));
  seen.clear();
  for (int i = 0; i < 9; ++i) ++seen[call(&sel)];
  EXPECT_EQ(seen["b"], 3);
}

TEST_F(NetSelective, LogoffTakesAServerOutUntilItsHealthCheckSucceeds) {
  SelectiveServer a("a"), b("b");
  for (std::int64_t interval : {std::int64_t{3600} * 1000, std::int64_t{20}}) {
    SCOPED_TRACE(interval);
    SelectiveChannel sel;
    SelectiveChannelOptions so;
    so.timeout_ms = 20000;
    so.health_check_interval_ms = interval;
    ASSERT_EQ(sel.Init("rr", &so), 0);
    SelectiveChannel::ChannelHandle ha = 0, hb = 0;
    ASSERT_EQ(sel.AddChannel(sub(a), &ha), 0);
    ASSERT_EQ(sel.AddChannel(sub(b), &hb), 0);
    std::vector<std::pair<SelectiveChannel::ChannelHandle, int>> hooked;
    sel.set_sub_call_hook([&](SelectiveChannel::ChannelHandle h, const Controller& c) {
      hooked.emplace_back(h, c.ErrorCode());
    });
    b.fail_with = ELOGOFF;
    // Round robin reaches b within two calls.
    std::string r1 = call(&sel), r2 = call(&sel);
    EXPECT_TRUE(r1 == "E" + std::to_string(ELOGOFF) || r2 == "E" + std::to_string(ELOGOFF)) << r1 << r2;
    b.fail_with = 0;
    EXPECT_TRUE(sel.IsDown(hb));
    EXPECT_FALSE(sel.IsDown(ha));
    ASSERT_EQ(hooked.size(), 2u);
    if (interval > 1000) {
      const int b_calls = b.calls.load();
      for (int i = 0; i < 10; ++i) EXPECT_EQ(call(&sel), "a");
      EXPECT_EQ(b.calls.load(), b_calls);
    } else {
      ASSERT_TRUE(waitFor([&] { return !sel.IsDown(hb); }));
      std::map<std::string, int> seen;
      for (int i = 0; i < 4; ++i) ++seen[call(&sel)];
      EXPECT_EQ(seen["b"], 2);
    }
  }
}

TEST_F(NetSelective, ExclusionRingSteersSelectionButNeverEmptiesIt) {
  ExcludedServers ring(2);
  ring.Add(7);
  ring.Add(7);  // the last one again: nothing
  EXPECT_EQ(ring.size(), 1u);
  ring.Add(8);
  ring.Add(9);  // full: the oldest (7) goes
  EXPECT_FALSE(ring.IsExcluded(7));
  EXPECT_TRUE(ring.IsExcluded(8));
  EXPECT_TRUE(ring.IsExcluded(9));

  SelectiveServer a("a"), b("b");
  SelectiveChannel sel;
  ASSERT_EQ(sel.Init("rr", static_cast<const SelectiveChannelOptions*>(nullptr)), 0);
  SelectiveChannel::ChannelHandle ha = 0, hb = 0;
  ASSERT_EQ(sel.AddChannel(sub(a), &ha), 0);
  ASSERT_EQ(sel.AddChannel(sub(b), &hb), 0);
  auto ex = std::make_shared<ExcludedServers>(1);
  ex->Add(ha);
  sel.set_excluded_servers(ex);
  for (int i = 0; i < 6; ++i) {
    SelectiveChannel::ChannelHandle h = 0;
    ASSERT_EQ(sel.Select(ex.get(), &h), 0);
    EXPECT_EQ(h, hb);
  }
  // Everything excluded: the last candidate of each round is still taken.
  ExcludedServers all(2);
  all.Add(ha);
  all.Add(hb);
  for (int i = 0; i < 4; ++i) {
    SelectiveChannel::ChannelHandle h = 0;
    EXPECT_EQ(sel.Select(&all, &h), 0);
  }
  // A down server is never taken, not even as the last candidate of a round (that round then
  // finds nobody: the excluded one before it was passed over).
  sel.MarkDown(hb);
  int picked = 0;
  for (int i = 0; i < 4; ++i) {
    SelectiveChannel::ChannelHandle h = 0;
    const int rc = sel.Select(&all, &h);
    if (rc == 0) {
      EXPECT_EQ(h, ha);
      ++picked;
    } else {
      EXPECT_EQ(rc, EHOSTDOWN);
    }
  }
  EXPECT_EQ(picked, 2);
}

TEST_F(NetSelective, RefusalsWithoutUsableSubChannels) {
  SelectiveChannel uninit;
  auto kept = std::make_unique<Channel>();
  EXPECT_EQ(uninit.AddChannel(kept.get(), nullptr), -1);  // ownership stays with the caller on failure
  EXPECT_EQ(call(&uninit), "E" + std::to_string(EINVAL));
  EXPECT_EQ(uninit.CheckHealth(), -1);

  SelectiveChannel sel;
  ASSERT_EQ(sel.Init("rr", static_cast<const ChannelOptions*>(nullptr)), 0);
  EXPECT_EQ(sel.Init("rr", static_cast<const ChannelOptions*>(nullptr)), -1);
  SelectiveChannel other;
  EXPECT_EQ(other.Init("random", static_cast<const ChannelOptions*>(nullptr)), -1);
  Controller cntl;
  EXPECT_EQ(call(&sel, &cntl), "E" + std::to_string(ENODATA));
  EXPECT_EQ(cntl.ErrorText().find("[E" + std::to_string(ENODATA) + "]Failed to select channel: "), 0u)
      << cntl.ErrorText();

  SelectiveServer a("a");
  auto* ch = sub(a);
  SelectiveChannel::ChannelHandle h = 0;
  ASSERT_EQ(sel.AddChannel(ch, &h), 0);
  EXPECT_EQ(sel.AddChannel(ch, nullptr), -1);
  EXPECT_EQ(sel.size(), 1u);
  sel.MarkDown(h);
  EXPECT_EQ(call(&sel), "E" + std::to_string(EHOSTDOWN));
  EXPECT_EQ(sel.CheckHealth(), -1);
  sel.RemoveAndDestroyChannel(h);
  EXPECT_EQ(sel.size(), 0u);
  EXPECT_EQ(call(&sel), "E" + std::to_string(ENODATA));
}


// The completion of an asynchronous call runs on the RPC I/O thread; a synchronous call through a
// selective channel made there would wait for that very thread, so it is refused at once.
TEST_F(NetSelective, SynchronousCallOnTheIoThreadIsRefusedInsteadOfWaitingForItself) {
  SelectiveServer a("a");
  SelectiveChannel sel;
  ASSERT_EQ(sel.Init("rr", static_cast<const ChannelOptions*>(nullptr)), 0);
  ASSERT_EQ(sel.AddChannel(sub(a), nullptr), 0);
  std::unique_ptr<Channel> outer(sub(a));

  struct Nested : google::protobuf::Closure {
    SelectiveChannel* sel = nullptr;
    std::string inner;
    std::atomic<bool> ran{false};
    void Run() override {
      inner = call(sel);
      ran = true;
    }
  } done;
  done.sel = &sel;
  Controller cntl;
  example::EchoService_Stub stub(outer.get());
  example::EchoRequest req;
  example::EchoResponse resp;
  stub.Echo(&cntl, &req, &resp, &done);
  ASSERT_TRUE(waitFor([&] { return done.ran.load(); }));
  EXPECT_EQ(done.inner, "E" + std::to_string(EINVAL));
  EXPECT_EQ(call(&sel), "a");  // the I/O thread goes on serving calls
}

}  // namespace
}  // namespace qvrt::net
