// Thread-run calls: synchronous and asynchronous runs, wait, timed wait, cancel and lifetime.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/qvo_operation_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "runtime/coro/sync_await.h"
#include "runtime/fiber.h"
#include "runtime/fiber_testing.h"
#include "call_test_util.h"

namespace {

using calltest::Gate;

// The errno is appended in decimal with nothing in between, so the prefix must bring its own
// trailing space, as "cancel errno " does.
std::string errnoText(const char* prefix, int err) { return std::string(prefix) + std::to_string(err); }

// Both ways of running end in execute. Instances must be owned by a shared_ptr, because
// asyncExecute hands doTask the result of weak_from_this(); without an owner that pointer is empty
// and doTask would answer EINVAL, as ExpiredCallIsNotStarted shows.
class TestCall : public QvoOperationCall, public std::enable_shared_from_this<TestCall> {
 public:
  explicit TestCall(std::shared_ptr<Gate> gate = nullptr, std::atomic<int>* destroyed = nullptr)
      : _gate(std::move(gate)), _destroyed(destroyed) {}
  ~TestCall() override {
    // The counter is borrowed, so it must outlive the call; null turns the counting off.
    if (_destroyed != nullptr) _destroyed->fetch_add(1);
  }

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    executeThread = std::this_thread::get_id();
    // A gated run is held here, before it counts or stores anything, so a test can observe a
    // started call whose executions and result are both still 0.
    if (_gate != nullptr) _gate->pass();
    // Throwing before the count and the result means a failed run leaves both at 0.
    if (throwInExecute) throw std::runtime_error("boom");
    executions.fetch_add(1);
    // 42 differs from the initial 0, which lets a test tell a finished run from a skipped one.
    _result = 42;
  }
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    // A weak reference keeps nothing alive by itself. The lifetime test checks that the started
    // run does, by dropping the caller's last reference while execute is held.
    doTask<TestCall>(weak_from_this(), nullptr);
  }
  int getResult() const { return _result; }

  std::atomic<int> executions{0};
  std::thread::id executeThread;
  // A plain bool read on the run's thread, so set it before perform.
  bool throwInExecute = false;

 private:
  std::shared_ptr<Gate> _gate;
  std::atomic<int>* _destroyed;
  int _result = 0;
};

// The part of a store's perform that the call model relies on.
void perform(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<QvoOperationCall>& call) {
  // The presence of a callback alone selects the mode, so setCallback has to come before perform.
  if (!call->getCallback()) {
    call->execute(ctx);
  } else {
    // The context goes in first because the run can begin before asyncExecute returns.
    call->setHandleCtx(ctx);
    call->asyncExecute(ctx);
  }
}

// Records the callbacks a call receives.
struct CallbackLog {
  std::atomic<int> calls{0};
  std::atomic<bool> eventAlreadySignalled{false};
  // Holds a reference to the call, so a call logged here lives at least as long as the log. There
  // is no ownership cycle, since the callback captures the log as a raw pointer.
  std::shared_ptr<QvoCoreTask> task;
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  // -1 is neither the initial result 0 nor 42, so it shows that no callback has come.
  int resultSeen = -1;

  QvoCallback make() {
    // Captures this, so the log must outlive the run; the tests wait or join before the log goes
    // out of scope.
    return [this](std::shared_ptr<QvoStoreHandleCtx> c, std::shared_ptr<QvoCoreTask> t) {
      auto call = std::dynamic_pointer_cast<TestCall>(t);
      // The callback must come before the event.
      if (call->getCallEvent()->waitFor(std::chrono::milliseconds(0)) == 0) eventAlreadySignalled = true;
      resultSeen = call->getResult();
      task = t;
      ctx = c;
      // Counted last: a thread that reads the new count from the atomic also sees the plain fields
      // written above.
      calls.fetch_add(1);
    };
  }
};

TEST(CallRunTest, SynchronousRunUsesCallerThreadAndLeavesNoEvent) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>();
  perform(ctx, call);
  EXPECT_EQ(call->executeThread, std::this_thread::get_id());
  EXPECT_EQ(call->getResult(), 42);
  EXPECT_EQ(call->getCallEvent(), nullptr);
  // Id 0 means that no task was started; the cancel below is aimed at that id.
  EXPECT_EQ(call->getCallId(), 0u);

  // wait and timeWait on a call that never ran asynchronously return at once, context untouched.
  call->wait(ctx);
  call->timeWait(ctx, 0);
  EXPECT_TRUE(ctx->isOk());

  // Nothing to cancel: the stop of task id 0 fails.
  call->cancel(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1000);
  EXPECT_EQ(*ctx->getErrMsg(), errnoText("cancel errno ", EINVAL));
}

