/*
 * Checks the eviction rules of the LRU and FIFO caches. The typed tests run the same body against
 * both types, and kLru picks the expected outcome where a read matters. Fixed scenarios cover
 * renewal, replacement and capacity, a random run compares each cache with a plain vector model,
 * and a threaded run checks the bound and the values. The remaining tests hold shared pointers to
 * see when entries are released and reach the removal hook through a subclass.
 */
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/qvcom_fifo_cache.h"
#include "core/qvcom_lru_cache.h"

namespace {

template <typename Cache>
class BoundedCacheTest : public ::testing::Test {
 protected:
  // Known at compile time per cache type; true means that get is expected to renew an entry.
  static constexpr bool kLru = std::is_same_v<Cache, QvcomLruCache<std::string, int>>;
};

using CacheTypes = ::testing::Types<QvcomLruCache<std::string, int>, QvcomFifoCache<std::string, int>>;
TYPED_TEST_SUITE(BoundedCacheTest, CacheTypes);

TYPED_TEST(BoundedCacheTest, ReadProtectsOnlyInLru) {
  TypeParam cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  int v = 0;
  ASSERT_TRUE(cache.get("a", v));
  EXPECT_EQ(v, 1);
  // The cache is full, so one entry must go. The read made a newest in the LRU cache, which leaves
  // b to be evicted; the FIFO cache ignores the read and drops a, the first one in.
  cache.put("c", 3);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_TRUE(cache.exists("c"));
  if (TestFixture::kLru) {
    EXPECT_TRUE(cache.exists("a"));
    EXPECT_FALSE(cache.exists("b"));
  } else {
    EXPECT_FALSE(cache.exists("a"));
    EXPECT_TRUE(cache.exists("b"));
  }
}

// Writing an existing key must keep the count at 2 and also move that key to the newest place,
// even in the FIFO cache.
TYPED_TEST(BoundedCacheTest, ReplacingEvictsNothingAndRenews) {
  TypeParam cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  cache.put("a", 10);
  EXPECT_EQ(cache.count(), 2u);
  int v = 0;
  ASSERT_TRUE(cache.get("b", v));  // in the LRU cache this renews b; put c must still evict it
  cache.put("a", 11);              // a is now newest in both caches
  cache.put("c", 3);
  EXPECT_FALSE(cache.exists("b"));
  ASSERT_TRUE(cache.get("a", v));
  EXPECT_EQ(v, 11);
}

TYPED_TEST(BoundedCacheTest, ExistsDoesNotProtect) {
  TypeParam cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  EXPECT_TRUE(cache.exists("a"));
  cache.put("c", 3);
  EXPECT_FALSE(cache.exists("a"));
  int v = 7;
  EXPECT_FALSE(cache.get("a", v));
  EXPECT_EQ(v, 7);  // untouched on a miss
}

// A capacity of 0 is expected to behave like 1: the newest entry stays and the one before it goes.
TYPED_TEST(BoundedCacheTest, ZeroCapacityHoldsOne) {
  TypeParam cache(0);
  cache.put("a", 1);
  cache.put("b", 2);
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_TRUE(cache.exists("b"));
}

// Random operations against a plain model of the eviction order.
TYPED_TEST(BoundedCacheTest, MatchesOrderModel) {
  constexpr size_t kCap = 5;
  TypeParam cache(kCap);
  std::vector<std::pair<std::string, int>> model;  // front = newest
  auto find = [&](const std::string& k) {
    for (size_t i = 0; i < model.size(); ++i)
      if (model[i].first == k) return static_cast<int>(i);
    return -1;
  };
  // The fixed seed repeats the same sequence on each run, so the step printed by a failed
  // assertion can be reached again. Nine keys for five places give both hits and evictions.
  std::mt19937 rng(9);
  for (int step = 0; step < 20000; ++step) {
    std::string key(1, static_cast<char>('a' + rng() % 9));
    int op = rng() % 3;
    // Looked up before the operation, because i describes what the cache should hold at that
    // moment.
    int i = find(key);
    if (op == 0) {
      int value = static_cast<int>(rng());
      cache.put(key, value);
      // A key already present leaves its old place and evicts nothing; only a new key in a full
      // model pushes out the back, the oldest entry.
      if (i >= 0) model.erase(model.begin() + i);
      else if (model.size() == kCap) model.pop_back();
      model.insert(model.begin(), {key, value});
    } else if (op == 1) {
      int v = -1;
      ASSERT_EQ(cache.get(key, v), i >= 0) << step;
      if (i >= 0) {
        ASSERT_EQ(v, model[i].second);
        if (TestFixture::kLru) {
          auto e = model[i];
          model.erase(model.begin() + i);
          model.insert(model.begin(), e);
        }
      }
    } else {
      ASSERT_EQ(cache.exists(key), i >= 0) << step;
    }
    ASSERT_EQ(cache.count(), model.size());
  }
}

TEST(BoundedCacheSharedValueTest, ClearReleasesButHeldValuesLive) {
  QvcomLruCache<int, std::shared_ptr<std::string>> lru(4);
  QvcomFifoCache<int, std::shared_ptr<std::string>> fifo(4);
  auto value = std::make_shared<std::string>("x");
  std::weak_ptr<std::string> watch = value;
  lru.put(1, value);
  fifo.put(1, value);
  std::shared_ptr<std::string> held;
  ASSERT_TRUE(lru.get(1, held));
  // Drops the test's own reference, so that after both clears only held keeps the string alive and
  // watch can show whether a cache still owns it.
  value.reset();
  lru.clear();
  fifo.clear();
  std::shared_ptr<std::string> out;
  EXPECT_FALSE(lru.get(1, out));
  EXPECT_FALSE(fifo.get(1, out));
  EXPECT_EQ(lru.count(), 0u);
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(*held, "x");
  held.reset();
  EXPECT_TRUE(watch.expired());  // the caches hold no reference after clear
}

TEST(BoundedCacheSharedValueTest, EvictionReleasesTheValue) {
  QvcomLruCache<int, std::shared_ptr<int>> cache(1);
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> watch = first;
  cache.put(1, first);
  // Leaves the cache as sole owner; otherwise watch could not expire on eviction.
  first.reset();
  cache.put(2, std::make_shared<int>(2));
  EXPECT_TRUE(watch.expired());
}

template <typename Base>
class Removable : public Base {
 public:
  using Base::Base;
  // Holds the cache's _mutex around internalRemove. The this-> is required because Base is a
  // template parameter, so inherited names are not found without it.
  void remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(this->_mutex);
    this->internalRemove(key);
  }
};

