#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/qvo_status.h"
#include "localmeta_fixture.h"

namespace localmeta_test {
namespace {

// A status call that records where it ran and finishes only after a pause.
class SlowCall : public QvoGetFileStatusCall {
 public:
  SlowCall() : QvoGetFileStatusCall(std::make_shared<QvoGetFileStatusOptions>()) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ranOn = std::this_thread::get_id();
    _result = std::make_shared<QvoFileStatus>();
    ctx->setError(4120, "from the run");
  }
  std::thread::id ranOn;
};

TEST(LocalStorePerformTest, WithoutCallbackRunsOnTheCallersThread) {
  for (const char* value : {"false", "0"}) {
    auto store = makeStore({{LocalStoreConfig::kAsyncEnableKey, value}});
    auto call = std::make_shared<SlowCall>();
    auto ctx = store->createStoreHandleCtx(nullptr);
    store->perform(ctx, call);
    EXPECT_EQ(call->ranOn, std::this_thread::get_id()) << value;
    EXPECT_NE(call->getResult(), nullptr);
    EXPECT_EQ(ctx->getErrCode(), 4120);
  }
}

TEST(LocalStorePerformTest, AsyncSwitchRunsInTheBackgroundButResultsAreFinalOnReturn) {
  for (const char* value : {"true", "TRUE", "1"}) {
    auto store = makeStore({{LocalStoreConfig::kAsyncEnableKey, value}});
    auto call = std::make_shared<SlowCall>();
    auto ctx = store->createStoreHandleCtx(nullptr);
    store->perform(ctx, call);
    // No wait by the caller: the status and the result are already there.
    EXPECT_NE(call->ranOn, std::thread::id()) << value;
    EXPECT_NE(call->ranOn, std::this_thread::get_id()) << value;
    EXPECT_NE(call->getResult(), nullptr) << value;
    EXPECT_EQ(ctx->getErrCode(), 4120) << value;
    EXPECT_EQ(*ctx->getErrMsg(), "from the run");
  }
}

TEST(LocalStorePerformTest, CallbackRunsInTheBackgroundWithTheContextAndTheCall) {
  auto store = makeStore();
  auto call = std::make_shared<SlowCall>();
  std::atomic<bool> called{false};
  std::shared_ptr<QvoStoreHandleCtx> seenCtx;
  std::shared_ptr<QvoCoreTask> seenTask;
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx> c, std::shared_ptr<QvoCoreTask> t) {
    seenCtx = c;
    seenTask = t;
    called = true;
  });
  auto ctx = store->createStoreHandleCtx(nullptr);
  store->perform(ctx, call);
  call->wait(store->createStoreHandleCtx(nullptr));
  EXPECT_TRUE(called.load());  // the callback returned before the wait did
  EXPECT_NE(call->ranOn, std::this_thread::get_id());
  EXPECT_EQ(seenCtx, ctx);
  EXPECT_EQ(seenTask.get(), static_cast<QvoCoreTask*>(call.get()));
  EXPECT_EQ(ctx->getErrCode(), 4120);
}

class LocalStoreAsyncSwitchTest : public LocalMetaTest {
 protected:
  void SetUp() override {
    LocalMetaTest::SetUp();
    _store = makeStore({{LocalStoreConfig::kAsyncEnableKey, "true"}});
    _meta = std::dynamic_pointer_cast<LocalMetaOperation>(_store->getStoreOperation(1));
  }
};

TEST_F(LocalStoreAsyncSwitchTest, RealCallsCompleteBeforePerformReturns) {
  auto made = mkdir(uri("d"), false, 0750);
  EXPECT_TRUE(made.ok()) << made.message();
  EXPECT_TRUE(made.call->getResult());

  writeFile("d/f", "hello");
  auto status = getFileStatus(uri("d/f"));
  ASSERT_NE(status.call->getResult(), nullptr);
  EXPECT_EQ(status.call->getResult()->length, 5);

  auto missing = getFileStatus(uri("nothing"));
  EXPECT_EQ(missing.code(), QvoStatusCode::NOT_FOUND);

  auto listing = listDir(uri("d"), false);
  ASSERT_NE(listing.call->getResult(), nullptr);
  EXPECT_EQ(listing.call->getResult()->getFileStatuses()->size(), 1U);
}

}  // namespace
}  // namespace localmeta_test
