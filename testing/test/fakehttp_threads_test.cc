// The thread counts that tests read from /proc hold while other threads of the process exit.
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/thread_sleeps.h"

namespace {

// A thread that exits while the directory of threads is read made one pass over it miss the live
// thread after it now and then (about once in a thousand counts here).
TEST(ThreadListing, CountsALiveThreadWhileTheThreadBeforeItExits) {
  int missed = 0;
  int counts = 0;
  for (int round = 0; round < 1500; ++round) {
    std::atomic<bool> named{false};
    std::atomic<bool> stop{false};
    std::thread exiting([round] { usleep(static_cast<useconds_t>(round % 300)); });
    std::thread kept([&] {
      pthread_setname_np(pthread_self(), "listing-kept");
      named = true;
      while (!stop) usleep(200);
    });
    while (!named) usleep(10);
    for (int i = 0; i < 20; ++i, ++counts) {
      if (qvo::testing::threadsNamed("listing-kept") != 1) ++missed;
    }
    stop = true;
    exiting.join();
    kept.join();
  }
  EXPECT_EQ(missed, 0) << "of " << counts << " counts";
}

}  // namespace
