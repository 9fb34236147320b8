// Work of one permission check on the calling thread, from the call to its verdict, against the
// fake authorization service: allocations per check.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/client/qvauth_client_handle_ctx.h"
#include "authclient_system.h"
#include "testing/fake_auth_service.h"
#include "testing/thread_allocations.h"

namespace {

std::string checkwireIp() { return "10.9.8.7"; }

class CheckWirePerfTest : public ::testing::Test {
 protected:
  void SetUp() override { QvauthClientHandleCtx::setIpv4Lookup(&checkwireIp); }
  void TearDown() override { QvauthClientHandleCtx::setIpv4Lookup(nullptr); }

  qvtest::FakeAuthService fake{qvtest::FakeAuthService::Options{.answerOnConnectionThread = true}};
};

// A check after the first on a kept connection: the request built and sent, the reply read and
// decoded. The request's tables are built in buffers the thread keeps and its bytes sent from
// the encoded request itself, the frame's meta is kept by the thread and the reply parsed where
// it was read: a check of a short path took 44 allocations before, one of a long path 51. The
// host address is shared by the requests, the call's context has no status object while it
// succeeds, the transport makes none ahead of the attempt's, and the reply's bytes are taken
// from the attempt rather than copied: 32 and 37 before.
TEST_F(CheckWirePerfTest, ACheckOnAKeptConnectionAllocatesLittle) {
  const std::string longPath = "vos://bucket/" + std::string(3000, 'k');
  fake.allow("alice", "vos://bucket/a", 3);
  fake.allow("alice", longPath, 3);
  auto s = authsys::makeSystem({{"tarvoauth.rpc.address", fake.addresses()},
                                {"fs.vos.accessKeyId", "AKID"},
                                {"fs.vos.accessKeySecret", "secret"}},
                               "vos://bucket/", authsys::user("alice"));
  ASSERT_TRUE(s.ctx->isOk()) << *s.ctx->getErrMsg();
  ASSERT_TRUE(authsys::check(s.store, "vos://bucket/a", 3).ctx->isOk());  // connects
  struct Case {
    std::string path;
    long most;
  } cases[] = {{"vos://bucket/a", 27}, {longPath, 32}};
  for (const auto& [path, most] : cases) {
    SCOPED_TRACE(path.size());
    qvo::testing::ThreadAllocations allocations;
    auto v = authsys::check(s.store, path, 3);
    allocations.stop();
    EXPECT_TRUE(v.ctx->isOk()) << v.message();
    EXPECT_NE(v.result, nullptr);
    EXPECT_LE(allocations.count(), most);
  }
  EXPECT_EQ(fake.logged(qvtest::kAuthCheckPermissionId), 3u);
}

}  // namespace
