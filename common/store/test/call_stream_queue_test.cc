// Stream calls: per-stream execution queue, order, cancel, close and submissions after close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/qvo_io_context.h"
#include "core/qvo_io_operation_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "runtime/fiber.h"
#include "runtime/fiber_testing.h"
#include "call_test_util.h"

namespace {

using calltest::Gate;

// What the stream's calls did, in order, and whether two of them ever overlapped.
struct StreamLog {
  // Guards both vectors; the two atomics below are used without it.
  std::mutex m;
  std::vector<std::string> executed;
  std::vector<std::string> callbacks;
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};

  // The vector is passed in so that one lock serves both lists; it must be a member of this same
  // log.
  void add(std::vector<std::string>& v, const std::string& s) {
    std::lock_guard<std::mutex> lk(m);
    v.push_back(s);
  }
  // Returns a copy made under the lock, so a test can compare it while calls are still being
  // logged.
  std::vector<std::string> get(std::vector<std::string>& v) {
    std::lock_guard<std::mutex> lk(m);
    return v;
  }
};

// kQueued goes through the stream's queue, kTerminal does too but also stops it, and kOpen runs on
// a task of its own without touching the queue.
enum class Kind { kQueued, kTerminal, kOpen };

// A store's stream call following the stream rules; execute logs its name.
class TestIOCall : public QvoIOOperationCall {
 public:
  TestIOCall(std::string name, StreamLog* log, Kind kind = Kind::kQueued, std::shared_ptr<Gate> gate = nullptr)
      : _name(std::move(name)), _log(log), _kind(kind), _gate(std::move(gate)) {}
  // The asynchronous paths run a copy of the submitted call. The copy shares the log and the gate
  // but has its own _result, so a result written by the run does not reach the original.
  TestIOCall(const TestIOCall&) = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    // Draining comes before the active count goes up. Otherwise a synchronous close waiting for
    // earlier calls would itself be counted as running and be flagged as an overlap.
    if (_kind == Kind::kTerminal) drainQueueIfSync(ctx->getIOContext());
    // fetch_add returns the previous value, so nonzero means another call is inside. If one call
    // is held at its gate, a second one entering reads 1 and sets the flag.
    if (_log->active.fetch_add(1) != 0) _log->overlapped = true;
    if (_gate != nullptr) _gate->pass();
    _log->add(_log->executed, _name);
    // The result is the length of the name: "open" gives 4 and "read-17-bytes" gives 13, not 17.
    _result = static_cast<int>(_name.size());
    _log->active.fetch_sub(1);
  }
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    switch (_kind) {
      case Kind::kQueued:
        enqueueCopy<TestIOCall>(ctx, ctx->getIOContext(), false);
        break;
      case Kind::kTerminal:
        // The true flag makes this the last call of the stream: the queue counts as stopped as
        // soon as the close is submitted, even while earlier calls are still running.
        enqueueCopy<TestIOCall>(ctx, ctx->getIOContext(), true);
        break;
      case Kind::kOpen:
        runCopyOnTask<TestIOCall>(ctx);
        break;
    }
  }
  // What has to be waited for depends on where the copy runs: a terminal call also waits for the
  // queue to end, an open joins its own task, and a queued call needs only its event.
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    if (_kind == Kind::kTerminal) {
      waitAndJoinQueue(ctx);
    } else if (_kind == Kind::kOpen) {
      joinTask(ctx);
    } else {
      QvoIOOperationCall::wait(ctx);
    }
  }
  void cancel(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    if (_kind == Kind::kOpen) {
      // An open has no queue entry to remove, so cancelling it means stopping its task.
      stopTask(ctx);
    } else {
      QvoIOOperationCall::cancel(ctx);
    }
  }
  int getResult() const { return _result; }
  const std::string& name() const { return _name; }

 private:
  std::string _name;
  StreamLog* _log;
  Kind _kind;
  std::shared_ptr<Gate> _gate;
  int _result = 0;
};