TEST(CallRunTest, AsynchronousRunCallsCallbackOnceBeforeEvent) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>();
  CallbackLog log;
  // Only the address matters, the value is never read.
  int marker = 7;
  call->setCallback(log.make());
  call->setCallbackContext(&marker);
  perform(ctx, call);
  // Event and id must exist once perform returns, so that the caller can wait or cancel without
  // racing the new task.
  EXPECT_NE(call->getCallEvent(), nullptr);
  EXPECT_NE(call->getCallId(), 0u);

  call->wait(ctx);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_FALSE(log.eventAlreadySignalled.load());
  EXPECT_EQ(log.task.get(), call.get());  // a thread-run call hands itself to the callback
  EXPECT_EQ(log.ctx, ctx);
  EXPECT_EQ(log.resultSeen, 42);
  EXPECT_EQ(call->getCallbackContext(), &marker);
  EXPECT_NE(call->executeThread, std::this_thread::get_id());

  // A second wait on the finished run returns at once as well.
  call->wait(ctx);
  call->timeWait(ctx, 0);
  EXPECT_TRUE(ctx->isOk());
  // The join goes past the event to the end of the task, so the count below would also catch a
  // second, late callback.
  qvrt::fiber::join(call->getCallId());
  EXPECT_EQ(log.calls.load(), 1);
}

TEST(CallRunTest, TimedWaitOnRunningCallTimesOut) {
  auto gate = std::make_shared<Gate>();
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>(gate);
  CallbackLog log;
  call->setCallback(log.make());
  perform(ctx, call);
  // Makes sure that the timeout below comes from a call inside execute, not from one that has yet
  // to start.
  gate->waitEntered();

  // A wait reports into the context it is given, so a separate one keeps the timeout out of the
  // run's own status.
  auto waitCtx = std::make_shared<QvoStoreHandleCtx>();
  call->timeWait(waitCtx, 0);
  EXPECT_EQ(waitCtx->getErrCode(), 1000);
  EXPECT_EQ(*waitCtx->getErrMsg(), errnoText("timeWait errno ", ETIMEDOUT));

  gate->open();
  auto waitCtx2 = std::make_shared<QvoStoreHandleCtx>();
  call->wait(waitCtx2);
  EXPECT_TRUE(waitCtx2->isOk());
  EXPECT_EQ(log.calls.load(), 1);
}

TEST(CallCancelTest, CancelBeforeStartSkipsRunAndReleasesWaiters) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>();
  CallbackLog log;
  call->setCallback(log.make());

  // Dispatch is held before perform, otherwise the task could start ahead of the cancel.
  qvrt::fiber::test_hooks::holdDispatch();
  perform(ctx, call);
  auto cancelCtx = std::make_shared<QvoStoreHandleCtx>();
  call->cancel(cancelCtx);
  EXPECT_TRUE(cancelCtx->isOk());
  auto waitCtx = std::make_shared<QvoStoreHandleCtx>();
  call->wait(waitCtx);  // released by the cancel while the task is still held
  EXPECT_TRUE(waitCtx->isOk());
  qvrt::fiber::test_hooks::releaseDispatch();

  // Without this join the zero counts could pass merely because the task had not had its turn yet.
  qvrt::fiber::join(call->getCallId());
  EXPECT_EQ(call->executions.load(), 0);
  EXPECT_EQ(log.calls.load(), 0);
  EXPECT_EQ(call->getResult(), 0);
  EXPECT_TRUE(ctx->isOk());
}

