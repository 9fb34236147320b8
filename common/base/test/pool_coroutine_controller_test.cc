/*
 * Checks how QvcomCoroutineController admits, counts and releases coroutine tasks. A task runs
 * inside download or upload until it awaits a ManualEvent, and resuming that event finishes it on
 * the resuming thread. Downloads over the limit are turned away, while uploads at the limit wait
 * for a completion of their own file. Counters show what is in flight, and weak pointers show when
 * holders, files and controllers are let go. Suspended tasks have to be resumed before a test
 * ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/qvcom_coroutine_controller.h"

using qvrt::coro::Lazy;
using FileCtl = QvcomCoroutineController::FileLevelController;

namespace {

// A suspension point that the test resumes by hand.
class ManualEvent {
 public:
  struct Awaiter {
    ManualEvent* ev;
    bool await_ready() const noexcept { return false; }
    // The handle is published last: once it is stored, another thread may resume the task, so
    // nothing of the awaiter is touched afterwards.
    void await_suspend(std::coroutine_handle<> h) noexcept { ev->handle_.store(h.address()); }
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() noexcept { return Awaiter{this}; }

  bool suspended() const { return handle_.load() != nullptr; }
  void resume() {
    // Takes the handle out before resuming, so one suspension cannot be resumed twice. With none
    // stored, the assertion returns from this function before a null handle is used.
    void* h = handle_.exchange(nullptr);
    ASSERT_NE(h, nullptr) << "task is not suspended";
    std::coroutine_handle<>::from_address(h).resume();
  }

 private:
  std::atomic<void*> handle_{nullptr};
};

enum class Ending { kReturn, kThrow };

// The coroutine keeps only the pointer, so the event has to outlive the task.
Lazy<void> suspendedTask(ManualEvent* ev, Ending ending) {
  co_await *ev;
  if (ending == Ending::kThrow) throw std::runtime_error("transfer failed");
}

Lazy<void> throwsAtOnce() {
  throw std::runtime_error("failed before suspending");
  // Not reached, but it makes this function a coroutine. Without it the exception would leave the
  // call itself, before the controller had a task.
  co_return;
}

// Starts `n` downloads that stay suspended until their events are resumed.
std::vector<std::unique_ptr<ManualEvent>> fillDownloads(QvcomCoroutineController& c, int n) {
  // Suspended tasks point to these events, so each has its own allocation and keeps its address
  // when the vector grows.
  std::vector<std::unique_ptr<ManualEvent>> evs;
  for (int i = 0; i < n; ++i) {
    evs.push_back(std::make_unique<ManualEvent>());
    EXPECT_TRUE(c.download(suspendedTask(evs.back().get(), Ending::kReturn), nullptr));
  }
  return evs;
}

}  // namespace

struct DownloadCase {
  int64_t limit;
  int pending;
  bool started;
};

class PoolDownloadAdmissionTest : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(PoolDownloadAdmissionTest, SkipsOnlyWhenMoreThanLimitPlusTenArePending) {
  const DownloadCase c = GetParam();
  auto ctl = std::make_shared<QvcomCoroutineController>();
  ctl->init(c.limit);
  // With limit 0 this can still reach 11 pending, because the eleventh is admitted while 10 are
  // counted.
  auto evs = fillDownloads(*ctl, c.pending);
  ASSERT_EQ(ctl->count(), c.pending);

  ManualEvent ev;
  auto holder = std::make_shared<int>(1);
  std::weak_ptr<int> weakHolder = holder;
  Lazy<void> t = suspendedTask(&ev, Ending::kReturn);
  EXPECT_EQ(ctl->download(std::move(t), std::move(holder)), c.started);
  EXPECT_EQ(ctl->count(), c.pending + (c.started ? 1 : 0));
  // A skipped task is not consumed; a started one is.
  EXPECT_EQ(t.valid(), !c.started);
  EXPECT_EQ(ev.suspended(), c.started);
  // The holder is given up either way: a refused download drops it at once, a started one keeps it
  // for the task.
  EXPECT_EQ(weakHolder.expired(), !c.started);

  // A refused task did not run, so its event holds nothing to resume.
  if (c.started) ev.resume();
  for (auto& e : evs) e->resume();
  EXPECT_EQ(ctl->count(), 0);
  EXPECT_TRUE(weakHolder.expired());
}

// The values sit on both sides of pending > limit + 10: for limit 5, 15 pending still starts and
// 16 is skipped.
INSTANTIATE_TEST_SUITE_P(Limits, PoolDownloadAdmissionTest,
                         ::testing::Values(DownloadCase{0, 0, true}, DownloadCase{0, 10, true},
                                           DownloadCase{0, 11, false}, DownloadCase{5, 15, true},
                                           DownloadCase{5, 16, false}));

TEST(PoolCoroutineControllerTest, DefaultLimitAndInit) {
  QvcomCoroutineController c;
  EXPECT_EQ(c.limit(), 1000);
  EXPECT_EQ(c.count(), 0);
  // A negative limit is stored as given, not raised to 0.
  c.init(-3);
  EXPECT_EQ(c.limit(), -3);
}

TEST(PoolCoroutineControllerTest, DownloadCountFallsWhenTaskThrows) {
  auto ctl = std::make_shared<QvcomCoroutineController>();
  ctl->init(0);
  ManualEvent ev;
  EXPECT_TRUE(ctl->download(suspendedTask(&ev, Ending::kThrow), nullptr));
  EXPECT_EQ(ctl->count(), 1);
  ev.resume();
  EXPECT_EQ(ctl->count(), 0);
  // This task fails while download is still running. The exception stays inside, the result is
  // true and the count is back at 0.
  EXPECT_TRUE(ctl->download(throwsAtOnce(), nullptr));
  EXPECT_EQ(ctl->count(), 0);
}

TEST(PoolCoroutineControllerTest, DownloadHolderLivesUntilTaskFinishes) {
  auto ctl = std::make_shared<QvcomCoroutineController>();
  ManualEvent ev;
  auto holder = std::make_shared<std::vector<char>>(16);
  std::weak_ptr<std::vector<char>> weak = holder;
  ASSERT_TRUE(ctl->download(suspendedTask(&ev, Ending::kReturn), std::move(holder)));
  EXPECT_FALSE(weak.expired());
  // The controller itself may be dropped by its owner while the task runs.
  std::weak_ptr<QvcomCoroutineController> weakCtl = ctl;
  ctl.reset();
  EXPECT_FALSE(weakCtl.expired());
  // The task ends within this call and takes the last references to the holder and the controller
  // with it.
  ev.resume();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(weakCtl.expired());
}

class PoolUploadTest : public ::testing::Test {
 protected:
  void SetUp() override { ctl_->init(2); }

  // Starts an upload of `file` that stays suspended on a new event.
  ManualEvent* startUpload(const std::shared_ptr<FileCtl>& file, Ending ending = Ending::kReturn) {
    events_.push_back(std::make_unique<ManualEvent>());
    ManualEvent* ev = events_.back().get();
    ctl_->upload(suspendedTask(ev, ending), nullptr, file);
    return ev;
  }

  void TearDown() override {
    for (auto& e : events_) {
      // Tasks left suspended would keep their frames and the controller alive. After this the
      // count has to be 0, whatever the test did.
      if (e->suspended()) e->resume();
    }
    EXPECT_EQ(ctl_->count(), 0);
  }

  std::shared_ptr<QvcomCoroutineController> ctl_ = std::make_shared<QvcomCoroutineController>();
  std::vector<std::unique_ptr<ManualEvent>> events_;
};

TEST_F(PoolUploadTest, AtLimitWithNoneOfItsFileInFlightStartsAtOnce) {
  auto fileA = std::make_shared<FileCtl>();
  auto fileB = std::make_shared<FileCtl>();
  startUpload(fileA);
  startUpload(fileA);
  ASSERT_EQ(ctl_->count(), 2);
  // Would block this thread forever if it waited: nothing of file B is in flight.
  ManualEvent* b = startUpload(fileB);
  EXPECT_TRUE(b->suspended());
  // The limit is not a hard cap: the count passes 2 because waiting helps only if a task of the
  // same file can finish.
  EXPECT_EQ(ctl_->count(), 3);
  EXPECT_EQ(fileA->inFlight(), 2);
  EXPECT_EQ(fileB->inFlight(), 1);
  // Without a file there is nothing to wait for either.
  EXPECT_TRUE(startUpload(nullptr)->suspended());
  EXPECT_EQ(ctl_->count(), 4);
}

TEST_F(PoolUploadTest, AtLimitWaitsForACompletionOfTheSameFile) {
  auto file = std::make_shared<FileCtl>();
  ManualEvent* first = startUpload(file);
  startUpload(file);
  ASSERT_EQ(ctl_->count(), 2);

  // The event is added here and not through startUpload in the thread, so only this thread changes
  // the vector.
  events_.push_back(std::make_unique<ManualEvent>());
  ManualEvent* third = events_.back().get();
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    ctl_->upload(suspendedTask(third, Ending::kReturn), nullptr, file);
    returned = true;
  });
  // Give a wrongly non-waiting upload the chance to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  EXPECT_FALSE(third->suspended());
  // The waiting upload is not counted and its task has not begun.
  EXPECT_EQ(ctl_->count(), 2);

  // Finishes the first task on this thread: the count falls from 2 to 1, the writer wakes, and its
  // own task brings it back to 2.
  first->resume();
  writer.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(third->suspended());
  EXPECT_EQ(ctl_->count(), 2);
  EXPECT_EQ(file->inFlight(), 2);
}

TEST_F(PoolUploadTest, CountersFallAndWaiterWakesWhenTaskThrows) {
  auto file = std::make_shared<FileCtl>();
  ManualEvent* failing = startUpload(file, Ending::kThrow);
  startUpload(file);
  events_.push_back(std::make_unique<ManualEvent>());
  ManualEvent* waiting = events_.back().get();
  std::thread writer([&] { ctl_->upload(suspendedTask(waiting, Ending::kReturn), nullptr, file); });
  // No pause is needed: if this ends first, the writer finds room, otherwise it is woken. The
  // counts come out the same.
  failing->resume();
  writer.join();
  EXPECT_EQ(ctl_->count(), 2);
  EXPECT_EQ(file->inFlight(), 2);

  // The count is at the limit, but the new file has nothing in flight, so the task starts, fails
  // and is taken off again.
  ctl_->upload(throwsAtOnce(), nullptr, std::make_shared<FileCtl>());
  EXPECT_EQ(ctl_->count(), 2);
}

TEST_F(PoolUploadTest, HolderAndFileLiveUntilTaskFinishes) {
  auto file = std::make_shared<FileCtl>();
  std::weak_ptr<FileCtl> weakFile = file;
  auto holder = std::make_shared<int>(3);
  std::weak_ptr<int> weakHolder = holder;
  events_.push_back(std::make_unique<ManualEvent>());
  ManualEvent* ev = events_.back().get();
  // Both pointers are moved in, so the task holds the last references.
  ctl_->upload(suspendedTask(ev, Ending::kReturn), std::move(holder), std::move(file));
  EXPECT_FALSE(weakFile.expired());
  EXPECT_FALSE(weakHolder.expired());
  ev->resume();
  EXPECT_TRUE(weakFile.expired());
  EXPECT_TRUE(weakHolder.expired());
}

TEST(PoolCoroutineControllerTest, ConcurrentUploadsAndDownloadsBalanceTheCount) {
  auto up = std::make_shared<QvcomCoroutineController>();
  auto down = std::make_shared<QvcomCoroutineController>();
  up->init(4);
  down->init(4);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  std::atomic<int> downloadsRun{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto file = std::make_shared<FileCtl>();
      for (int i = 0; i < kPerThread; ++i) {
        // The lambda takes parameters and captures nothing, because parameters are copied into the
        // coroutine frame, while captures would stay in the closure object.
        auto body = [](std::atomic<int>* n, bool fail) -> Lazy<void> {
          if (n) n->fetch_add(1);
          if (fail) throw std::runtime_error("x");
          co_return;
        };
        up->upload(body(nullptr, i % 3 == 0), nullptr, file);
        // Tasks end within the call, so with 8 threads the count stays below 4 + 10 = 14 and no
        // download is refused.
        down->download(body(&downloadsRun, i % 5 == 0), nullptr);
      }
      EXPECT_EQ(file->inFlight(), 0) << t;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(up->count(), 0);
  EXPECT_EQ(down->count(), 0);
  EXPECT_EQ(downloadsRun.load(), kThreads * kPerThread);  // tasks finish at once: none skipped
}
