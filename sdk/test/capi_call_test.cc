// Operation-call control: qvo_perform, qvo_wait, qvo_cancel and qvo_freeOperationCall, on calls
// whose run the test holds, and on calls built by the asynchronous exports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "capi_test_support.h"
#include "helpers/n_unified_fixture.h"

namespace {

// A call that signals when its run has begun, then waits for the test's gate, then fails with
// 7 "ran". Its completion records the run's status and whether the run had ended.
class HeldCall : public QvoOperationCall, public std::enable_shared_from_this<HeldCall> {
 public:
  // Blocks the running thread until the test opens the gate, so a test that performs a call must
  // open it or the run never ends. The error goes to the context handed to the run, and a null
  // context is tolerated.
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    entered.open();
    gate.wait();
    if (ctx) ctx->setError(7, "ran");
    // Set only once the gate has opened, so a true value proves the run got past it and a false
    // one that it has not.
    executed = true;
    ++runs;
  }
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    // shared_from_this throws std::bad_weak_ptr unless a shared_ptr already owns the object, so a
    // HeldCall must be built through heldCall or make_shared, not on the stack.
    doTask(std::weak_ptr<HeldCall>(shared_from_this()), nullptr);
  }

  NGate entered;
  NGate gate;
  // These fields are atomic because the run and its callback write them while the test's thread
  // reads them.
  std::atomic<bool> executed{false};
  std::atomic<int> runs{0};
  std::atomic<int> callbacks{0};
  std::atomic<bool> callbackReturned{false};
  // Starts at -1, which differs from both success (0) and the run's own code (7), so a callback
  // that never came cannot pass for either.
  std::atomic<int32_t> callbackCode{-1};
};

std::shared_ptr<HeldCall> heldCall() {
  auto call = std::make_shared<HeldCall>();
  // The call stores this callback, so capturing a shared_ptr here would make the call own itself
  // and never be destroyed. ReleasedCallStillRunsAndCallsBack depends on the weak capture when it
  // expects the call to expire.
  std::weak_ptr<HeldCall> weak = call;
  call->setCallback([weak](std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCoreTask>) {
    qvocapi::noteCompletion();
    auto self = weak.lock();
    if (!self) return;
    self->callbackCode = ctx->getErrCode();
    ++self->callbacks;
    // The pause stretches the gap between the start and the end of the callback. A qvo_wait that
    // returned when the callback merely began would find callbackReturned still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    self->callbackReturned = true;
  });
  return call;
}

// The handle gets a share of the call as its base class, while the test keeps its own shared_ptr
// and can go on reading the flags and opening the gate.
qvo_operation_call_t handleOf(const std::shared_ptr<HeldCall>& call) {
  return qvocapi::newHandle<qvo_operation_call_t>(std::shared_ptr<QvoOperationCall>(call));
}

using CapiCallTest = CapiStoreTest;

TEST_F(CapiCallTest, WaitOnACallNeverPerformedReturnsAtOnce) {
  auto call = heldCall();
  qvo_operation_call_t h = handleOf(call);
  // The gate stays closed throughout this test, so a wait that started the run or waited for one
  // would hang here.
  qvo_wait(ctx, h);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  EXPECT_FALSE(call->executed);
  qvo_freeOperationCall(h);
}

TEST_F(CapiCallTest, CancelOfACallNeverPerformedFails) {
  qvo_operation_call_t h = handleOf(heldCall());
  qvo_cancel(ctx, h);
  CapiStatus s = capiStatusOf(ctx);
  EXPECT_EQ(s.code, 1000);
  // rfind with position 0 is a prefix test; the rest of the message is left open and printed on
  // failure.
  EXPECT_EQ(s.message.rfind("cancel errno ", 0), 0u) << s.message;
  qvo_freeOperationCall(h);
}

TEST_F(CapiCallTest, PerformReportsTheStartAndTheCallbackTheOutcome) {
  auto call = heldCall();
  qvo_operation_call_t h = handleOf(call);
  // A status left by an earlier export is replaced by the outcome of the start.
  qvo_remove(ctx, path("missing").c_str(), false, nullptr);
  qvo_perform(ctx, h);
  // The run is still held at the gate, so this 0 can only describe the start, not the outcome of
  // the operation.
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  EXPECT_EQ(qvo_getHandleCtxErrorMsg(ctx), nullptr);
  call->gate.open();
  qvo_wait(ctx, h);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  EXPECT_TRUE(call->callbackReturned);
  EXPECT_EQ(call->callbackCode, 7);
  // The run's failure never reaches the context given to perform and wait.
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  qvo_freeOperationCall(h);
}

