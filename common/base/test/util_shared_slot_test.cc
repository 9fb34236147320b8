// The shared slot: loads beside stores see whole values, exchange hands back the old one, and a
// value's destructor may use the slot that dropped it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/qvcom_shared_slot.h"

namespace util_shared_slot_test {

struct Pair {
  explicit Pair(int v) : a(v), b(v) {}
  int a;
  int b;
};

TEST(SharedSlot, LoadsBesideStoresSeeWholeValues) {
  QvcomSharedSlot<Pair> slot(std::make_shared<Pair>(0));
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2 == 0) {
          slot.store(std::make_shared<Pair>(t * 10000 + i));
        } else if (auto p = slot.load(); !p || p->a != p->b) {
          torn = true;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(torn.load());
  const auto last = slot.load();
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->a == 1999 || last->a == 21999) << last->a;
}

TEST(SharedSlot, ExchangeHandsBackTheOldValue) {
  QvcomSharedSlot<int> slot;
  EXPECT_EQ(slot.load(), nullptr);
  EXPECT_EQ(slot.exchange(std::make_shared<int>(1)), nullptr);
  auto old = slot.exchange(std::make_shared<int>(2));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(*old, 1);
  EXPECT_EQ(*slot.load(), 2);
  slot.store(nullptr);
  EXPECT_EQ(slot.load(), nullptr);
}

// The old value dies outside the lock: a destructor that reads the slot does not deadlock.
QvcomSharedSlot<int>& destructorSlot() {
  static QvcomSharedSlot<int> slot;
  return slot;
}

TEST(SharedSlot, AValueDroppedByAStoreMayReadTheSlot) {
  bool sawNew = false;
  auto* flag = &sawNew;
  destructorSlot().store(std::shared_ptr<int>(new int(1), [flag](int* p) {
    auto now = destructorSlot().load();
    *flag = now && *now == 2;
    delete p;
  }));
  destructorSlot().store(std::make_shared<int>(2));
  EXPECT_TRUE(sawNew);
  destructorSlot().store(nullptr);
}

}  // namespace util_shared_slot_test
