// The lease renewal thread through the C interface on a namespace store whose services went away
// after a write: once the file's close has failed, the thread ends, also while the program still
// holds the file's handle context.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "qvo_api.h"
#include "testing/thread_sleeps.h"
#include "threads_namespace_world.h"

namespace threads_lease_mend_test {

constexpr const char* kRenewalThread = "QvfsLeaseRenew";

int renewalThreads() { return qvo::testing::threadsNamed(kRenewalThread); }

// Waits up to 20 s for `done`.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A wyke:// store on a fake namespace service whose blocks go to a fake object store.
class MendLeaseRenewalCapi : public ::testing::Test {
 protected:
  void SetUp() override {
    options_ = qvo_createOptions();
    for (const auto& [k, v] : world_.settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, "wyke://ns1/");
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0);
    qvo_freeHandleCtx(ctx);
  }
  void TearDown() override {
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }

  threads_world::NamespaceWorld world_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
};

// The flush fails with the data store gone, the close with the namespace gone too: the renewal
// thread ends while the file's handle context is still held.
TEST_F(MendLeaseRenewalCapi, TheThreadEndsOnceTheCloseFailed) {
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
  qvo_io_context_t io =
      qvo_open(ctx, "wyke://ns1/f", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
  ASSERT_NE(io, nullptr) << qvo_getHandleCtxErrorMsg(ctx);
  qvo_handle_ctx_t file = qvo_createHandleCtx2(store_, io);
  qvo_freeIOContext(io);
  const std::string data(4096, 'x');
  ASSERT_EQ(qvo_write(file, data.data(), static_cast<int64_t>(data.size()), nullptr),
            static_cast<int64_t>(data.size()));
  EXPECT_EQ(renewalThreads(), 1);

  world_.blocks.reset();
  EXPECT_FALSE(qvo_flush(file, nullptr));
  EXPECT_NE(qvo_getHandleCtxErrorCode(file), 0);
  world_.ns->stopNode(0);
  EXPECT_FALSE(qvo_close(file, nullptr));
  EXPECT_NE(qvo_getHandleCtxErrorCode(file), 0);
  EXPECT_TRUE(eventually([] { return renewalThreads() == 0; }));

  qvo_freeHandleCtx(file);
  qvo_freeHandleCtx(ctx);
}

}  // namespace threads_lease_mend_test