class StreamQueueTest : public ::testing::Test {
 protected:
  std::shared_ptr<QvoStoreHandleCtx> newCtx() {
    // Every context shares the fixture's io, which is what makes the calls of a test belong to one
    // stream. The store pointer is empty.
    return std::make_shared<QvoStoreHandleCtx>(std::weak_ptr<QvoStore>(), nullptr, io);
  }
  std::shared_ptr<TestIOCall> call(const std::string& name, Kind kind = Kind::kQueued,
                                   std::shared_ptr<Gate> gate = nullptr) {
    auto c = std::make_shared<TestIOCall>(name, &log, kind, std::move(gate));
    c->setCallback([this](std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCoreTask> t) {
      auto done = std::dynamic_pointer_cast<TestIOCall>(t);
      std::string entry = done->name();
      // A failed call is logged with its status, for example "late-write!3005 io queue stopped",
      // so one string comparison covers both order and error.
      if (!ctx->isOk()) entry += "!" + std::to_string(ctx->getErrCode()) + " " + *ctx->getErrMsg();
      log.add(log.callbacks, entry);
      std::lock_guard<std::mutex> lk(copiesMutex);
      // Keeps the executed copy, the only object that holds the run's result. The callback runs on
      // another thread, hence the mutex.
      copies.push_back(done);
    });
    return c;
  }
  // perform with a callback: the handle context goes into the call, then asyncExecute.
  std::shared_ptr<QvoStoreHandleCtx> submit(const std::shared_ptr<TestIOCall>& c) {
    auto ctx = newCtx();
    c->setHandleCtx(ctx);
    c->asyncExecute(ctx);
    return ctx;
  }

  // Declared first and so destroyed last, after io and the copies, whose calls point to it.
  StreamLog log;
  std::shared_ptr<QvoIOContext> io = std::make_shared<QvoIOContext>();
  std::mutex copiesMutex;
  std::vector<std::shared_ptr<TestIOCall>> copies;
};

TEST_F(StreamQueueTest, QueuedCallsRunInSubmissionOrderAndCloseWaitsForQueueEnd) {
  auto gate = std::make_shared<Gate>();
  auto w1 = call("write1", Kind::kQueued, gate);
  auto w2 = call("write2");
  auto flush = call("flush");
  auto close = call("close", Kind::kTerminal);
  submit(w1);
  // Once write1 is known to be held in execute, the order of the remaining calls depends on the
  // queue alone.
  gate->waitEntered();  // everything below is queued while write1 runs
  submit(w2);
  submit(flush);
  auto closeCtx = submit(close);
  EXPECT_TRUE(io->isQueueInited());
  EXPECT_TRUE(io->isQueueStopped());
  // A queued call has no task of its own, so its id is that of the queue's task.
  EXPECT_EQ(w1->getCallId(), io->getQueueId().value);
  EXPECT_EQ(close->getCallId(), io->getQueueId().value);

  gate->open();
  auto waitCtx = newCtx();
  close->wait(waitCtx);
  EXPECT_TRUE(waitCtx->isOk());
  const std::vector<std::string> expected{"write1", "write2", "flush", "close"};
  EXPECT_EQ(log.get(log.executed), expected);
  EXPECT_EQ(log.get(log.callbacks), expected);
  EXPECT_FALSE(log.overlapped.load());
  // The queue has ended: a later join returns at once.
  EXPECT_EQ(io->joinQueue(), 0);
  EXPECT_TRUE(closeCtx->isOk());
}

TEST_F(StreamQueueTest, ResultReachesCallbackThroughCopyWhileSubmittedCallKeepsInitialResult) {
  auto read = call("read-17-bytes");
  submit(read);
  read->wait(newCtx());
  // The submitted object never ran, so its result is still the initial 0.
  EXPECT_EQ(read->getResult(), 0);
  std::lock_guard<std::mutex> lk(copiesMutex);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].get(), read.get());
  EXPECT_EQ(copies[0]->getResult(), 13);
  // The shared event is why waiting on the submitted call works although only the copy runs.
  EXPECT_EQ(copies[0]->getCallEvent(), read->getCallEvent());  // the copy shares the event
}

TEST_F(StreamQueueTest, CancelAnswersByTaskState) {
  auto gate = std::make_shared<Gate>();
  auto first = call("first", Kind::kQueued, gate);
  auto second = call("second");
  auto third = call("third");
  submit(first);
  gate->waitEntered();
  submit(second);
  submit(third);

  // Not started yet: removed without a status, its waiters released although the queue is busy.
  auto cancelCtx = newCtx();
  // The queue is still blocked by first, so third cannot have started and can be removed.
  third->cancel(cancelCtx);
  EXPECT_TRUE(cancelCtx->isOk());
  auto waitCtx = newCtx();
  third->wait(waitCtx);
  EXPECT_TRUE(waitCtx->isOk());

  // Running.
  auto runningCtx = newCtx();
  first->cancel(runningCtx);
  EXPECT_EQ(runningCtx->getErrCode(), 3005);
  EXPECT_EQ(*runningCtx->getErrMsg(), "io task executing");

  gate->open();
  // Waiting first puts second in the finished state, so the cancel below cannot meet it while
  // queued or running.
  second->wait(newCtx());
  auto ranCtx = newCtx();
  second->cancel(ranCtx);
  EXPECT_EQ(ranCtx->getErrCode(), 3005);
  EXPECT_EQ(*ranCtx->getErrMsg(), "io task executed");

  // Never queued.
  auto never = call("never");
  auto neverCtx = newCtx();
  never->cancel(neverCtx);
  // A call that was never queued gets the same answer as one that has already run.
  EXPECT_EQ(*neverCtx->getErrMsg(), "io task executed");

  // Stopping and joining leaves nothing pending, so the absence of third from both lists is final.
  io->stopQueue();
  io->joinQueue();
  const std::vector<std::string> expected{"first", "second"};
  EXPECT_EQ(log.get(log.executed), expected);
  EXPECT_EQ(log.get(log.callbacks), expected);
}

