/*
 * Tests the countdown event that fibers and plain threads wait on: a wait returns 0 once the count
 * has run out and ETIMEDOUT if the time ends first. A table covers the count arithmetic from one
 * thread, and the other tests add fibers that block on the event. Those fibers use locals by
 * reference, so each test waits for them before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>

#include "runtime/fiber.h"

namespace fib = qvrt::fiber;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = std::chrono::seconds(60);

TEST(CountdownEvent, CountAfterOperationsDecidesTheTimedWait) {
  struct Case {
    const char* name;
    int initial;
    std::function<void(fib::CountdownEvent&)> ops;
    int expected;
  };
  const Case cases[] = {
      {"unsignalled", 1, [](fib::CountdownEvent&) {}, ETIMEDOUT},
      {"signalled once", 1, [](fib::CountdownEvent& e) { e.signal(); }, 0},
      {"signalled twice", 1, [](fib::CountdownEvent& e) { e.signal(); e.signal(); }, 0},
      {"count two, one signal", 2, [](fib::CountdownEvent& e) { e.signal(); }, ETIMEDOUT},
      {"count two, signal of two", 2, [](fib::CountdownEvent& e) { e.signal(2); }, 0},
      {"zero count", 0, [](fib::CountdownEvent&) {}, 0},
      {"added count", 1, [](fib::CountdownEvent& e) { e.addCount(); e.signal(); }, ETIMEDOUT},
      {"reset after release", 1, [](fib::CountdownEvent& e) { e.signal(); e.reset(1); }, ETIMEDOUT},
      {"reset to zero", 3, [](fib::CountdownEvent& e) { e.reset(0); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fib::CountdownEvent ev(c.initial);
    c.ops(ev);
    // The same answer is expected three times: with no wait, with a deadline already past and with
    // a short real wait. A released event thus stays released, and a past deadline does not turn 0
    // into a timeout.
    EXPECT_EQ(c.expected, ev.waitFor(0ms));
    EXPECT_EQ(c.expected, ev.timedWait(std::chrono::steady_clock::now() - 1s));
    EXPECT_EQ(c.expected, ev.waitFor(5ms));
  }
}

TEST(CountdownEvent, WaitersAreReleasedOnlyBySignalAndAllAtOnce) {
  constexpr int kWaiters = 16;
  auto ev = std::make_shared<fib::CountdownEvent>(1);
  std::atomic<bool> signalled{false};
  std::atomic<int> wokeEarly{0};
  fib::CountdownEvent waiting(kWaiters), released(kWaiters);
  for (int i = 0; i < kWaiters; ++i) {
    ASSERT_EQ(0, fib::start(nullptr, [&, ev, i] {
      waiting.signal();
      // Even fibers wait without a limit and odd ones with a deadline, so one signal must release
      // both kinds.
      int rc = (i % 2 == 0) ? ev->wait() : ev->timedWait(std::chrono::steady_clock::now() + kBound);
      EXPECT_EQ(0, rc);
      if (!signalled.load()) wokeEarly.fetch_add(1);
      released.signal();
    }));
  }
  ASSERT_EQ(0, waiting.waitFor(kBound));
  EXPECT_EQ(ETIMEDOUT, released.waitFor(20ms));
  // Set before the signal, so a fiber that reads false here can only have woken too early.
  signalled = true;
  ev->signal();
  ASSERT_EQ(0, released.waitFor(kBound));
  EXPECT_EQ(0, wokeEarly.load());
}

TEST(CountdownEvent, TimedWaitTimesOutWhileAnotherFiberHoldsTheCount) {
  fib::CountdownEvent ev(1), finish(1);
  fib::fiber_t id = 0;
  ASSERT_EQ(0, fib::start(&id, [&] { finish.wait(); }));
  EXPECT_EQ(ETIMEDOUT, ev.waitFor(10ms));
  finish.signal();
  ASSERT_EQ(0, fib::join(id));
}

}  // namespace
