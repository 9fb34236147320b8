// The lease renewal of a written file whose services went away: a close that fails still drops
// the file from the renewal set, and a store destroyed with a stream left open is renewed no more;
// either way the renewal thread ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/thread_sleeps.h"
#include "write_stream_fixture.h"

namespace writeleasemend {

using writestream::bytes;
using writestream::sstr;

// The process-wide renewer renewing every 20 ms for the test (its interval restored after).
class MendLeaseRenewal : public writestream::OutputStreamTest {
 protected:
  MendLeaseRenewal() : renewer(dynamic_cast<WykeLeaseRenewerImpl*>(&QvfsLeaseRenewer::GetLeaseRenewer())) {
    renewer->setInterval(20);
  }
  ~MendLeaseRenewal() override { renewer->setInterval(WykeLeaseRenewerImpl::kDefaultIntervalMs); }

  static int renewalThreads() { return qvo::testing::threadsNamed(WykeLeaseRenewerImpl::kThreadName); }

  // Waits up to 20 s for `done`.
  template <class F>
  static bool eventually(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A stream of the facade open on `path` with some bytes appended.
  std::shared_ptr<QvfsFileOutputStream> written(const std::string& path) {
    auto stream = std::make_shared<QvfsFileOutputStream>();
    auto ctx = newCtx();
    stream->open(ctx, store, sstr(path), true, 0644, false, 1, 1 << 20, std::make_shared<QvoOperationOptions>(),
                 sstr("writer"));
    EXPECT_TRUE(ctx->isOk()) << text(ctx);
    const std::string data = bytes(4096, 1);
    stream->append(ctx, data.data(), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(ctx->isOk()) << text(ctx);
    return stream;
  }

  WykeLeaseRenewerImpl* renewer;
};

// The data store goes away after a write and the flush fails, then the namespace goes: the close
// fails too, and the file is renewed no more.
TEST_F(MendLeaseRenewal, AFailedCloseDropsTheFileFromTheRenewSet) {
  auto stream = written("/f");
  EXPECT_EQ(registered(), 1u);
  EXPECT_TRUE(eventually([] { return renewalThreads() == 1; }));
  objects.reset();
  auto ctx = newCtx();
  stream->flush(ctx);
  ASSERT_FALSE(ctx->isOk());
  const auto flushFailure = ctx->getQvfsStatus()->toString();
  ns.stopNode(0);
  ctx = newCtx();
  stream->close(ctx);
  ASSERT_FALSE(ctx->isOk());
  EXPECT_EQ(ctx->getQvfsStatus()->toString(), flushFailure);  // the stream's failure is what close reports
  EXPECT_EQ(registered(), 0u);
  EXPECT_EQ(store->getQvfsStoreContext()->getOpenedOutputStream(), 0);
  EXPECT_TRUE(eventually([] { return renewalThreads() == 0; }));
}

// A store destroyed while a stream is still open: the renewals stop with the destruction and the
// thread ends, though the stream is neither closed nor gone.
TEST_F(MendLeaseRenewal, AStoreDestroyedWithAStreamOpenIsRenewedNoMore) {
  auto stream = written("/g");
  ASSERT_TRUE(eventually([&] { return requests("renewLease") >= 2; }));
  store->destroy(store->createStoreHandleCtx(nullptr));
  const size_t renewals = requests("renewLease");
  EXPECT_EQ(registered(), 0u);
  EXPECT_TRUE(eventually([] { return renewalThreads() == 0; }));
  EXPECT_EQ(requests("renewLease"), renewals);
}

}  // namespace writeleasemend
