// Pooled connections per endpoint with per-credential lists: the pool on its own (fake
// connections) and through a baidu_std channel with the "pooled" connection type.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "net_echo.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "runtime/net/flags.h"
#include "runtime/net/socket_pool.h"
#include "testing/baidu_std_server.h"

namespace qvrt::net {
namespace {

// Stands in for a real connection. A closed_with of 0 means still open, so Close needs a non-zero
// code to make Usable() false. Tests clear usable to act out a connection lost without a Close
// from the pool.
struct FakeSocket : PooledSocket {
  bool usable = true;
  int closed_with = 0;
  std::string reason;
  bool Usable() override { return usable && closed_with == 0; }
  void Close(int code, const std::string& why) override {
    closed_with = code;
    reason = why;
  }
};

// Builds a new object each time, so two calls with equal arguments test whether the pool compares
// contents or pointers.
AuthContextPtr cred(std::string user, std::string group) {
  auto c = std::make_shared<AuthContext>();
  c->user = std::move(user);
  c->group = std::move(group);
  return c;
}

// The pool bound is a global flag. Restoring it in TearDown works even when an ASSERT ends a test
// early.
class PoolLimit : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = flags::max_connection_pool_size.load(); }
  void TearDown() override { flags::max_connection_pool_size = saved_; }
  int saved_ = 0;
};

// The opener runs only when the pool has no idle connection to give, so an unchanged *opened means
// reuse. The downcast holds because the opener, the one source of connections in these pools,
// makes nothing but FakeSocket.
std::shared_ptr<FakeSocket> get(SocketPool& pool, const AuthContextPtr& c, int* opened) {
  return std::static_pointer_cast<FakeSocket>(pool.GetSocket(c, [opened] {
    ++*opened;
    return std::make_shared<FakeSocket>();
  }));
}

TEST_F(PoolLimit, CredentialListsNeverMix) {
  flags::max_connection_pool_size = 100;
  SocketPool pool("fake://lists");
  int opened = 0;
  auto alice = cred("alice", "staff");
  auto s1 = get(pool, alice, &opened);
  EXPECT_EQ(s1->credential(), alice);
  pool.ReturnSocket(s1);

  // Another object with the same user and group shares the list.
  auto s2 = get(pool, cred("alice", "staff"), &opened);
  EXPECT_EQ(s2, s1);
  EXPECT_EQ(opened, 1);
  pool.ReturnSocket(s2);

  // Same user, other group; no credential; and a pair whose joined text collides: new connections.
  for (const AuthContextPtr& other : {cred("alice", "admin"), AuthContextPtr(), cred("alic", "estaff")}) {
    auto s = get(pool, other, &opened);
    EXPECT_NE(s, s1);
    EXPECT_EQ(s->credential(), other);
    pool.ReturnSocket(s);
  }
  // One connection for alice/staff plus three from the loop. All four are idle, but only three
  // credential lists are counted, since the connection without a credential sits in the default
  // list.
  EXPECT_EQ(opened, 4);
  EXPECT_EQ(pool.idleCount(), 4u);
  EXPECT_EQ(pool.idleCount(nullptr), 1u);
  EXPECT_EQ(pool.credentialListCount(), 3u);

  // ("ab","c") and ("a","bc") hash alike but are different lists.
  auto ab = get(pool, cred("ab", "c"), &opened);
  pool.ReturnSocket(ab);
  auto a = get(pool, cred("a", "bc"), &opened);
  EXPECT_NE(a, ab);
  pool.ReturnSocket(a);
  EXPECT_EQ(pool.idleCount(cred("ab", "c")), 1u);
  EXPECT_EQ(pool.idleCount(cred("a", "bc")), 1u);

  // A list emptied by takes stays and takes the connection back.
  auto again = get(pool, alice, &opened);
  // The other credentials' traffic in between left alice's connection in its list.
  EXPECT_EQ(again, s1);
  EXPECT_EQ(pool.idleCount(alice), 0u);
  const std::size_t lists = pool.credentialListCount();
  pool.ReturnSocket(again);
  EXPECT_EQ(pool.credentialListCount(), lists);
  EXPECT_EQ(pool.idleCount(alice), 1u);

  std::vector<std::uint64_t> ids;
  // A limit of 0 means no limit, so all six idle connections are listed. The second call asks for
  // 2 and finds exactly 2 in the same vector, so the list is replaced, not appended to.
  pool.ListSockets(&ids, 0);
  EXPECT_EQ(ids.size(), pool.idleCount());
  pool.ListSockets(&ids, 2);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(pool.inUseCount(), 0u);
}

TEST_F(PoolLimit, IdleBoundIsSharedByAllListsAndZeroKeepsNothing) {
  flags::max_connection_pool_size = 2;
  SocketPool pool("fake://bound");
  int opened = 0;
  auto bob = cred("bob", "g");
  auto b1 = get(pool, bob, &opened);
  auto b2 = get(pool, bob, &opened);
  auto d1 = get(pool, nullptr, &opened);
  // Three are in use with a bound of 2: the bound limits idle connections, not those handed out.
  EXPECT_EQ(pool.inUseCount(), 3u);
  pool.ReturnSocket(b1);
  pool.ReturnSocket(b2);
  // The bound is reached by another credential's idle connections: this one is closed.
  pool.ReturnSocket(d1);
  EXPECT_EQ(d1->closed_with, EUNUSED);
  EXPECT_EQ(d1->reason, "Close unused pooled socket");
  // The connection being returned is the one that goes; bob's two idle ones stay. The closed one
  // also leaves the in-use count.
  EXPECT_EQ(pool.idleCount(), 2u);
  EXPECT_EQ(pool.inUseCount(), 0u);

  flags::max_connection_pool_size = 0;
  SocketPool none("fake://none");
  auto x = get(none, bob, &opened);
  none.ReturnSocket(x);
  EXPECT_EQ(x->closed_with, EUNUSED);
  auto y = get(none, bob, &opened);
  // x is still held here, so its address can't be reused and the comparison really tells two
  // connections apart.
  EXPECT_NE(x, y) << "nothing is reused with a bound of 0";
}