TEST_F(StreamQueueTest, CallSubmittedAfterCloseCompletesWithError) {
  auto close = call("close", Kind::kTerminal);
  submit(close);
  // Waiting on a terminal call also joins the queue, so the next submission arrives after its end.
  close->wait(newCtx());

  auto late = call("late-write");
  auto lateCtx = submit(late);
  auto waitCtx = newCtx();
  late->wait(waitCtx);  // must not hang
  // The waiter's context stays clean; the refusal goes to the context of the late call, and its
  // callback still comes.
  EXPECT_TRUE(waitCtx->isOk());
  EXPECT_EQ(lateCtx->getErrCode(), 3005);
  EXPECT_EQ(*lateCtx->getErrMsg(), "io queue stopped");
  const std::vector<std::string> executed{"close"};
  EXPECT_EQ(log.get(log.executed), executed);
  const std::vector<std::string> callbacks{"close", "late-write!3005 io queue stopped"};
  EXPECT_EQ(log.get(log.callbacks), callbacks);
}

TEST_F(StreamQueueTest, CallWithoutIOContextCompletesWithError) {
  auto c = call("orphan");
  // This context is built without an io, so the call has no queue to go to, yet its event and
  // callback must still complete.
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  c->setHandleCtx(ctx);
  c->asyncExecute(ctx);
  c->wait(newCtx());
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(log.get(log.callbacks).size(), 1u);
}

TEST_F(StreamQueueTest, SynchronousCloseDrainsQueuedCallsFirst) {
  auto gate = std::make_shared<Gate>();
  submit(call("read1", Kind::kQueued, gate));
  gate->waitEntered();
  submit(call("read2"));

  auto closeCtx = newCtx();
  auto close = std::make_shared<TestIOCall>("close", &log, Kind::kTerminal);
  // The close runs on its own thread because it can block until read1 passes the gate, which this
  // thread opens. The expected order holds whether the gate opens before or after the close begins
  // to drain.
  std::thread closer([&] { close->execute(closeCtx); });  // synchronous: no callback
  gate->open();
  closer.join();
  const std::vector<std::string> expected{"read1", "read2", "close"};
  EXPECT_EQ(log.get(log.executed), expected);
  EXPECT_TRUE(io->isQueueStopped());
}

TEST_F(StreamQueueTest, SynchronousCloseWithoutAsyncCallsStartsNoQueue) {
  auto close = std::make_shared<TestIOCall>("close", &log, Kind::kTerminal);
  auto ctx = newCtx();
  close->execute(ctx);
  EXPECT_TRUE(ctx->isOk());
  // With no earlier asynchronous call there is nothing to drain, and the close must not create a
  // queue just to stop it.
  EXPECT_FALSE(io->isQueueInited());
  EXPECT_FALSE(io->isQueueStopped());
  EXPECT_EQ(io->getQueueId().value, 0u);
}

TEST_F(StreamQueueTest, SynchronousCloseFromCallbackDoesNotDeadlock) {
  auto closeCtx = newCtx();
  auto close = std::make_shared<TestIOCall>("close", &log, Kind::kTerminal);
  auto write = std::make_shared<TestIOCall>("write", &log);
  // The close executes on the queue's own task here. Waiting for the queue to drain from there
  // would be waiting for itself, so the drain must return without blocking.
  write->setCallback([&](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) { close->execute(closeCtx); });
  submit(write);
  write->wait(newCtx());
  io->joinQueue();
  const std::vector<std::string> expected{"write", "close"};
  EXPECT_EQ(log.get(log.executed), expected);
}

