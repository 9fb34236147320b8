#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "core/qvo_cached_blob_manager.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_metrics_settings.h"
#include "core/qvo_store_core.h"
#include "helpers/blob_cache_fakes.h"

namespace {

using Range = QvcomRange<long long>;
using std::chrono::seconds;

std::shared_ptr<std::string> text(const char* s) { return s ? std::make_shared<std::string>(s) : nullptr; }

QvoCachedBlobLocator loc(const char* id, long long begin, long long end, const char* file = "f") {
  return QvoCachedBlobLocator(text(id), text(file), Range(begin, end));
}

std::shared_ptr<RangeOnlyTask> task(long long begin, long long end) {
  return std::make_shared<RangeOnlyTask>(begin, end - begin);
}

std::string str(const QvoCachedBlobLocator& l) {
  std::ostringstream os;
  os << l;
  return os.str();
}

// Waits (without a time limit of its own) until the condition holds.
template <typename Pred>
void waitFor(Pred pred) {
  while (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A manager with the given limits on a manual clock; cleaner only with an idle time.
struct Fixture {
  Fixture(int64_t capacity, bool cleanFullyAccessed = true, int32_t secondChance = 1000,
          std::optional<seconds> idle = std::nullopt)
      : clock(std::make_shared<ManualBlobClock>()),
        manager(std::make_shared<QvoCachedBlobManager>(capacity, idle, cleanFullyAccessed, secondChance, clock)) {}
  QvoCachedBlobManager::BlobPtr add(const QvoCachedBlobLocator& l) {
    return manager->registerBlob(l, task(l.getRange().begin, l.getRange().end));
  }
  std::string where(const QvoCachedBlobLocator& l) { return QvoCachedBlobManagerInspector::whereIs(*manager, l); }
  std::string check() { return QvoCachedBlobManagerInspector::check(*manager); }
  int64_t sweep() { return QvoCachedBlobManagerInspector::sweep(*manager); }
  std::shared_ptr<ManualBlobClock> clock;
  std::shared_ptr<QvoCachedBlobManager> manager;
};

TEST(BlobLocatorTest, IdentityIgnoresTheFileNameAndKeepsAbsentApartFromEmpty) {
  EXPECT_EQ(loc("p", 0, 10, "a"), loc("p", 0, 10, "b"));
  EXPECT_EQ(loc("p", 0, 10, "a").hash(), loc("p", 0, 10, "b").hash());
  EXPECT_FALSE(loc("p", 0, 10) == loc("q", 0, 10));
  EXPECT_FALSE(loc("p", 0, 10) == loc("p", 0, 11));
  EXPECT_FALSE(loc(nullptr, 0, 10) == loc("", 0, 10));
  EXPECT_EQ(loc(nullptr, 0, 10), loc(nullptr, 0, 10, "other"));

  // 17, then 31 * h + text hash, then 31 * h + range hash; an absent id hashes as "".
  uint64_t h = 31u * 17u + std::hash<std::string>()("p");
  h = 31u * h + (31u * 4096u + 8192u + 16337u);
  EXPECT_EQ(loc("p", 4096, 8192).hash(), static_cast<size_t>(h));
  EXPECT_EQ(loc(nullptr, 4096, 8192).hash(), loc("", 4096, 8192).hash());

  EXPECT_EQ(str(loc("p", 0, 4194304)), "f:[0,4194304)~4194304@p");
  EXPECT_EQ(str(QvoCachedBlobLocator(nullptr, nullptr, Range(1, 2))), "<null>:[1,2)~1@<null>");
  QvoCachedBlobLocator empty;
  EXPECT_EQ(str(empty), "<null>:[0,0)~0@");
  EXPECT_EQ(empty, loc("", 0, 0));

  // The owner (the range table of one open stream) keeps equal ids apart.
  const QvoCachedBlobLocator one(text("p"), nullptr, Range(0, 10), 1);
  const QvoCachedBlobLocator two(text("p"), text("f"), Range(0, 10), 2);
  EXPECT_FALSE(one == two);
  EXPECT_FALSE(one == loc("p", 0, 10));
  EXPECT_EQ(one, QvoCachedBlobLocator(text("p"), text("g"), Range(0, 10), 1));
}

TEST(ManagedBlobTest, EightSamplePointsAndReadBytesDecideFullyRead) {
  auto t0 = std::chrono::steady_clock::time_point() + seconds(5);
  QvcomManagedCacheBlob blob(Range(0, 100), task(0, 100), t0);
  blob.markAccessed(Range(0, 50), t0 + seconds(1));
  blob.markAccessed(Range(0, 50), t0 + seconds(2));
  EXPECT_EQ(blob.getAccessedPoints().to_ulong(), 0x0Fu);  // points 0, 14, 28, 42
  EXPECT_EQ(blob.getAccessedBytes(), 100);
  EXPECT_FALSE(blob.isFullyAccessed());
  EXPECT_EQ(blob.getLastAccessTime(), t0 + seconds(2));

  blob.markAccessed(Range(200, 300), t0 + seconds(9));  // misses the blob: nothing changes
  EXPECT_EQ(blob.getAccessedBytes(), 100);
  EXPECT_EQ(blob.getLastAccessTime(), t0 + seconds(2));

  blob.markAccessed(Range(97, 120), t0 + seconds(3));  // covers 98 only; counts all 23 bytes
  EXPECT_EQ(blob.getAccessedPoints().to_ulong(), 0x8Fu);
  EXPECT_EQ(blob.getAccessedBytes(), 123);
  blob.markAccessed(Range(56, 85), t0 + seconds(4));  // 56, 70, 84
  EXPECT_TRUE(blob.isFullyAccessed());

  // Shorter than 8 bytes: all points are the first byte.
  QvcomManagedCacheBlob small(Range(10, 15), task(10, 15), t0);
  small.markAccessed(Range(10, 12), t0);
  EXPECT_TRUE(small.getAccessedPoints().all());
  EXPECT_FALSE(small.isFullyAccessed());
  small.markAccessed(Range(12, 15), t0);
  EXPECT_TRUE(small.isFullyAccessed());
}

TEST(AssociativeFifoTest, LookupRenewsAndPopTakesTheLeastRecent) {
  QvcomAssociativeFifo<int, std::string> fifo;
  EXPECT_TRUE(fifo.empty());
  EXPECT_FALSE(fifo.pop().has_value());
  fifo.push({1, "a"});
  fifo.push({2, "b"});
  fifo.push({3, "c"});
  EXPECT_EQ(fifo.at(1).value(), "a");  // 1 moves to the front
  EXPECT_FALSE(fifo.at(9).has_value());
  fifo.push({2, "B"});  // replaces and moves to the front
  std::vector<int> order;
  fifo.forEach([&](const int& k, const std::string&) { order.push_back(k); });
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(fifo.pop()->first, 3);
  EXPECT_TRUE(fifo.erase(1));
  EXPECT_FALSE(fifo.erase(1));
  auto last = fifo.pop();
  EXPECT_EQ(last->second, "B");
  EXPECT_TRUE(fifo.empty());
}

TEST(BlobManagerTest, RegistrationReplacesAndMayGoOverBudget) {
  Fixture f(100);
  auto first = f.add(loc("p", 0, 40));
  auto again = f.add(loc("p", 0, 40, "renamed"));
  EXPECT_NE(first, again);
  EXPECT_EQ(f.manager->getTotalManagedSize(), 40);
  EXPECT_EQ(f.manager->getBlob(loc("p", 0, 40)), again);
  f.add(loc("q", 0, 40));  // another prefetcher: another blob
  EXPECT_EQ(f.manager->getTotalManagedSize(), 80);
  EXPECT_EQ(f.check(), "");

  // Room is made from the least recently used blobs first: p was looked up after q came.
  f.manager->getBlob(loc("p", 0, 40));
  f.add(loc("r", 0, 60));
  EXPECT_EQ(f.where(loc("q", 0, 40)), "");
  EXPECT_EQ(f.where(loc("p", 0, 40)), "normal");
  EXPECT_EQ(f.manager->getTotalManagedSize(), 100);
  // Whole blobs go until the room is there: p's 40 bytes are not enough for 50, r goes too.
  f.add(loc("s", 0, 50));
  EXPECT_EQ(f.where(loc("p", 0, 40)), "");
  EXPECT_EQ(f.where(loc("r", 0, 60)), "");
  EXPECT_EQ(f.manager->getTotalManagedSize(), 50);

  // With every pool empty the registration still goes ahead, over the budget.
  Fixture g(50);
  g.add(loc("p", 0, 80));
  EXPECT_EQ(g.manager->getTotalManagedSize(), 80);
  EXPECT_EQ(g.manager->getAvailableCapacity(), -30);
  EXPECT_EQ(g.where(loc("p", 0, 80)), "normal");
  g.add(loc("p", 100, 110));  // the next registration discards again
  EXPECT_EQ(g.where(loc("p", 0, 80)), "");
  EXPECT_EQ(g.manager->getTotalManagedSize(), 10);
  EXPECT_EQ(g.check(), "");
}

TEST(BlobManagerTest, DiscardTakesOwnSecondChanceFirstThenLeastRecentNormal) {
  Fixture f(1000, true, 1000);
  // p: two second-chance blobs (older first); q: one second-chance blob.
  for (auto l : {loc("p", 0, 10), loc("p", 10, 20), loc("q", 0, 10)}) {
    f.add(l);
    EXPECT_FALSE(f.manager->touchBlob(l, l.getRange()));  // one read of the whole blob
  }
  EXPECT_EQ(f.where(loc("p", 0, 10)), "second-chance");
  f.add(loc("x", 0, 100));
  f.add(loc("y", 0, 100));
  f.add(loc("z", 0, 100));
  f.manager->getBlob(loc("x", 0, 100));  // x is now more recent than y
  EXPECT_EQ(f.manager->getTotalManagedSize(), 330);

  EXPECT_EQ(f.manager->ensureSpaceFor(text("p"), 670), 0);  // fits exactly
  EXPECT_EQ(f.manager->ensureSpaceFor(text("p"), 675), 10);
  EXPECT_EQ(f.where(loc("p", 0, 10)), "");  // oldest of p's second chance
  EXPECT_EQ(f.where(loc("p", 10, 20)), "second-chance");

  EXPECT_EQ(f.manager->ensureSpaceFor(text("p"), 780), 110);  // p's last, then normal y (least recent)
  EXPECT_EQ(f.where(loc("p", 10, 20)), "");
  EXPECT_EQ(f.where(loc("y", 0, 100)), "");
  EXPECT_EQ(f.where(loc("z", 0, 100)), "normal");
  EXPECT_EQ(f.where(loc("q", 0, 10)), "second-chance");  // another prefetcher's: never touched

  EXPECT_EQ(f.manager->ensureSpaceFor(text("p"), 1000), 200);  // z, then x; q stays
  EXPECT_EQ(f.where(loc("q", 0, 10)), "second-chance");
  EXPECT_EQ(f.manager->getTotalManagedSize(), 10);
  EXPECT_EQ(f.manager->ensureSpaceFor(text("p"), 2000), 0);  // nothing left to discard for p
  EXPECT_EQ(f.check(), "");
}

TEST(BlobManagerTest, TouchDowngradesFullyReadBlobsWithinTheSecondChanceLimit) {
  struct Case {
    const char* name;
    bool cleanFullyAccessed;
    int32_t secondChance;
    std::vector<const char*> expectedWhere;  // of blobs [0,10), [10,20), [20,30) after reading all three
    int64_t managed;
  };
  const Case cases[] = {
      {"no second chance wanted", false, 1000, {"normal", "normal", "normal"}, 30},
      {"room for all", true, 1000, {"second-chance", "second-chance", "second-chance"}, 30},
      {"room for two: oldest pushed out", true, 20, {"", "second-chance", "second-chance"}, 20},
      {"limit 0: every downgrade evicts", true, 0, {"", "", ""}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(1000, c.cleanFullyAccessed, c.secondChance);
    for (long long b : {0, 10, 20}) {
      auto l = loc("p", b, b + 10);
      f.add(l);
      EXPECT_EQ(f.manager->touchBlob(l, Range(b, b + 5)), true);  // half read
      EXPECT_EQ(f.manager->touchBlob(l, Range(b + 5, b + 10)), !c.cleanFullyAccessed);
      EXPECT_EQ(f.check(), "");
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.where(loc("p", i * 10, i * 10 + 10)), c.expectedWhere[i]);
    EXPECT_EQ(f.manager->getTotalManagedSize(), c.managed);
  }

  Fixture f(1000);
  EXPECT_FALSE(f.manager->touchBlob(loc("p", 0, 10), Range(0, 10)));  // not cached
  f.manager->registerBlob(loc("p", 0, 10), nullptr);                 // no task: treated as not cached
  EXPECT_EQ(f.manager->getTotalManagedSize(), 10);
  EXPECT_FALSE(f.manager->touchBlob(loc("p", 0, 10), Range(0, 5)));
  EXPECT_EQ(f.manager->getTotalManagedSize(), 0);
  // A fully read blob already in its second-chance pool stays there and answers false.
  f.add(loc("p", 0, 10));
  EXPECT_FALSE(f.manager->touchBlob(loc("p", 0, 10), Range(0, 10)));
  EXPECT_FALSE(f.manager->touchBlob(loc("p", 0, 10), Range(0, 10)));
  EXPECT_EQ(f.where(loc("p", 0, 10)), "second-chance");
  // The second-chance blob is found by lookup and removed by unregister.
  EXPECT_NE(f.manager->getBlob(loc("p", 0, 10)), nullptr);
  f.manager->unregisterBlob(loc("p", 0, 10));
  EXPECT_EQ(f.manager->getBlob(loc("p", 0, 10)), nullptr);
  EXPECT_EQ(f.manager->getTotalManagedSize(), 0);
  EXPECT_EQ(f.check(), "");
}

TEST(BlobManagerTest, LookupAndTouchRenewRecency) {
  Fixture f(1000, false);
  f.add(loc("p", 0, 10));
  f.add(loc("p", 10, 20));
  f.add(loc("p", 20, 30));
  f.manager->touchBlob(loc("p", 0, 10), Range(0, 1));
  f.manager->getBlob(loc("p", 10, 20));
  EXPECT_EQ(QvoCachedBlobManagerInspector::normalOrder(*f.manager),
            (std::vector<Range>{Range(10, 20), Range(0, 10), Range(20, 30)}));
}

// Idle blobs go at the sweep that finds them idle for at least the idle time; blobs read since
// stay. The manual clock drives both the read times and the cleaner's waits.
TEST(BlobManagerTest, IdleCleanerReleasesBlobsOnTime) {
  Fixture f(1000, false, 1000, seconds(120));
  f.add(loc("p", 0, 10));
  f.add(loc("p", 10, 30));
  f.clock->advance(seconds(60));
  EXPECT_TRUE(f.manager->touchBlob(loc("p", 10, 30), Range(10, 11)));  // read at 60 s

  f.clock->advance(seconds(59));  // 119 s: the cleaner has not reached its first sweep
  EXPECT_EQ(f.sweep(), 0);
  EXPECT_EQ(f.manager->getTotalManagedSize(), 30);

  f.clock->advance(seconds(1));  // 120 s: the cleaner's first sweep takes the unread blob only
  waitFor([&] { return f.manager->getCleanedSize() >= 10; });
  EXPECT_EQ(f.manager->getCleanedSize(), 10);
  EXPECT_EQ(f.where(loc("p", 0, 10)), "");
  EXPECT_EQ(f.where(loc("p", 10, 30)), "normal");
  waitFor([&] { return f.clock->waiters() == 1; });  // the cleaner waits for its next sweep (240 s)

  f.clock->advance(seconds(60));  // 180 s: the read blob is idle for exactly the idle time
  EXPECT_EQ(f.manager->getCleanedSize(), 10);
  EXPECT_EQ(f.sweep(), 20);
  EXPECT_EQ(f.manager->getCleanedSize(), 30);
  EXPECT_EQ(f.manager->getTotalManagedSize(), 0);

  EXPECT_EQ(f.check(), "");
}

TEST(BlobManagerTest, SecondChanceBlobsAreCleanedToo) {
  Fixture f(1000, true, 1000, seconds(10));
  f.add(loc("p", 0, 10));
  f.manager->touchBlob(loc("p", 0, 10), Range(0, 10));
  f.add(loc("q", 0, 5));
  f.clock->advance(seconds(10));
  // The cleaner's own sweep or this one takes both; together they remove each blob once.
  f.sweep();
  waitFor([&] { return f.manager->getCleanedSize() >= 15; });
  EXPECT_EQ(f.manager->getCleanedSize(), 15);
  EXPECT_EQ(f.manager->getTotalManagedSize(), 0);
  EXPECT_EQ(f.check(), "");
}

TEST(BlobManagerTest, WithoutIdleTimeNothingIsCleaned) {
  Fixture f(1000);
  f.add(loc("p", 0, 10));
  f.clock->advance(std::chrono::hours(1000));
  EXPECT_EQ(f.sweep(), 0);
  EXPECT_EQ(f.clock->waiters(), 0u);  // no cleaner thread waits on the clock
  EXPECT_EQ(f.manager->getTotalManagedSize(), 10);
}

TEST(BlobManagerTest, DestructionStopsAWaitingCleaner) {
  auto f = std::make_unique<Fixture>(1000, true, 1000, seconds(3600));
  while (f->clock->waiters() == 0) std::this_thread::yield();
  f.reset();  // joins the cleaner without the clock moving
  SUCCEED();
}

TEST(BlobManagerTest, ProcessWideManagerKeepsTheFirstSettings) {
  auto first = QvoCachedBlobManager::getOrInit(12345, std::nullopt, true, 99);
  auto second = QvoCachedBlobManager::getOrInit(1, seconds(1), false, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->getConfiguredCapacity(), 12345);
}

// The value of a static series in the process-wide metrics, 0 when it has none yet.
double metricValue(const std::string& name) {
  auto service = QvoStoreCore::getInstance().getMetricsService();
  std::istringstream lines(service->dumpPrometheus(QvoMetricsDumperType::STATIC));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(name + " ", 0) == 0) return std::stod(line.substr(name.size() + 1));
  }
  return 0;
}

TEST(BlobManagerMetricsTest, CountersAndGaugesFollowTheBlobs) {
  auto service = QvoStoreCore::getInstance().getMetricsService();
  if (service->getMetricsLevel() < 2) {
    QvoMetricsSettings settings;
    settings.level = 2;
    settings.applyTo(*service);
  }
  ASSERT_GE(service->getMetricsLevel(), 2);
  const char* names[] = {"registered", "discarded", "fully_accessed", "downgraded", "unregistered", "idle_cleaned"};
  std::map<std::string, double> before;
  for (const char* n : names) before[n] = metricValue(std::string("tarvosdk_prefetch_cache_") + n + "_size");
  auto grown = [&](const char* n) {
    return metricValue(std::string("tarvosdk_prefetch_cache_") + n + "_size") - before[n];
  };

  Fixture f(1000, true, 150, seconds(60));
  EXPECT_EQ(metricValue("tarvosdk_prefetch_cache_capacity"), 1000);
  f.add(loc("p", 0, 100));
  f.add(loc("p", 100, 200));
  EXPECT_EQ(metricValue("tarvosdk_prefetch_cache_size"), 200);
  f.manager->touchBlob(loc("p", 0, 100), Range(0, 100));
  f.manager->touchBlob(loc("p", 100, 200), Range(100, 200));  // the pool's limit pushes [0, 100) out
  EXPECT_EQ(metricValue("tarvosdk_prefetch_cache_size"), 100);
  f.manager->unregisterBlob(loc("p", 100, 200));
  f.add(loc("q", 0, 1000));
  f.manager->ensureSpaceFor(text("q"), 10);  // discards q's 1000 bytes
  f.manager->ensureSpaceFor(text("q"), 10);  // fits: no discard, nothing counted
  f.add(loc("q", 0, 30));
  f.clock->advance(seconds(60));
  f.sweep();
  waitFor([&] { return f.manager->getCleanedSize() == 30; });
  EXPECT_EQ(metricValue("tarvosdk_prefetch_cache_size"), 0);
  EXPECT_EQ(grown("registered"), 1230);
  EXPECT_EQ(grown("downgraded"), 200);
  EXPECT_EQ(grown("fully_accessed"), 200);
  EXPECT_EQ(grown("unregistered"), 200);  // pushed out of the second chance, then unregistered
  EXPECT_EQ(grown("discarded"), 1000);
  EXPECT_EQ(grown("idle_cleaned"), 30);
}

// One random step on the manager. Returns a description of what was done.
void randomStep(QvoCachedBlobManager& manager, std::mt19937& rng, const std::vector<std::string>& ids) {
  auto id = text(ids[rng() % ids.size()].c_str());
  // A small set of locators, so that steps often meet blobs that earlier steps registered.
  long long begin = static_cast<long long>(rng() % 16) * 100;
  long long length = 50 * (1 + static_cast<long long>(rng() % 4));
  QvoCachedBlobLocator l(id, text("f"), Range(begin, begin + length));
  switch (rng() % 6) {
    case 0:
    case 1:
      manager.registerBlob(l, task(begin, begin + length));
      break;
    case 2: {
      // Half the reads take the whole blob, which makes it fully read.
      long long from = rng() % 2 ? begin : begin + static_cast<long long>(rng() % static_cast<unsigned>(length));
      manager.touchBlob(l, Range(from, begin + length));
      break;
    }
    case 3:
      manager.unregisterBlob(l);
      break;
    case 4:
      manager.ensureSpaceFor(id, static_cast<int64_t>(rng() % 1500));
      break;
    default:
      manager.getBlob(l);
      break;
  }
}

// Seeded random register/touch/discard/unregister sequences keep the accounting after every step;
// whatever was unregistered is gone, whatever was just registered is found.
TEST(BlobManagerTest, RandomSequencesKeepTheAccounting) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Fixture f(1500 + static_cast<int64_t>(seed) * 100, seed % 2 == 0, static_cast<int32_t>(seed * 60));
    std::vector<std::string> ids = {"a", "b", "c"};
    for (int step = 0; step < 3000; ++step) {
      randomStep(*f.manager, rng, ids);
      if (rng() % 50 == 0) f.clock->advance(seconds(1));
      auto problems = f.check();
      ASSERT_EQ(problems, "") << "step " << step;
    }
    auto l = loc("a", 5000, 5100);
    f.add(l);
    EXPECT_NE(f.manager->getBlob(l), nullptr);
    f.manager->unregisterBlob(l);
    EXPECT_EQ(f.manager->getBlob(l), nullptr);
  }
}

