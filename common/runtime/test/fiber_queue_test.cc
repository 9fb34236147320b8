/*
 * Tests execution queues, in which submitted tasks are handed to a consumer callback through an
 * iterator. The usual course is start, execute, stop, join: stop refuses further tasks while
 * queued ones still run, and join returns after the consumer's last call, which reports the queue
 * as stopped. Recorder notes values and overlapping calls for the ordering tests, while Gated
 * parks the consumer inside a chosen task so that cancel and refusal can be checked in a known
 * state. Results are compared after join, when the consumer no longer writes to them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/fiber.h"

namespace fib = qvrt::fiber;
using namespace std::chrono_literals;

namespace {

constexpr auto kQueueBound = std::chrono::seconds(60);

// A consumer that records what it sees and checks that no two calls overlap.
struct Recorder {
  std::mutex mutex;
  std::vector<int> seen;
  std::atomic<bool> inConsumer{false};
  std::atomic<int> overlaps{0};
  std::atomic<int> stoppedCalls{0};
  // Stays -1 until the stopped call arrives, so a missing call cannot pass for one made after zero
  // tasks.
  std::atomic<int> tasksBeforeStoppedCall{-1};
  std::function<void(int)> onTask;  // optional, called outside the record lock

  // The returned callback captures this, so the Recorder must outlive the queue; the tests join
  // the queue before the Recorder goes out of scope.
  fib::QueueConsumer<int> consumer() {
    return [this](void* meta, fib::TaskIterator<int>& it) {
      EXPECT_EQ(this, meta);
      // exchange returns the former value, so true means that another call has entered and not yet
      // left.
      if (inConsumer.exchange(true)) overlaps.fetch_add(1);
      if (it.isQueueStopped()) {
        // The stopped call carries no tasks, so the loop below does nothing in it.
        EXPECT_FALSE(static_cast<bool>(it));
        std::lock_guard<std::mutex> lk(mutex);
        tasksBeforeStoppedCall = static_cast<int>(seen.size());
        stoppedCalls.fetch_add(1);
      }
      for (; it; ++it) {
        // Runs before the lock is taken, so a slow hook does not hold up snapshot().
        if (onTask) onTask(*it);
        std::lock_guard<std::mutex> lk(mutex);
        seen.push_back(*it);
      }
      inConsumer = false;
      return 0;
    };
  }
  std::vector<int> snapshot() {
    std::lock_guard<std::mutex> lk(mutex);
    return seen;
  }
};

TEST(ExecutionQueue, ConcurrentProducersKeepEachProducersOrderWithOneConsumer) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  Recorder rec;
  fib::ExecutionQueueId<int> id;
  ASSERT_EQ(0, fib::executionQueueStart<int>(&id, rec.consumer(), &rec));

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // Each value encodes its producer: item 5 of producer 3 is 3 * 2000 + 5 = 6005, and 6005 /
      // 2000 gives 3 again in the check below.
      for (int i = 0; i < kPerProducer; ++i) EXPECT_EQ(0, fib::executionQueueExecute(id, p * kPerProducer + i));
    });
  }
  // Producers must finish before the stop, since a stopped queue refuses tasks with EINVAL.
  for (auto& t : producers) t.join();
  ASSERT_EQ(0, fib::executionQueueStop(id));
  ASSERT_EQ(0, fib::executionQueueJoin(id));

  const auto seen = rec.snapshot();
  ASSERT_EQ(static_cast<size_t>(kProducers * kPerProducer), seen.size());
  // Starting at -1 lets the first value of producer 0, which is 0, pass the strict comparison.
  std::vector<int> last(kProducers, -1);
  for (int v : seen) {
    const int p = v / kPerProducer;
    EXPECT_LT(last[p], v) << "producer " << p << " out of order";
    last[p] = v;
  }
  EXPECT_EQ(0, rec.overlaps.load());
  EXPECT_EQ(1, rec.stoppedCalls.load());
  EXPECT_EQ(kProducers * kPerProducer, rec.tasksBeforeStoppedCall.load());
}

TEST(ExecutionQueue, JoinReturnsAfterEveryTaskAndTheFinalStoppedCall) {
  Recorder rec;
  // Slows the consumer so that tasks are likely to be still queued when the stop arrives.
  rec.onTask = [](int) { std::this_thread::sleep_for(100us); };
  fib::ExecutionQueueId<int> id;
  ASSERT_EQ(0, fib::executionQueueStart<int>(&id, rec.consumer(), &rec));

  // First batch drains, the consumer goes idle, a second batch restarts it.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(0, fib::executionQueueExecute(id, i));
  // Polls under a deadline; a false result fails the test instead of leaving it to hang.
  ASSERT_TRUE([&] {
    const auto deadline = std::chrono::steady_clock::now() + kQueueBound;
    while (rec.snapshot().size() < 50) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }());
  for (int i = 50; i < 200; ++i) ASSERT_EQ(0, fib::executionQueueExecute(id, i));
  ASSERT_EQ(0, fib::executionQueueStop(id));
  EXPECT_EQ(0, fib::executionQueueStop(id)) << "a second stop is harmless";
  ASSERT_EQ(0, fib::executionQueueJoin(id));

  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i) expected[i] = i;
  EXPECT_EQ(expected, rec.snapshot());
  EXPECT_EQ(1, rec.stoppedCalls.load());
  EXPECT_EQ(200, rec.tasksBeforeStoppedCall.load());
  EXPECT_EQ(0, fib::executionQueueJoin(id)) << "joining an ended queue returns at once";
}

TEST(ExecutionQueue, StopOfEmptyQueueStillMakesTheFinalCall) {
  Recorder rec;
  fib::ExecutionQueueId<int> id;
  ASSERT_EQ(0, fib::executionQueueStart<int>(&id, rec.consumer(), &rec));
  ASSERT_EQ(0, fib::executionQueueStop(id));
  ASSERT_EQ(0, fib::executionQueueJoin(id));
  EXPECT_EQ(1, rec.stoppedCalls.load());
  EXPECT_TRUE(rec.snapshot().empty());
}

// Task values are shared pointers so a test can see when the queue lets go of a task.
struct Gated {
  fib::CountdownEvent firstStarted{1};
  fib::CountdownEvent gate{1};
  std::mutex mutex;
  std::vector<int> ran;
};

// Records each task before it may block, and parks on the task with value 1. While it is parked,
// task 1 counts as running and later tasks have not started. Values other than 1 pass straight
// through.
int gatedConsumer(void* meta, fib::TaskIterator<std::shared_ptr<int>>& it) {
  auto* g = static_cast<Gated*>(meta);
  for (; it; ++it) {
    {
      // The inner scope frees the mutex before the wait on the gate, so it is not held while the
      // consumer is parked.
      std::lock_guard<std::mutex> lk(g->mutex);
      g->ran.push_back(**it);
    }
    if (**it == 1) {
      // Signalled before the wait, so the test knows that task 1 is running when firstStarted is
      // released.
      g->firstStarted.signal();
      g->gate.wait();
    }
  }
  return 0;
}

TEST(ExecutionQueue, CancelAnswersRemovedRunningOrAlreadyRun) {
  Gated g;
  fib::ExecutionQueueId<std::shared_ptr<int>> id;
  ASSERT_EQ(0, fib::executionQueueStart<std::shared_ptr<int>>(&id, gatedConsumer, &g));

  fib::TaskHandle h1, h2, h3;
  auto third = std::make_shared<int>(3);
  std::weak_ptr<int> thirdWatch = third;
  ASSERT_EQ(0, fib::executionQueueExecute(id, std::make_shared<int>(1), &h1));
  ASSERT_EQ(0, fib::executionQueueExecute(id, std::make_shared<int>(2), &h2));
  // Moving the pointer in leaves the queue as its only owner, so thirdWatch expires exactly when
  // the queue lets the task go.
  ASSERT_EQ(0, fib::executionQueueExecute(id, std::move(third), &h3));
  EXPECT_FALSE(h1.empty());
  // Without this wait, task 1 might not have started, and cancelling it could remove it instead of
  // answering 1.
  ASSERT_EQ(0, g.firstStarted.waitFor(kQueueBound));

  EXPECT_EQ(1, fib::executionQueueCancel(h1)) << "running";
  EXPECT_EQ(0, fib::executionQueueCancel(h3)) << "not started: removed";
  EXPECT_TRUE(thirdWatch.expired()) << "a removed task is released at once";
  EXPECT_EQ(-1, fib::executionQueueCancel(h3)) << "already removed";

  // The consumer is still parked in task 1, so the gate has to open before the join or the join
  // would not return.
  g.gate.signal();
  ASSERT_EQ(0, fib::executionQueueStop(id));
  ASSERT_EQ(0, fib::executionQueueJoin(id));

  EXPECT_EQ(-1, fib::executionQueueCancel(h1)) << "has run";
  EXPECT_EQ(-1, fib::executionQueueCancel(h2)) << "has run";
  EXPECT_EQ(-1, fib::executionQueueCancel(fib::TaskHandle{})) << "never queued";
  // Task 3 is absent because it was cancelled; reading without the mutex is fine once join has
  // returned.
  EXPECT_EQ((std::vector<int>{1, 2}), g.ran);
}

TEST(ExecutionQueue, SubmissionThatCannotBeQueuedFailsAndDropsTheTask) {
  using Task = std::shared_ptr<int>;
  Gated g;
  fib::ExecutionQueueId<Task> stoppedBusy;  // stopped while its consumer still works
  ASSERT_EQ(0, fib::executionQueueStart<Task>(&stoppedBusy, gatedConsumer, &g));
  ASSERT_EQ(0, fib::executionQueueExecute(stoppedBusy, std::make_shared<int>(1)));
  ASSERT_EQ(0, g.firstStarted.waitFor(kQueueBound));
  // The consumer is parked in task 1, so this queue stays stopped but not ended until the gate
  // opens after the table.
  ASSERT_EQ(0, fib::executionQueueStop(stoppedBusy));

  Gated g2;
  g2.gate.signal();
  fib::ExecutionQueueId<Task> ended;
  ASSERT_EQ(0, fib::executionQueueStart<Task>(&ended, gatedConsumer, &g2));
  ASSERT_EQ(0, fib::executionQueueStop(ended));
  ASSERT_EQ(0, fib::executionQueueJoin(ended));

  // A live queue whose id is valid but whose tasks are strings, so a submission of another task
  // type must be refused.
  fib::ExecutionQueueId<std::string> otherType;
  ASSERT_EQ(0, fib::executionQueueStart<std::string>(
                   &otherType, [](void*, fib::TaskIterator<std::string>&) { return 0; }, nullptr));

  struct Case {
    const char* name;
    std::uint64_t id;
  };
  const Case cases[] = {
      {"stopped, still draining", stoppedBusy.value},
      {"ended", ended.value},
      {"never issued", ~std::uint64_t{0}},
      {"zero", 0},
      {"queue of another type", otherType.value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = std::make_shared<int>(99);
    std::weak_ptr<int> watch = task;
    // Starts out non-empty, so the empty() check shows that a refused submission clears the
    // handle.
    fib::TaskHandle handle{5, 5};
    EXPECT_EQ(EINVAL, fib::executionQueueExecute(fib::ExecutionQueueId<Task>{c.id}, std::move(task), &handle));
    EXPECT_TRUE(handle.empty());
    EXPECT_EQ(-1, fib::executionQueueCancel(handle));
    EXPECT_TRUE(watch.expired()) << "a refused task must not be kept";
  }

  // Opened only after the table has run, because its first row needs the queue to be still
  // draining.
  g.gate.signal();
  ASSERT_EQ(0, fib::executionQueueJoin(stoppedBusy));
  EXPECT_EQ((std::vector<int>{1}), g.ran);
  ASSERT_EQ(0, fib::executionQueueStop(otherType));
  ASSERT_EQ(0, fib::executionQueueJoin(otherType));

  // Stopping an ended queue is an error, unlike a second stop while it drains or a join after it
  // has ended.
  EXPECT_EQ(EINVAL, fib::executionQueueStop(ended));
  EXPECT_EQ(EINVAL, fib::executionQueueJoin(fib::ExecutionQueueId<Task>{~std::uint64_t{0}}));
  EXPECT_EQ(EINVAL, fib::executionQueueStart<Task>(nullptr, gatedConsumer, nullptr));
  fib::ExecutionQueueId<Task> noConsumer;
  EXPECT_EQ(EINVAL, fib::executionQueueStart<Task>(&noConsumer, nullptr, nullptr));
}

TEST(ExecutionQueue, ConsumerJoiningItsOwnQueueIsRefusedInsteadOfDeadlocking) {
  struct Ctx {
    fib::ExecutionQueueId<int> id;
    // Neither 0 nor EINVAL, so the final check also proves that the consumer made the call.
    std::atomic<int> joinRc{-100};
  } ctx;
  ASSERT_EQ(0, fib::executionQueueStart<int>(
                   &ctx.id,
                   [](void* meta, fib::TaskIterator<int>& it) {
                     auto* c = static_cast<Ctx*>(meta);
                     // The join would wait for the very call it is made from, so it has to return
                     // EINVAL at once.
                     for (; it; ++it) c->joinRc = fib::executionQueueJoin(c->id);
                     return 0;
                   },
                   &ctx));
  ASSERT_EQ(0, fib::executionQueueExecute(ctx.id, 1));
  ASSERT_EQ(0, fib::executionQueueStop(ctx.id));
  ASSERT_EQ(0, fib::executionQueueJoin(ctx.id));
  EXPECT_EQ(EINVAL, ctx.joinRc.load());
}

// Consumer i blocks until consumer i+1 has run: the queues' consumers must all be live at once.
TEST(ExecutionQueue, ManyQueuesWhoseConsumersWaitOnEachOtherComplete) {
  constexpr int kQueues = 150;
  std::vector<std::unique_ptr<fib::CountdownEvent>> released;
  for (int i = 0; i < kQueues; ++i) released.push_back(std::make_unique<fib::CountdownEvent>(1));
  struct Slot {
    std::vector<std::unique_ptr<fib::CountdownEvent>>* released;
  } slot{&released};

  std::vector<fib::ExecutionQueueId<int>> ids(kQueues);
  for (auto& id : ids) {
    ASSERT_EQ(0, fib::executionQueueStart<int>(
                     &id,
                     [](void* meta, fib::TaskIterator<int>& it) {
                       auto& rel = *static_cast<Slot*>(meta)->released;
                       for (; it; ++it) {
                         const int i = *it;
                         // Only the last consumer, 149, does not wait. It releases 148, which
                         // releases 147, and so on down to 0, so no consumer can finish until all
                         // 150 have been started.
                         if (i + 1 < static_cast<int>(rel.size())) rel[i]->wait();
                         if (i > 0) rel[i - 1]->signal();
                       }
                       return 0;
                     },
                     &slot));
  }
  for (int i = 0; i < kQueues; ++i) ASSERT_EQ(0, fib::executionQueueExecute(ids[i], i));
  for (auto& id : ids) ASSERT_EQ(0, fib::executionQueueStop(id));
  fib::CountdownEvent joined(1);
  // The joins run on a thread of their own so that the test thread can put a time limit on them.
  std::thread joiner([&] {
    for (auto& id : ids) fib::executionQueueJoin(id);
    joined.signal();
  });
  const int rc = joined.waitFor(kQueueBound);
  if (rc != 0) {
    // Unblock everything so the test can fail instead of hanging.
    for (auto& e : released) e->signal();
  }
  // Needed on both paths: the thread uses ids and joined by reference and must end before they do.
  joiner.join();
  EXPECT_EQ(0, rc) << "queue consumers waiting on each other deadlocked";
}

}  // namespace
