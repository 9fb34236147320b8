// The thread counts that tests read from /proc hold while other threads of the process exit.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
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

// A thread that has exited stays listed, with its name, until the kernel reaps it: after a join, now
// and then for tens of milliseconds under load, so the next round's count above saw two. A main
// thread that exits while another runs stays listed as long as the process lives.
TEST(MendThreadListingDeathTest, LeavesOutAThreadThatHasExited) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pthread_setname_np(pthread_self(), "listing-leader");
        std::thread([] {
          pthread_setname_np(pthread_self(), "listing-counter");
          const std::string stat = "/proc/self/task/" + std::to_string(getpid()) + "/stat";
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          for (;;) {
            std::ifstream in(stat);
            std::string line;
            std::getline(in, line);
            const auto close = line.rfind(')');
            if (close != std::string::npos && line.compare(close + 2, 1, "Z") == 0) break;
            if (std::chrono::steady_clock::now() > deadline) _exit(3);
            usleep(1000);
          }
          _exit(qvo::testing::threadsNamed("listing-leader"));
        }).detach();
        // This thread alone ends, unwinding nothing (pthread_exit would unwind through the test).
        syscall(SYS_exit, 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
