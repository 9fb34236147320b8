#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "runtime/task_group.h"

namespace {

// Tasks that hold shared state, as the recursive remove's tasks do: each keeps a reference and
// writes through it.
void runHolders(qvrt::TaskGroup& group, const std::shared_ptr<std::vector<int>>& slots) {
  for (size_t i = 0; i < slots->size(); ++i) {
    group.run([slots, i] { (*slots)[i] += 1; });
  }
}

}  // namespace

TEST(TaskGroupRun, EveryTaskHasRunAndReleasedWhatItHeldWhenWaitReturns) {
  qvrt::TaskGroup group;
  auto slots = std::make_shared<std::vector<int>>(64, 0);
  runHolders(group, slots);
  group.wait();
  EXPECT_EQ(slots.use_count(), 1);
  for (int v : *slots) EXPECT_EQ(v, 1);
}

// oneTBB hands the memory of a finished task to the next one it allocates; the tasks' own reads
// while they end must not race with the next task's set-up (ThreadSanitizer builds check this).
TEST(MendTaskGroupRun, TaskMemoryTakenOverByTheNextTasksIsNoRace) {
  auto slots = std::make_shared<std::vector<int>>(16, 0);
  auto nested = std::make_shared<int>(0);
  constexpr int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    qvrt::TaskGroup group;
    runHolders(group, slots);
    // Nested groups, as a parallel walk starts them from its tasks.
    group.run([nested] {
      qvrt::TaskGroup inner;
      auto local = std::make_shared<std::vector<int>>(4, 0);
      runHolders(inner, local);
      inner.wait();
      *nested += (*local)[3];
    });
    group.wait();
  }
  EXPECT_EQ(slots.use_count(), 1);
  for (int v : *slots) EXPECT_EQ(v, kRounds);
  EXPECT_EQ(*nested, kRounds);
}