// The same from several threads, with a checker looking at the pools while they work.
TEST(BlobManagerTest, ConcurrentRandomSequencesKeepTheAccounting) {
  Fixture f(4000, true, 500, seconds(30));
  std::atomic<bool> done{false};
  std::atomic<int> violations{0};
  std::string firstProblem;
  std::thread checker([&] {
    while (!done) {
      auto problems = f.check();
      if (!problems.empty() && violations++ == 0) firstProblem = problems;
      f.clock->advance(seconds(1));  // lets the idle cleaner run now and then
    }
  });
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(100 + t);
      // Two streams of their own and one shared by every thread.
      std::vector<std::string> ids = {"own" + std::to_string(t), "mine" + std::to_string(t), "shared"};
      for (int step = 0; step < 4000; ++step) randomStep(*f.manager, rng, ids);
    });
  }
  for (auto& th : threads) th.join();
  done = true;
  checker.join();
  EXPECT_EQ(violations.load(), 0) << firstProblem;
  EXPECT_EQ(f.check(), "");
  // Every blob can still be removed; nothing is left behind in the accounting.
  f.manager->ensureSpaceFor(text("shared"), 1 << 30);
  for (uint32_t t = 0; t < 6; ++t) {
    f.manager->ensureSpaceFor(text(("own" + std::to_string(t)).c_str()), 1 << 30);
    f.manager->ensureSpaceFor(text(("mine" + std::to_string(t)).c_str()), 1 << 30);
  }
  EXPECT_EQ(f.manager->getTotalManagedSize(), 0);
  EXPECT_EQ(f.check(), "");
}

}  // namespace