TEST_F(PoolLimit, DeadIdleConnectionsAreClosedNotHandedOut) {
  flags::max_connection_pool_size = 10;
  SocketPool pool("fake://dead");
  int opened = 0;
  auto s = get(pool, nullptr, &opened);
  pool.ReturnSocket(s);
  // Changed only after the return, so the pool has to check again when it takes a connection from
  // the list.
  s->usable = false;  // the server closed it while idle
  auto t = get(pool, nullptr, &opened);
  EXPECT_NE(t, s);
  EXPECT_NE(s->closed_with, 0);
  EXPECT_EQ(opened, 2);
}

// Appends the connection's number to the message, so "alice" over connection 3 comes back as
// "alice@3". The delay comes from the request, which lets the client keep a connection busy for a
// while.
qvtest::RpcReply echoWithConnection(const qvtest::RpcRequest& req) {
  example::EchoRequest in;
  in.ParseFromString(req.payload);
  example::EchoResponse out;
  out.set_message(in.message() + "@" + std::to_string(req.connection));
  qvtest::RpcReply r;
  r.payload = out.SerializeAsString();
  r.delay = std::chrono::milliseconds(in.sleep_ms());
  return r;
}

TEST_F(PoolLimit, PooledBaiduStdCallsKeepEachUsersConnectionsApart) {
  flags::max_connection_pool_size = 100;
  qvtest::BaiduStdServer server;
  server.handle("example.EchoService", "Echo", echoWithConnection);
  ChannelOptions opts;
  opts.timeout_ms = 20000;
  opts.connection_type = "pooled";
  Channel channel;
  ASSERT_EQ(channel.Init(server.address(), &opts), 0);
  example::EchoService_Stub stub(&channel);

  // Users call at once from several threads; each reply names the connection that carried it.
  const std::vector<std::string> users{"", "alice", "bob", "carol"};
  std::mutex mu;
  std::map<std::string, std::set<std::string>> users_of_connection;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // With four users, thread 0 goes "", alice, bob, carol and round again, while thread 1
        // starts at alice. Each user gets 40 of the 160 calls, and several threads can want the
        // same user's list at once.
        const std::string& user = users[(t + i) % users.size()];
        Controller cntl;
        if (!user.empty()) cntl.set_shared_auth_context(cred(user, "users"));
        example::EchoRequest req;
        req.set_message(user);
        // Delays of 0, 1 and 2 ms shift the threads against each other, so takes and returns
        // overlap in changing order.
        req.set_sleep_ms(i % 3);
        example::EchoResponse resp;
        stub.Echo(&cntl, &req, &resp, nullptr);
        // A failed call has no reply to parse, so it is counted and skipped. The total is checked
        // once the threads are done.
        if (cntl.Failed()) {
          ++failures;
          continue;
        }
        // The empty user gives a reply such as "@5": the '@' is at 0, the name is empty and the
        // connection is "5".
        const auto at = resp.message().rfind('@');
        std::lock_guard<std::mutex> lock(mu);
        users_of_connection[resp.message().substr(at + 1)].insert(resp.message().substr(0, at));
      }
    });
  }
  // The map is read below without the lock, which is sound only after every thread has ended.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto& [conn, who] : users_of_connection) {
    EXPECT_EQ(who.size(), 1u) << "connection " << conn << " carried calls of several users";
  }
  // Connections were reused: far fewer than calls.
  EXPECT_LT(server.connections(), 8u * 20u / 2);

  // Sequential calls of one user take the same connection again.
  auto pool = SocketPool::forEndpoint("baidu_std://" + server.address());
  const std::size_t before = server.connections();
  for (int i = 0; i < 5; ++i) {
    Controller cntl;
    cntl.set_shared_auth_context(cred("dave", "users"));
    example::EchoRequest req;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
  }
  // Nobody called as dave before, so the first call opens one connection and the other four take
  // it again.
  EXPECT_EQ(server.connections(), before + 1);
  EXPECT_EQ(pool->idleCount(cred("dave", "users")), 1u);
}

TEST_F(PoolLimit, ShortConnectionsAreNotKept) {
  qvtest::BaiduStdServer server;
  server.handle("example.EchoService", "Echo", echoWithConnection);
  ChannelOptions opts;
  opts.timeout_ms = 20000;
  opts.connection_type = "short";
  Channel channel;
  ASSERT_EQ(channel.Init(server.address(), &opts), 0);
  example::EchoService_Stub stub(&channel);
  for (int i = 0; i < 3; ++i) {
    Controller cntl;
    example::EchoRequest req;
    example::EchoResponse resp;
    stub.Echo(&cntl, &req, &resp, nullptr);
    ASSERT_FALSE(cntl.Failed()) << cntl.ErrorText();
  }
  // Three calls, three connections, although they ran one after another and a kept connection
  // would have been free each time.
  EXPECT_EQ(server.connections(), 3u);

  Channel bad;
  opts.connection_type = "multiplexed";
  EXPECT_EQ(bad.Init(server.address(), &opts), -1);
  // The type is changed first, so that use_rdma alone accounts for the second refusal.
  opts.connection_type = "";
  opts.use_rdma = true;
  EXPECT_EQ(bad.Init(server.address(), &opts), -1);
}

}  // namespace
}  // namespace qvrt::net
