/*
 * Checks the hash map and ordered map templates of the core library, first from one thread and
 * then from several at once. The single-threaded cases pin what inserting, creating and popping
 * return for present and absent keys. The threaded cases share a map and atomic counters by
 * reference, join their threads and only then compare totals, so a lost entry or a second creation
 * shows up as a wrong number.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/qvcom_safe_map.h"
#include "core/qvo_str_util.h"

namespace {

TEST(SafeHashMapTest, InsertReplacesInsertIfNotExistKeeps) {
  QvcomSafeHashMap<std::string, int> m;
  EXPECT_TRUE(m.insertIfNotExist("a", 1));
  EXPECT_FALSE(m.insertIfNotExist("a", 2));
  EXPECT_EQ(*m.get("a"), 1);
  m.insert("a", 3);
  EXPECT_EQ(*m.get2("a"), 3);
  EXPECT_FALSE(m.get("b").has_value());
  EXPECT_FALSE(m.get2("b").has_value());
  EXPECT_TRUE(m.contains("a"));
  EXPECT_EQ(m.size(), 1u);
  m.remove("a");
  m.remove("a");
  EXPECT_TRUE(m.empty());
}

TEST(SafeHashMapTest, GetOrCreate) {
  QvcomSafeHashMap<std::string, int> m;
  EXPECT_EQ(m.getOrCreate("a", 5), 5);
  EXPECT_EQ(m.getOrCreate("a", 6), 5);
  int calls = 0;
  // The callable must not run for a key that is present. Since calls stays 0 here, the later
  // creation of "b" yields 1 + 40 = 41.
  EXPECT_EQ(m.getOrCreate("a", [&] { return ++calls; }), 5);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(m.getOrCreate("b", [&] { return ++calls + 40; }), 41);
  EXPECT_EQ(*m.get("b"), 41);

  QvcomSafeHashMap<int, bool> flags;  // a lambda must not be taken as a bool default
  // A captureless lambda converts to a function pointer and then to the bool true, so picking the
  // value overload would store true and fail both checks.
  EXPECT_FALSE(flags.getOrCreate(1, [] { return false; }));
  EXPECT_FALSE(*flags.get(1));
}

TEST(SafeHashMapTest, CloneIsASnapshot) {
  QvcomSafeHashMap<int, int> m;
  for (int i = 0; i < 10; ++i) m.insert(i, i * i);
  auto snap = m.cloneMap();
  m.clear();
  EXPECT_TRUE(m.empty());
  ASSERT_EQ(snap.size(), 10u);
  EXPECT_EQ(snap[3], 9);
  m.insert(1, 1);
  int n = 0;
  for (auto it = m.begin(); it != m.end(); ++it) ++n;
  EXPECT_EQ(n, 1);
}

TEST(SafeHashMapTest, SharedStringKeysCompareByText) {
  QvcomSafeHashMap<std::shared_ptr<std::string>, bool, QvoStringPtrKeyHash, QvoStringPtrKeyEqual> m;
  // Each make_shared gives a new pointer, so the default pointer hash would see different keys.
  // The custom hash and equality look at the text, and the size stays 1.
  m.insert(std::make_shared<std::string>("/tmp/x"), true);
  EXPECT_FALSE(m.insertIfNotExist(std::make_shared<std::string>("/tmp/x"), true));
  EXPECT_TRUE(m.contains(std::make_shared<std::string>("/tmp/x")));
  EXPECT_EQ(m.size(), 1u);
}

TEST(SafeHashMapTest, ConcurrentGetOrCreateCreatesOncePerKey) {
  QvcomSafeHashMap<int, std::shared_ptr<int>> m;
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  // Sized up front so that the outer vector never reallocates; each thread appends only to its own
  // inner vector and needs no lock.
  std::vector<std::vector<std::shared_ptr<int>>> seen(16);
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 100; ++k) {
        seen[t].push_back(m.getOrCreate(k, [&] {
          ++created;
          return std::make_shared<int>(k);
        }));
      }
    });
  }
  for (auto& th : threads) th.join();
  // 16 threads make 1600 calls for the same 100 keys, so a lookup and a creation that were not one
  // atomic step could count more than 100.
  EXPECT_EQ(created.load(), 100);
  for (int t = 1; t < 16; ++t) {
    // Comparing shared_ptr compares addresses: the threads must receive the same object, not equal
    // copies.
    for (int k = 0; k < 100; ++k) ASSERT_EQ(seen[t][k], seen[0][k]);
  }
}

TEST(SafeOrderedMapTest, PopFirstInAscendingOrder) {
  QvcomSafeOrderedMap<int64_t, std::string> m;
  int64_t key = -7;
  std::string value = "keep";
  EXPECT_TRUE(m.empty());
  // A pop from an empty map must leave both output arguments untouched, hence the marker values
  // set above.
  EXPECT_FALSE(m.popFirst(key, value));
  EXPECT_EQ(key, -7);
  EXPECT_EQ(value, "keep");
  for (int64_t k : {5, 1, 9, 3}) m.insert(k, std::to_string(k));
  m.insert(9, "nine");
  EXPECT_EQ(*m.get(9), "nine");
  EXPECT_FALSE(m.get(2).has_value());
  std::vector<int64_t> order;
  while (m.popFirst(key, value)) order.push_back(key);
  EXPECT_EQ(order, (std::vector<int64_t>{1, 3, 5, 9}));
  EXPECT_EQ(value, "nine");
  EXPECT_TRUE(m.empty());
}

TEST(SafeOrderedMapTest, ConcurrentProducersAndConsumersLoseNothing) {
  QvcomSafeOrderedMap<int, int> m;
  std::atomic<int> popped{0};
  std::atomic<int64_t> sum{0};
  std::atomic<bool> producing{true};
  std::vector<std::thread> producers, consumers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) m.insert(t * 5000 + i, 1);
    });
  }
  for (int t = 0; t < 4; ++t) {
    consumers.emplace_back([&] {
      int k, v;
      // The flag is read before the map. Once it is false all producers have been joined, so an
      // empty map is final; testing emptiness first could miss an insert made in between.
      while (producing || !m.empty()) {
        if (m.popFirst(k, v)) {
          ++popped;
          sum += k;
        }
      }
    });
  }
  for (auto& th : producers) th.join();
  producing = false;
  for (auto& th : consumers) th.join();
  EXPECT_EQ(popped.load(), 20000);
  // The keys t * 5000 + i cover 0 to 19999 once each and sum to 199990000, so a key popped twice
  // in place of another is noticed even if the count is right.
  EXPECT_EQ(sum.load(), int64_t{20000} * 19999 / 2);
}

}  // namespace