TEST(CallCancelTest, CancelDuringRunSucceedsButWaitReturnsOnlyAtTheEnd) {
  auto gate = std::make_shared<Gate>();
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>(gate);
  CallbackLog log;
  call->setCallback(log.make());
  perform(ctx, call);
  gate->waitEntered();

  auto cancelCtx = std::make_shared<QvoStoreHandleCtx>();
  // Success here does not mean the run was interrupted: execute still finishes and the callback
  // still comes.
  call->cancel(cancelCtx);
  EXPECT_TRUE(cancelCtx->isOk());

  // The run still holds the caller's memory: the event must not have fired.
  auto probeCtx = std::make_shared<QvoStoreHandleCtx>();
  // A nonzero timeout gives a wrongly fired event some time to show up.
  call->timeWait(probeCtx, 20);
  EXPECT_EQ(*probeCtx->getErrMsg(), errnoText("timeWait errno ", ETIMEDOUT));
  EXPECT_EQ(log.calls.load(), 0);

  gate->open();
  auto waitCtx = std::make_shared<QvoStoreHandleCtx>();
  call->wait(waitCtx);
  EXPECT_TRUE(waitCtx->isOk());
  EXPECT_EQ(call->executions.load(), 1);
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_FALSE(log.eventAlreadySignalled.load());
  EXPECT_EQ(call->getResult(), 42);
}

TEST(CallCancelTest, CancelAfterEndFails) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>();
  CallbackLog log;
  call->setCallback(log.make());
  perform(ctx, call);
  call->wait(ctx);

  auto cancelCtx = std::make_shared<QvoStoreHandleCtx>();
  call->cancel(cancelCtx);
  EXPECT_EQ(cancelCtx->getErrCode(), 1000);
  EXPECT_EQ(*cancelCtx->getErrMsg(), errnoText("cancel errno ", EINVAL));
  EXPECT_EQ(log.calls.load(), 1);
}

TEST(CallLifetimeTest, DroppingLastReferenceAfterPerformKeepsCallAliveForCallback) {
  auto gate = std::make_shared<Gate>();
  std::atomic<int> destroyed{0};
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>(gate, &destroyed);
  std::weak_ptr<TestCall> weak = call;
  std::atomic<int> liveInCallback{0};
  // CallbackLog would not do here, as its task field would keep the call alive. The captured
  // locals stay valid because the test joins the task before it returns.
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> t) {
    auto c = std::dynamic_pointer_cast<TestCall>(t);
    if (c != nullptr && c->getResult() == 42 && destroyed.load() == 0) liveInCallback.fetch_add(1);
  });
  perform(ctx, call);
  // Event and id are taken out now, since the call can no longer be reached after the reset.
  auto event = call->getCallEvent();
  const auto id = call->getCallId();
  call.reset();  // the caller lets go while execute is held
  EXPECT_FALSE(weak.expired());

  gate->open();
  event->wait();
  // The event alone is not enough: the task may still hold the last reference when it fires, so
  // expiry is checked only after the join.
  qvrt::fiber::join(id);
  EXPECT_EQ(liveInCallback.load(), 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(CallRunTest, ExceptionFromExecuteBecomesStatusAndCompletesRun) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>();
  call->throwInExecute = true;
  std::atomic<int> callbacks{0};
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) { callbacks++; });
  perform(ctx, call);
  // The waiter gets a throwaway context; the exception's text is expected in the context the run
  // was started with.
  call->wait(std::make_shared<QvoStoreHandleCtx>());
  EXPECT_EQ(ctx->getErrCode(), 3005);
  ASSERT_NE(ctx->getErrMsg(), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "boom");
  EXPECT_EQ(callbacks.load(), 1);
}

TEST(CallRunTest, ExpiredCallIsNotStarted) {
  auto call = std::make_shared<TestCall>();
  // A default-constructed weak_ptr counts as expired, so no call has to be created and destroyed
  // first.
  std::weak_ptr<TestCall> expired;
  EXPECT_EQ(call->doTask(std::move(expired), nullptr), EINVAL);
  EXPECT_EQ(call->getCallEvent(), nullptr);
}

TEST(CallLazyTest, DefaultLazyExecuteRefusesOnlyWhenAwaited) {
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = std::make_shared<TestCall>();
  // Building the lazy operation must leave the context untouched; the refusal is written only when
  // syncAwait drives it.
  auto lazy = call->lazyExecute(ctx);
  EXPECT_TRUE(ctx->isOk());
  qvrt::coro::syncAwait(std::move(lazy));
  EXPECT_EQ(ctx->getErrCode(), 4001);
  EXPECT_EQ(*ctx->getErrMsg(), "operation not support lazyExecute");
  EXPECT_EQ(call->executions.load(), 0);
}

}  // namespace
