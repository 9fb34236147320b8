// The active/standby channel over baidu_std test servers on loopback: round-robin spread, the
// exclusion ring moving calls away from a failed server (and which codes move it), a stopping
// server (ELOGOFF) taken out of selection until its health check revives it, and refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net_echo.pb.h"
#include "runtime/net/active_standby_channel.h"
#include "runtime/net/auth_context.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "runtime/net/selective_channel.h"
#include "testing/baidu_std_server.h"
#include "testing/scripted_rpc_server.h"

namespace qvrt::net {
namespace {

// A test server that answers with its own name, or with a scripted error code.
struct NamedServer : qvtest::ScriptedRpcServer {
  // The serialized EchoResponse is built before the base class exists, which is why reply is
  // static and uses nothing but its argument. Tests read the name back from resp.message() to
  // learn which server answered.
  explicit NamedServer(const std::string& n) : ScriptedRpcServer(n, "example.EchoService", "Echo", reply(n)) {}
  static std::string reply(const std::string& n) {
    example::EchoResponse out;
    out.set_message(n);
    return out.SerializeAsString();
  }
};

// Each test starts with three running servers and an empty channel, which build then fills.
// Servers, handles and tests share one index: handles_[i] is the sub-channel that leads to
// servers_[i].
class NetActiveStandby : public ::testing::Test {
 protected:
  // An initialised channel over the first `n` servers.
  void build(std::size_t n) {
    ChannelOptions opts;
    opts.timeout_ms = 10000;
    opts.connect_timeout_ms = 5000;
    // A failed ASSERT in a helper leaves only the helper, so the calling test goes on and may
    // report further failures after this one.
    ASSERT_EQ(channel_.Init(&opts), 0);
    for (std::size_t i = 0; i < n; ++i) {
      auto* sub = new Channel();
      // The sub-channel gets its address before it is added. AddChannel takes the raw pointer, and
      // the fixture neither keeps nor deletes it afterwards.
      ASSERT_EQ(sub->Init(servers_[i]->server.address(), &opts), 0);
      ActiveStandbyChannel::ChannelHandle h = 0;
      ASSERT_EQ(channel_.AddChannel(sub, &h), 0);
      handles_.push_back(h);
    }
  }

  // One call; the answering server's name, or "E<code>" on failure.
  std::string call() {
    // The null closure makes the call synchronous, so cntl and resp are complete when they are
    // read below.
    example::EchoService_Stub stub(&channel_);
    Controller cntl;
    example::EchoRequest req;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    // The controller dies with this method, so the text is kept for tests that look at it after
    // the call.
    last_text_ = cntl.ErrorText();
    // Server names are single letters, so a result such as "E" followed by a number cannot be
    // taken for one of them.
    return cntl.Failed() ? "E" + std::to_string(cntl.ErrorCode()) : resp.message();
  }

  // Calls until server `i` has answered one call (with its scripted error).
  void callUntilHit(std::size_t i) {
    const std::size_t before = servers_[i]->server.requests();
    // The request count tells whether server i was reached; answers from other servers are
    // dropped. The guard ends the loop after ten calls, so a server that selection passes over
    // gives a failed assertion below and not an endless loop.
    for (int guard = 0; guard < 10 && servers_[i]->server.requests() == before; ++guard) call();
    ASSERT_GT(servers_[i]->server.requests(), before);
  }

