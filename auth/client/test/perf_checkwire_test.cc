// Work of one permission check on the calling thread, from the call to its verdict, against the
// fake authorization service: allocations and system calls per check.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "auth/client/qvauth_client_handle_ctx.h"
#include "authclient_system.h"
#include "testing/fake_auth_service.h"

namespace {

// Allocations made by the thread that counts, while it counts.
thread_local bool tWireCounting = false;
thread_local long tWireAllocations = 0;

void* wireCounted(std::size_t size) {
  if (tWireCounting) ++tWireAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return wireCounted(size); }
void* operator new[](std::size_t size) { return wireCounted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
// it was read: a check of a short path took 44 allocations before, one of a long path 51.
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
  } cases[] = {{"vos://bucket/a", 34}, {longPath, 39}};
  for (const auto& [path, most] : cases) {
    SCOPED_TRACE(path.size());
    tWireAllocations = 0;
    tWireCounting = true;
    auto v = authsys::check(s.store, path, 3);
    tWireCounting = false;
    EXPECT_TRUE(v.ctx->isOk()) << v.message();
    EXPECT_NE(v.result, nullptr);
    EXPECT_LE(tWireAllocations, most);
  }
  EXPECT_EQ(fake.logged(qvtest::kAuthCheckPermissionId), 3u);
}

}  // namespace
