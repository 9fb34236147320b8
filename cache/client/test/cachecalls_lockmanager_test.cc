// The per-key lock manager: one live lock per key, forgotten with its last reference; mutual
// exclusion per key under many threads on few keys, the records gone at the end (a newer lock's
// record is never removed by an older one's release, which would let two threads in at once);
// and a long wait that warns once per interval on an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cachecalls_fixture.h"
#include "core/qvcom_util.h"
#include "engine/qvcom_lock_manager.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

TEST(CacheCallsLockManager, OneLockPerKeyWhileReferenced) {
  QvcomLockManager m;
  auto a = m.getLock(text("1"));
  EXPECT_EQ(m.getLock(text("1")), a);
  auto b = m.getLock(text("2"));
  EXPECT_NE(a, b);
  EXPECT_EQ(m.size(), 2u);
  std::weak_ptr<QvcomExclusiveLock> old = a;
  a.reset();
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(m.size(), 1u) << "the last reference removed the record";
  const auto again = m.getLock(text("1"));
  EXPECT_FALSE(again->isLocked());
  EXPECT_EQ(again->waitCount(), 0);
  b.reset();
  {
    QvcomGuardLock guard(m.getLock(text("3")));
    EXPECT_TRUE(m.getLock(text("3"))->isLocked()) << "the guard holds the lock and keeps it alive";
  }
  EXPECT_EQ(m.size(), 1u) << "only key 1 is still referenced";
}

TEST(CacheCallsLockManager, ManyThreadsOnFewKeysAreExcludedAndLeaveNoRecord) {
  QvcomLockManager m;
  constexpr int kKeys = 3;
  constexpr int kThreads = 16;
  constexpr int kRounds = 400;
  std::atomic<int> inside[kKeys] = {};
  std::atomic<int> overlaps{0};
  int counters[kKeys] = {};  // changed only under the key's lock
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const int k = (t + r) % kKeys;
        const auto lock = m.getLock(text(std::to_string(k)));
        QvcomGuardLock guard(lock);
        if (inside[k].fetch_add(1) != 0) ++overlaps;
        ++counters[k];
        if (r % 7 == 0) std::this_thread::yield();
        inside[k].fetch_sub(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0) << "two holders of one key at once";
  EXPECT_EQ(counters[0] + counters[1] + counters[2], kThreads * kRounds);
  EXPECT_EQ(m.size(), 0u);
}

std::atomic<int64_t> gLockClockMs{1700000000000};
CommonTimer::TimePoint lockClockNow() {
  return CommonTimer::TimePoint(std::chrono::microseconds(gLockClockMs.load() * 1000));
}

TEST(CacheCallsLockManager, ALongWaitWarnsOncePerIntervalOfTheClock) {
  QvcomLockManager::Options o;
  o.clock = &lockClockNow;
  o.poll = std::chrono::milliseconds(1);
  QvcomLockManager m(o);
  const auto lock = m.getLock(text("7"));
  std::atomic<uint32_t> holder{0};
  std::atomic<bool> release{false};
  std::thread holding([&] {
    QvcomGuardLock guard(lock);
    holder = QvcomUtil::getTid();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(eventually([&] { return holder.load() != 0; }));
  const auto at = CommonTimer::formatTime("%Y-%m-%d %H:%M:%S", lockClockNow());
  const std::string line = "Wait lock 7 timeout, locked by" + std::to_string(holder.load()) + " at " + *at;
  qvo::testing::LogCapture log;
  std::atomic<bool> got{false};
  std::thread waiting([&] {
    QvcomGuardLock guard(m.getLock(text("7")));
    got = true;
  });
  ASSERT_TRUE(eventually([&] { return lock->waitCount() == 1; }));
  const auto warnings = [&] { return occurrencesOf(log.text(), line); };
  for (int minute = 1; minute <= 2; ++minute) {
    gLockClockMs += 60000;
    EXPECT_TRUE(eventually([&] { return warnings() == static_cast<std::size_t>(minute); })) << log.text();
  }
  gLockClockMs += 30000;  // 150 s in all: no third warning
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(warnings(), 2u) << log.text();
  EXPECT_FALSE(got.load());
  release = true;
  holding.join();
  waiting.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(lock->waitCount(), 0);
}

}  // namespace
}  // namespace cachecalls_test