TEST_F(StreamQueueTest, ConcurrentFirstSubmissionsShareOneQueue) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  // Sized up front so that each thread appends only to its own slot and needs no lock.
  std::vector<std::vector<std::shared_ptr<TestIOCall>>> calls(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        auto c = call("t" + std::to_string(t) + "-" + std::to_string(i));
        submit(c);
        calls[t].push_back(c);
      }
    });
  }
  // Releases the threads together, so that their first submissions compete to create the queue.
  go = true;
  for (auto& th : threads) th.join();

  for (auto& perThread : calls) {
    for (auto& c : perThread) {
      auto ctx = newCtx();
      c->wait(ctx);
      EXPECT_TRUE(ctx->isOk());
      // Equal ids show that the race produced one queue rather than several.
      EXPECT_EQ(c->getCallId(), io->getQueueId().value);
    }
  }
  const auto executed = log.get(log.executed);
  // 8 threads with 25 calls each make 200 executions, with none lost or repeated.
  EXPECT_EQ(executed.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_FALSE(log.overlapped.load());
  // Each thread's own calls keep their submission order.
  for (int t = 0; t < kThreads; ++t) {
    const std::string prefix = "t" + std::to_string(t) + "-";
    int next = 0;
    for (const auto& e : executed) {
      // rfind with position 0 tests for a prefix. Calls of other threads may lie in between, so
      // only this thread's names are held to the sequence, such as t3-0, t3-1, t3-2.
      if (e.rfind(prefix, 0) != 0) continue;
      EXPECT_EQ(e, prefix + std::to_string(next));
      ++next;
    }
  }
}

TEST_F(StreamQueueTest, OpenRunsCopyOnItsOwnTask) {
  auto open = call("open", Kind::kOpen);
  auto ctx = submit(open);
  EXPECT_NE(open->getCallId(), 0u);
  open->wait(newCtx());
  EXPECT_EQ(log.get(log.executed), std::vector<std::string>{"open"});
  EXPECT_EQ(open->getResult(), 0);
  std::lock_guard<std::mutex> lk(copiesMutex);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].get(), open.get());
  EXPECT_EQ(copies[0]->getResult(), 4);
  // The copy carries the id of the task started for the submitted call, so either object can be
  // used to join it.
  EXPECT_EQ(copies[0]->getCallId(), open->getCallId());
  EXPECT_FALSE(io->isQueueInited());
}

TEST_F(StreamQueueTest, OpenStoppedBeforeStartNeverRuns) {
  auto open = call("open", Kind::kOpen);
  qvrt::fiber::test_hooks::holdDispatch();
  submit(open);
  auto cancelCtx = newCtx();
  open->cancel(cancelCtx);
  // The release must precede the wait: an open's wait joins the task, which cannot end while its
  // dispatch is held.
  qvrt::fiber::test_hooks::releaseDispatch();
  open->wait(newCtx());
  EXPECT_TRUE(cancelCtx->isOk());
  EXPECT_TRUE(log.get(log.executed).empty());
  EXPECT_TRUE(log.get(log.callbacks).empty());
}

TEST(StreamQueueLifetimeTest, ContextReleasedWithPendingCallsStillRunsThem) {
  StreamLog log;
  auto gate = std::make_shared<Gate>();
  std::vector<std::shared_ptr<QvoOperationCall::CallEvent>> events;
  {
    auto io = std::make_shared<QvoIOContext>();
    for (int i = 0; i < 3; ++i) {
      // Only op0 is gated, which keeps op1 and op2 pending behind it when the scope ends.
      auto c = std::make_shared<TestIOCall>("op" + std::to_string(i), &log, Kind::kQueued, i == 0 ? gate : nullptr);
      // Captures nothing, so the callback cannot be what keeps the stream alive.
      c->setCallback([](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) {});
      auto ctx = std::make_shared<QvoStoreHandleCtx>(std::weak_ptr<QvoStore>(), nullptr, io);
      c->setHandleCtx(ctx);
      c->asyncExecute(ctx);
      // Only the events are kept. Keeping the calls would also keep their contexts, and through
      // them io.
      events.push_back(c->getCallEvent());
    }
    // The scope may end only once op0 is running, so that the local references are dropped with
    // calls still pending.
    gate->waitEntered();
  }  // only the queued copies hold the stream now; the last one releases it on the consumer
  gate->open();
  for (auto& e : events) e->wait();
  const std::vector<std::string> expected{"op0", "op1", "op2"};
  EXPECT_EQ(log.get(log.executed), expected);
}

}  // namespace