// A call runs once: a second start, while it runs or after it ended, is refused and neither
// runs the operation again nor calls the host back again.
TEST_F(CapiCallTest, SecondPerformOfOneCallIsRefused) {
  auto call = heldCall();
  qvo_operation_call_t h = handleOf(call);
  qvo_perform(ctx, h);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  // Without this wait the second perform might come before the run had begun, and the case of a
  // call in progress would not be tested for certain.
  call->entered.wait();
  qvo_perform(ctx, h);
  CapiStatus s = capiStatusOf(ctx);
  EXPECT_EQ(s.code, 4120);
  EXPECT_EQ(s.message, "call has already been performed");
  call->gate.open();
  qvo_wait(ctx, h);
  qvo_perform(ctx, h);
  EXPECT_EQ(capiStatusOf(ctx).code, 4120);
  // Waiting again on a call that has ended must also return; the counters below then show one run
  // and one callback after three performs.
  qvo_wait(ctx, h);
  EXPECT_EQ(call->runs.load(), 1);
  EXPECT_EQ(call->callbacks.load(), 1);
  qvo_freeOperationCall(h);
}

TEST_F(CapiCallTest, CancelOfARunningCallSucceedsButWaitReturnsOnlyAfterTheRun) {
  auto call = heldCall();
  qvo_operation_call_t h = handleOf(call);
  qvo_perform(ctx, h);
  call->entered.wait();
  qvo_cancel(ctx, h);
  // Cancelling reports success although the run is blocked at the gate. It does not interrupt the
  // run, which still goes on to set executed.
  EXPECT_EQ(capiStatusOf(ctx).code, 0) << capiStatusOf(ctx).message;

  std::atomic<bool> runEndedBeforeWaitReturned{false};
  std::thread waiter([&] {
    // The waiter uses its own context, so the two threads do not share one status.
    qvo_handle_ctx_t own = qvo_createHandleCtx1(store);
    qvo_wait(own, h);
    runEndedBeforeWaitReturned = call->executed && call->callbackReturned;
    qvo_freeHandleCtx(own);
  });
  // Gives the waiter time to enter qvo_wait while the gate is closed. If the cancel let the wait
  // return early, executed would still be false and the flag would stay false; a slow waiter only
  // weakens the check and cannot fail it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  call->gate.open();
  waiter.join();
  EXPECT_TRUE(runEndedBeforeWaitReturned);
  qvo_freeOperationCall(h);
}