  // The vector is filled in a lambda because unique_ptr cannot be copied out of an initializer
  // list. Declared before channel_, the servers are destroyed after it and so outlive its
  // connections.
  std::vector<std::unique_ptr<NamedServer>> servers_ = [] {
    std::vector<std::unique_ptr<NamedServer>> v;
    for (const char* n : {"A", "B", "C"}) v.push_back(std::make_unique<NamedServer>(n));
    return v;
  }();
  ActiveStandbyChannel channel_;
  std::vector<ActiveStandbyChannel::ChannelHandle> handles_;
  std::string last_text_;
};

// Nine calls over three servers make three full rounds. The map holds totals, so the test does not
// depend on which server the round starts with.
TEST_F(NetActiveStandby, HealthyServersShareCallsInTurn) {
  build(3);
  std::map<std::string, int> hits;
  for (int i = 0; i < 9; ++i) ++hits[call()];
  EXPECT_EQ(hits, (std::map<std::string, int>{{"A", 3}, {"B", 3}, {"C", 3}}));
  EXPECT_EQ(channel_.getTotalChannel(), 3);
  EXPECT_EQ(channel_.CheckHealth(), 0);
  std::ostringstream d;
  channel_.Describe(d, false);
  EXPECT_EQ(d.str(), "ActiveStandbyChannel[3]");
  // The ring has room for one fewer than the sub-channels, 3 - 1 = 2, so a full ring still leaves
  // one server that is not excluded.
  EXPECT_EQ(channel_.excludedServers()->capacity(), 2U);
}

// With two sub-channels the ring holds a single handle, so the latest failure decides which server
// is avoided.
TEST_F(NetActiveStandby, TransportFailureMovesEveryLaterCallToTheStandby) {
  build(2);
  servers_[0]->fail_with = EINTERNAL;
  callUntilHit(0);
  EXPECT_TRUE(channel_.excludedServers()->IsExcluded(handles_[0]));
  EXPECT_FALSE(channel_.isOutOfSelection(handles_[0])) << "only the ring steers: A is not marked down";
  servers_[0]->fail_with = 0;  // A would answer now, but the ring keeps calls on B
  // Plain round-robin would send three of these six calls to A, so six answers from B show that
  // the exclusion outlasts the fault.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(call(), "B");

  // A failure on B moves the exclusion back: calls go to A.
  servers_[1]->fail_with = EFAILEDSOCKET;
  // A is excluded at this point, so the call goes to B. Its failure puts B's handle into the one
  // place in the ring and pushes A's out.
  callUntilHit(1);
  EXPECT_FALSE(channel_.excludedServers()->IsExcluded(handles_[0]));
  EXPECT_TRUE(channel_.excludedServers()->IsExcluded(handles_[1]));
  // A answers again because its scripted error was cleared above; B would still fail, so a stray
  // call would show as an "E" result.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(call(), "A");
}

// The codes sit on both sides of each limit: 3999 excludes and 4000 does not, and from 27000 to
// 27099 both ends exclude while 26999 and 27100 do not.
TEST_F(NetActiveStandby, OnlySystemAndTransportCodesExclude) {
  const struct {
    int code;
    bool excluded;
  } cases[] = {{3999, true}, {27000, true}, {27099, true}, {ERPCTIMEDOUT, true},
               {4000, false}, {26999, false}, {27100, false}};
  for (const auto& c : cases) {
    // Each case needs a channel of its own, since an exclusion left in the ring by one code would
    // steer the calls of the next. The servers are shared.
    ActiveStandbyChannel channel;
    ChannelOptions opts;
    opts.timeout_ms = 10000;
    ASSERT_EQ(channel.Init(&opts), 0);
    ActiveStandbyChannel::ChannelHandle ha = 0, hb = 0;
    auto* a = new Channel();
    auto* b = new Channel();
    ASSERT_EQ(a->Init(servers_[0]->server.address(), &opts), 0);
    ASSERT_EQ(b->Init(servers_[1]->server.address(), &opts), 0);
    ASSERT_EQ(channel.AddChannel(a, &ha), 0);
    ASSERT_EQ(channel.AddChannel(b, &hb), 0);
    // This overwrites the code of the previous case. B has no scripted error, so A is the only
    // source of failures.
    servers_[0]->fail_with = c.code;
    example::EchoService_Stub stub(&channel);
    const std::size_t before = servers_[0]->server.requests();
    // Calls may reach B first, so the loop runs until A has been asked. It stops right after that
    // call, before a later one can change the ring.
    while (servers_[0]->server.requests() == before) {
      Controller cntl;
      example::EchoRequest req;
      example::EchoResponse resp;
      stub.Echo(&cntl, &req, &resp, nullptr);
    }
    EXPECT_EQ(channel.excludedServers()->IsExcluded(ha), c.excluded) << c.code;
    // The size shows that B's successful answers put nothing into the ring: it holds A's handle
    // alone or is empty.
    EXPECT_EQ(channel.excludedServers()->size(), c.excluded ? 1U : 0U) << c.code;
  }
}

TEST_F(NetActiveStandby, RingFollowsTheLastFailuresAndIsRenewedByAnAdd) {
  build(2);
  servers_[0]->fail_with = EINTERNAL;
  servers_[1]->fail_with = EINTERNAL;
  // Both fail in turn: the ring (capacity 1) follows the last failure.
  callUntilHit(0);
  // A is excluded by now, so this reaches B, whose failure replaces A in the ring of capacity 1.
  callUntilHit(1);
  EXPECT_EQ(channel_.excludedServers()->size(), 1U);
  EXPECT_TRUE(channel_.excludedServers()->IsExcluded(handles_[1]));

  // A third sub-channel: a new, empty ring of capacity 2.
  const auto old_ring = channel_.excludedServers();
  auto* c = new Channel();
  ChannelOptions opts;
  opts.timeout_ms = 10000;
  ASSERT_EQ(c->Init(servers_[2]->server.address(), &opts), 0);
  // The handle is optional: a null pointer is accepted when the caller will not need it.
  ASSERT_EQ(channel_.AddChannel(c, nullptr), 0);
  // Adding replaces the ring object itself, so a ring fetched before an add does not show the
  // current exclusions and must be fetched again.
  EXPECT_NE(channel_.excludedServers(), old_ring);
  EXPECT_EQ(channel_.excludedServers()->size(), 0U);
  EXPECT_EQ(channel_.excludedServers()->capacity(), 2U);

  // With capacity 2 the ring holds both failed servers: only C is left.
  servers_[0]->fail_with = EINTERNAL;
  // The new ring is empty, so A and B can be selected again in spite of their earlier failures.
  // Each must fail once more before the ring holds both.
  callUntilHit(0);
  callUntilHit(1);
  EXPECT_EQ(channel_.excludedServers()->size(), 2U);
  // A and B still have their scripted error, so a call that strayed to either would return an "E"
  // result.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(call(), "C");

  // Removing keeps the capacity.
  channel_.RemoveAndDestroyChannel(handles_[1]);
  // Two sub-channels remain. A ring sized anew would have room for 2 - 1 = 1, but removal leaves
  // it at 2.
  EXPECT_EQ(channel_.getTotalChannel(), 2);
  EXPECT_EQ(channel_.excludedServers()->capacity(), 2U);
}

// One sub-channel gets a ring of capacity 1 and not 1 - 1 = 0, so it can be excluded. It must
// still be chosen when there is nothing else to choose.
TEST_F(NetActiveStandby, LoneSubChannelStaysSelectableAfterFailures) {
  build(1);
  servers_[0]->fail_with = EINTERNAL;
  EXPECT_EQ(call(), "E" + std::to_string(EINTERNAL));
  EXPECT_TRUE(channel_.excludedServers()->IsExcluded(handles_[0]));
  EXPECT_EQ(channel_.excludedServers()->capacity(), 1U);
  servers_[0]->fail_with = 0;
  EXPECT_EQ(call(), "A");
}

// ELOGOFF has two separate effects: the sub-channel leaves selection until a health check
// succeeds, and its handle enters the ring. The revival undoes only the first.
TEST_F(NetActiveStandby, StoppingServerIsOutUntilItsHealthCheckRevivesIt) {
  build(2);
  servers_[0]->fail_with = ELOGOFF;
  callUntilHit(0);
  EXPECT_TRUE(channel_.isOutOfSelection(handles_[0]));
  EXPECT_TRUE(channel_.excludedServers()->IsExcluded(handles_[0]));
  const std::size_t a_before = servers_[0]->server.requests();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(call(), "B");
  // The unchanged count shows that A is not even tried first, which the answers from B alone would
  // not prove.
  EXPECT_EQ(servers_[0]->server.requests(), a_before);

  // The server is back; the health check (every second) revives the sub-channel.
  servers_[0]->fail_with = 0;
  while (channel_.isOutOfSelection(handles_[0])) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Still steered away by the ring until the standby fails; then calls return to A.
  EXPECT_EQ(call(), "B");
  // B's failure does two things at once: it takes B out of selection and pushes A's handle out of
  // the ring.
  servers_[1]->fail_with = ELOGOFF;
  callUntilHit(1);
  EXPECT_TRUE(channel_.isOutOfSelection(handles_[1]));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(call(), "A");
}

// The ring alone still lets an excluded sub-channel be chosen as a last resort, but being out of
// selection does not. With both servers out, the call fails with EHOSTDOWN without reaching
// either.
TEST_F(NetActiveStandby, EveryServerOutOfSelectionFailsTheCall) {
  build(2);
  servers_[0]->fail_with = ELOGOFF;
  servers_[1]->fail_with = ELOGOFF;
  callUntilHit(0);
  callUntilHit(1);
  EXPECT_EQ(call(), "E" + std::to_string(EHOSTDOWN));
  EXPECT_NE(last_text_.find("Failed to select channel: "), std::string::npos) << last_text_;
  EXPECT_EQ(channel_.CheckHealth(), -1);
}

// Six threads call as different users while A begins to fail. A connection that ever answered two
// users would collect two names in its set.
TEST(NetActiveStandbyCredentials, PooledSubChannelsKeepEachUsersConnectionsApartAcrossFailover) {
  // Each reply names the server and the connection that carried the call.
  std::atomic<int> a_fails{0};
  // Declared after a_fails, the servers are destroyed before the counter their handler reads.
  qvtest::BaiduStdServer a, b;
  // The handler keeps a pointer to the code, so a change to a_fails takes effect on later calls. A
  // null pointer, as B gets, means it does not fail.
  auto handler = [](const char* name, std::atomic<int>* fails) {
    return [name, fails](const qvtest::RpcRequest& req) {
      qvtest::RpcReply r;
      if (fails != nullptr && fails->load() != 0) {
        r.error_code = fails->load();
        r.error_text = "refused";
        return r;
      }
      example::EchoRequest in;
      in.ParseFromString(req.payload);
      example::EchoResponse out;
      // A reply reads like "alice@A3". The server's name is part of it because connection 3 of A
      // and connection 3 of B are different connections.
      out.set_message(in.message() + "@" + name + std::to_string(req.connection));
      r.payload = out.SerializeAsString();
      return r;
    };
  };
  a.handle("example.EchoService", "Echo", handler("A", &a_fails));
  b.handle("example.EchoService", "Echo", handler("B", nullptr));

  ChannelOptions opts;
  opts.timeout_ms = 20000;
  opts.connection_type = "pooled";
  ActiveStandbyChannel channel;
  ASSERT_EQ(channel.Init(&opts), 0);
  for (auto* server : {&a, &b}) {
    auto* sub = new Channel();
    ASSERT_EQ(sub->Init(server->address(), &opts), 0);
    ASSERT_EQ(channel.AddChannel(sub, nullptr), 0);
  }
  example::EchoService_Stub stub(&channel);

  const std::vector<std::string> users{"", "alice", "bob"};
  std::mutex mu;
  std::map<std::string, std::set<std::string>> users_of_connection;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        // Midway A starts failing: its calls move to B.
        if (t == 0 && i == 7) a_fails = EINTERNAL;
        // Threads start at different users and move on with each call: thread 1 at i = 4 takes
        // users[5 % 3], which is "bob". Connections are thus reused under changing users.
        const std::string& user = users[(t + i) % users.size()];
        Controller cntl;
        if (!user.empty()) cntl.set_shared_auth_context(std::make_shared<AuthContext>(AuthContext{user, "staff"}));
        example::EchoRequest req;
        req.set_message(user);
        example::EchoResponse resp;
        stub.Echo(&cntl, &req, &resp, nullptr);
        // A failed call brings no message and so names no connection; it is counted and left out
        // of the map.
        if (cntl.Failed()) {
          ++failures;
          continue;
        }
        // For "alice@A3" the last '@' is at 5, so the key is "A3" and the user "alice".
        const auto at = resp.message().rfind('@');
        std::lock_guard<std::mutex> lock(mu);
        users_of_connection[resp.message().substr(at + 1)].insert(resp.message().substr(0, at));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_GT(failures.load(), 0) << "A failed some calls";
  bool b_used = false;
  for (const auto& [conn, who] : users_of_connection) {
    EXPECT_EQ(who.size(), 1U) << "connection " << conn << " carried calls of several users";
    b_used = b_used || conn[0] == 'B';
  }
  // Without an answer from B, the check above would say nothing about the standby's connections.
  EXPECT_TRUE(b_used);
}

// The steps build on one channel and their order matters: refusals before Init, then those of an
// initialised but empty channel, then those of a channel with one sub-channel.
TEST(NetActiveStandbyRefusals, BeforeInitWithoutSubChannelsAndDuplicates) {
  ActiveStandbyChannel channel;
  EXPECT_EQ(channel.CheckHealth(), -1);
  std::ostringstream d;
  channel.Describe(d, false);
  EXPECT_EQ(d.str(), "ActiveStandbyChannel[uninitialized]");
  EXPECT_EQ(channel.AddChannel(new Channel(), nullptr), -1);
  {
    example::EchoService_Stub stub(&channel);
    Controller cntl;
    example::EchoRequest req;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    EXPECT_EQ(cntl.ErrorCode(), EINVAL);
    EXPECT_NE(cntl.ErrorText().find("ActiveStandbyChannel="), std::string::npos);
    EXPECT_NE(cntl.ErrorText().find(" is not initialized yet"), std::string::npos);
  }

  ASSERT_EQ(channel.Init(nullptr), 0);
  EXPECT_EQ(channel.Init(nullptr), -1) << "initialised twice";
  {
    example::EchoService_Stub stub(&channel);
    Controller cntl;
    example::EchoRequest req;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    // Having no sub-channels gives ENODATA, unlike EHOSTDOWN, which is the result when there are
    // some but all are out of selection.
    EXPECT_EQ(cntl.ErrorCode(), ENODATA);
    EXPECT_NE(cntl.ErrorText().find("Failed to select channel: "), std::string::npos) << cntl.ErrorText();
  }

  auto* sub = new Channel();
  // Init does not connect, so no server needs to listen at this address.
  ASSERT_EQ(sub->Init("127.0.0.1:1", nullptr), 0);
  ASSERT_EQ(channel.AddChannel(sub, nullptr), 0);
  EXPECT_EQ(channel.AddChannel(sub, nullptr), -1) << "the same sub-channel again";
  EXPECT_EQ(channel.AddChannel(nullptr, nullptr), -1);
  // Only the one successful add counts; neither the add before Init nor the duplicate or null one
  // does.
  EXPECT_EQ(channel.getTotalChannel(), 1);
}

}  // namespace
}  // namespace qvrt::net
