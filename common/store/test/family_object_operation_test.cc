/*
 * Checks a store's object group: its options factories, its call factories and the way a call
 * object runs. The macro list QVO_OBJECT_OPERATIONS is expanded several times with a different
 * per-entry macro, so each check covers the whole list without naming its entries. One stub
 * overrides the call factories, while the options factories under test are the inherited ones. A
 * second stub replaces execute() to record the context and the number of runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/qvo_object_operation.h"
#include "core/qvo_store_handle_ctx.h"

namespace {

using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

// A store's object group whose call factories refuse everything.
class RefusingObjectOperation : public QvoObjectOperation {
 public:
// Each expansion overrides one call factory so that it fails with error 4001 in the context and a
// null call. ResultT and init go unused, but the list passes four arguments, so the macro must
// accept them.
#define REFUSING_CALL(lower, Upper, ResultT, init)                                                      \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(CtxPtr ctx, std::shared_ptr<Qvo##Upper##Options>) override { \
    ctx->setError(4001, "not here");                                                                    \
    return nullptr;                                                                                     \
  }
  QVO_OBJECT_OPERATIONS(REFUSING_CALL)
#undef REFUSING_CALL
};

TEST(FamilyObjectOperation, GroupIsFamilyThreeAndMakesFreshRecords) {
  RefusingObjectOperation group;
  EXPECT_EQ(group.getStoreCap(), 3);
  int count = 0;
// Two records made from the same null context must be different objects, so options set for one
// call cannot show up in another.
#define EXPECT_FRESH_RECORDS(lower, Upper, ResultT, init) \
  {                                                       \
    auto first = group.lower##Options(nullptr);           \
    auto second = group.lower##Options(nullptr);          \
    ASSERT_NE(first, nullptr) << #lower;                  \
    EXPECT_NE(first, second) << #lower;                   \
    ++count;                                              \
  }
  // Each list entry adds one to count, so adding or removing an operation means changing the 27
  // below.
  QVO_OBJECT_OPERATIONS(EXPECT_FRESH_RECORDS)
#undef EXPECT_FRESH_RECORDS
  EXPECT_EQ(count, 27);
  EXPECT_EQ(group.listObjectsOptions(nullptr)->getMaxKeys(), 1000);

  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  EXPECT_EQ(group.putObjectCall(ctx, group.putObjectOptions(ctx)), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4001);
}

template <class CallT>
class ObjectRunCounting : public CallT {
 public:
  using CallT::CallT;
  // The base execute() is not called, so only the task machinery around it is exercised.
  void execute(CtxPtr ctx) override {
    seenCtx = ctx;
    ++runs;
  }
  CtxPtr seenCtx;
  int runs = 0;
};

// Every object call starts with a false or null result and runs asynchronously on a task of its
// own with the handle context stored in it, handing itself to its callback.
TEST(FamilyObjectOperation, EveryCallRunsOnItsOwnTask) {
  const auto caller = std::this_thread::get_id();
// Two contexts are in play: ctx is stored in the call, and a fresh one goes to asyncExecute().
// Seeing ctx in execute() shows that the stored one is used. wait() has to come before the checks,
// because the task's thread writes runs, callbacks, got and cbThread, which are plain variables.
#define EXPECT_THREAD_RUN(lower, Upper, ResultT, init)                                       \
  {                                                                                          \
    auto options = std::make_shared<Qvo##Upper##Options>();                                  \
    auto call = std::make_shared<ObjectRunCounting<Qvo##Upper##Call>>(options);              \
    EXPECT_FALSE(static_cast<bool>(call->getResult())) << #lower;                            \
    auto ctx = std::make_shared<QvoStoreHandleCtx>();                                        \
    int callbacks = 0;                                                                       \
    QvoCoreTask* got = nullptr;                                                              \
    std::thread::id cbThread;                                                                \
    call->setCallback([&](CtxPtr, std::shared_ptr<QvoCoreTask> task) {                       \
      ++callbacks;                                                                           \
      got = task.get();                                                                      \
      cbThread = std::this_thread::get_id();                                                 \
    });                                                                                      \
    call->setHandleCtx(ctx);                                                                 \
    call->asyncExecute(std::make_shared<QvoStoreHandleCtx>());                               \
    auto waitCtx = std::make_shared<QvoStoreHandleCtx>();                                    \
    call->wait(waitCtx);                                                                     \
    EXPECT_TRUE(waitCtx->isOk()) << #lower;                                                  \
    EXPECT_EQ(call->runs, 1) << #lower;                                                      \
    EXPECT_EQ(call->seenCtx, ctx) << #lower;                                                 \
    EXPECT_EQ(callbacks, 1) << #lower;                                                       \
    EXPECT_EQ(got, static_cast<QvoCoreTask*>(call.get())) << #lower;                         \
    EXPECT_NE(cbThread, caller) << #lower;                                                   \
  }
  QVO_OBJECT_OPERATIONS(EXPECT_THREAD_RUN)
#undef EXPECT_THREAD_RUN
}

}  // namespace