TEST_F(CapiCallTest, ReleasedCallStillRunsAndCallsBack) {
  auto call = heldCall();
  qvo_operation_call_t h = handleOf(call);
  qvo_perform(ctx, h);
  qvo_freeOperationCall(h);
  // Watches the call's lifetime without prolonging it.
  std::weak_ptr<HeldCall> weak = call;
  call->gate.open();
  // The event must be fetched before the reset, which drops the test's last way to reach the call.
  auto event = call->getCallEvent();
  call.reset();
  ASSERT_NE(event, nullptr);
  event->wait();
  // The run held the call until it ended; its task lets go just after signalling the event.
  for (int i = 0; i < 5000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(weak.expired());
}

TEST_F(CapiCallTest, ReleasedCallHandleAndOptionsStillCallBack) {
  CapiCapture got;
  qvo_options_t o = qvo_createOptions();
  qvo_setBoolCallback(o, &CapiCapture::onBool);
  qvo_setCallbackContext(o, &got);
  qvo_operation_call_t h = qvo_mkdirAsync(ctx, path("later").c_str(), false, 0755, o);
  ASSERT_NE(h, nullptr) << capiStatusOf(ctx).message;
  // The record is freed before the call even starts, so the call has to keep what it needs of it.
  // The capture is different: it is the test's own memory and must outlive the callback, hence the
  // waitFor below.
  qvo_freeOptions(o);
  qvo_perform(ctx, h);
  qvo_freeOperationCall(h);
  ASSERT_TRUE(got.waitFor(1));
  EXPECT_TRUE(got.boolValue);
  EXPECT_EQ(got.code, 0);
  EXPECT_TRUE(meta->exists(path("later")));
}

TEST_F(CapiCallTest, FailingAsyncCallReportsThroughTheCallbackOnly) {
  CapiCapture got;
  qvo_options_t o = qvo_createOptions();
  qvo_setBoolCallback(o, &CapiCapture::onBool);
  qvo_setCallbackContext(o, &got);
  qvo_operation_call_t h = qvo_mkdirAsync(ctx, path("no/parent").c_str(), false, 0755, o);
  // The missing parent is not noticed while the call is built; a handle comes back and the failure
  // shows up only in the run.
  ASSERT_NE(h, nullptr);
  qvo_perform(ctx, h);
  qvo_wait(ctx, h);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  ASSERT_EQ(got.callCount(), 1);  // wait returned after the callback
  EXPECT_FALSE(got.boolValue);
  EXPECT_EQ(got.code, 3001);
  EXPECT_NE(got.message.find("no parent"), std::string::npos) << got.message;
  EXPECT_EQ(got.context, &got);
  qvo_freeOperationCall(h);
  qvo_freeOptions(o);
}

TEST_F(CapiCallTest, SlotIsLookedUpAtTheEndAndContextAtBuild) {
  CapiCapture first;
  CapiCapture second;
  qvo_options_t o = qvo_createOptions();
  // Only the context is set at this point; the callback slot is still empty when the call is
  // built.
  qvo_setCallbackContext(o, &first);
  qvo_operation_call_t h = qvo_mkdirAsync(ctx, path("d").c_str(), false, 0755, o);
  ASSERT_NE(h, nullptr);
  // Changed after the build: the slot counts, the context does not.
  qvo_setBoolCallback(o, &CapiCapture::onBool);
  qvo_setCallbackContext(o, &second);
  qvo_perform(ctx, h);
  qvo_wait(ctx, h);
  EXPECT_EQ(first.callCount(), 1);
  EXPECT_EQ(second.callCount(), 0);
  EXPECT_EQ(first.context, &first);
  qvo_freeOperationCall(h);
  qvo_freeOptions(o);
}

TEST_F(CapiCallTest, CallWithoutOptionsOrSlotRunsAndCallsNothing) {
  CapiCapture got;
  qvo_options_t noSlot = qvo_createOptions();
  qvo_setCallbackContext(noSlot, &got);
  qvo_setListDirResultCallback(noSlot, &CapiCapture::onListDir);  // not the slot of mkdir
  // The null record creates "a" and the record with the wrong slot creates "b", so the two
  // existence checks tell the cases apart.
  for (qvo_options_t o : {static_cast<qvo_options_t>(nullptr), noSlot}) {
    qvo_operation_call_t h = qvo_mkdirAsync(ctx, path(o ? "b" : "a").c_str(), false, 0755, o);
    ASSERT_NE(h, nullptr);
    qvo_perform(ctx, h);
    qvo_wait(ctx, h);
    qvo_freeOperationCall(h);
  }
  EXPECT_TRUE(meta->exists(path("a")));
  EXPECT_TRUE(meta->exists(path("b")));
  EXPECT_EQ(got.callCount(), 0);
  qvo_freeOptions(noSlot);
}

TEST_F(CapiCallTest, ManyConcurrentCallsAllComplete) {
  constexpr int kCalls = 200;
  CapiCapture got;
  qvo_options_t o = qvo_createOptions();
  qvo_setBoolCallback(o, &CapiCapture::onBool);
  qvo_setCallbackContext(o, &got);
  std::vector<qvo_operation_call_t> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(qvo_mkdirAsync(ctx, path("m" + std::to_string(i)).c_str(), false, 0755, o));
    ASSERT_NE(calls.back(), nullptr);
  }
  // Every call is started before the first wait, so the runs can overlap, and all of them report
  // to the same capture through one options record.
  for (auto h : calls) qvo_perform(ctx, h);
  for (auto h : calls) qvo_wait(ctx, h);
  EXPECT_EQ(got.callCount(), kCalls);
  for (auto h : calls) qvo_freeOperationCall(h);
  for (int i = 0; i < kCalls; ++i) EXPECT_TRUE(meta->exists(path("m" + std::to_string(i)))) << i;
  qvo_freeOptions(o);
}

}  // namespace