TEST(BoundedCacheRemoveTest, RemoveTakesOnlyThatEntry) {
  Removable<QvcomLruCache<std::string, int>> cache(3);
  cache.put("a", 1);
  cache.put("b", 2);
  cache.put("c", 3);
  cache.remove("b");
  // Removing an absent key must change nothing, as the count of 2 below confirms.
  cache.remove("zz");
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_FALSE(cache.exists("b"));
  cache.put("d", 4);  // room left by b: nothing evicted
  EXPECT_TRUE(cache.exists("a"));
  cache.put("e", 5);  // now a, the oldest, goes
  EXPECT_FALSE(cache.exists("a"));
  EXPECT_TRUE(cache.exists("c"));
}

TYPED_TEST(BoundedCacheTest, ConcurrentUseKeepsBoundAndValues) {
  constexpr size_t kCap = 16;
  TypeParam cache(kCap);
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 20000; ++i) {
        int k = static_cast<int>(rng() % 40);
        std::string key = "k" + std::to_string(k);
        if (rng() & 1) {
          // Each key has one possible value, three times its number, so a hit can be checked
          // whichever thread wrote it: k7 must give 21. Forty keys for sixteen places keep
          // evictions going.
          cache.put(key, k * 3);
        } else {
          int v = -1;
          if (cache.get(key, v) && v != k * 3) bad = true;
        }
        if (cache.count() > kCap) bad = true;
      }
    });
  }
  // The threads use cache and bad by reference, so they must finish before the final checks and
  // before those locals are destroyed.
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad);
  EXPECT_LE(cache.count(), kCap);
}

}  // namespace
