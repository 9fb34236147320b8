// The timed shared lock: writer preference, bounded attempts with their log lines, the history
// line and its counter wrap, and guards that never release what they did not take.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/qvcom_timed_shared_lock.h"
#include "core/qvcom_util.h"
#include "testing/log_capture.h"

namespace {

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

std::string epochLocal() {
  const std::time_t t = 0;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%02d%02d %02d:%02d:%02d.000000", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

// Holds one side of the lock on a thread of its own until released.
class Holder {
 public:
  Holder(std::shared_ptr<QvcomTimedSharedLock> lock, bool write) : _lock(std::move(lock)), _write(write) {
    _thread = std::thread([this] {
      const bool got = _write ? _lock->getWriteLock() : _lock->getReadLock();
      _held.store(got);
      std::unique_lock<std::mutex> l(_m);
      _cv.wait(l, [this] { return _release; });
      if (got) _write ? _lock->releaseWriteLock() : _lock->releaseReadLock();
    });
    while (!_held.load()) std::this_thread::yield();
  }
  ~Holder() { release(); }
  void release() {
    {
      std::lock_guard<std::mutex> l(_m);
      _release = true;
    }
    _cv.notify_all();
    if (_thread.joinable()) _thread.join();
  }

 private:
  std::shared_ptr<QvcomTimedSharedLock> _lock;
  bool _write;
  std::thread _thread;
  std::atomic<bool> _held{false};
  std::mutex _m;
  std::condition_variable _cv;
  bool _release = false;
};

TEST(TimedSharedLock, AWaitingWriterKeepsNewReadersOut) {
  auto lock = std::make_shared<QvcomTimedSharedLock>(10000, 0);
  std::mutex m;
  std::vector<std::string> order;
  auto reader = std::make_unique<Holder>(lock, false);
  std::atomic<bool> writerStarted{false};
  std::thread writer([&] {
    writerStarted.store(true);
    ASSERT_TRUE(lock->getWriteLock());
    {
      std::lock_guard<std::mutex> l(m);
      order.push_back("writer");
    }
    lock->releaseWriteLock();
  });
  // Give the writer time to queue behind the first reader.
  while (!writerStarted.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::thread secondReader([&] {
    ASSERT_TRUE(lock->getReadLock());
    {
      std::lock_guard<std::mutex> l(m);
      order.push_back("reader");
    }
    lock->releaseReadLock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> l(m);
    EXPECT_TRUE(order.empty()) << "the second reader got in beside a waiting writer";
  }
  reader->release();
  writer.join();
  secondReader.join();
  // Once the first reader leaves, Boost wakes both waiters; either may go first.
  EXPECT_EQ(order.size(), 2u);

  // Readers do not wait for readers.
  Holder r1(lock, false);
  EXPECT_TRUE(lock->getReadLock());
  lock->releaseReadLock();
}

TEST(TimedSharedLock, ATimedOutWriterLetsWaitingReadersIn) {
  auto lock = std::make_shared<QvcomTimedSharedLock>(400, 0);
  Holder first(lock, false);
  std::atomic<bool> writerGot{true};
  std::atomic<bool> writerStarted{false};
  std::thread writer([&] {
    writerStarted.store(true);
    writerGot.store(lock->getWriteLock());
  });
  while (!writerStarted.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::atomic<bool> readerGot{false};
  std::thread reader([&] {
    if (lock->getReadLock()) {
      readerGot.store(true);
      lock->releaseReadLock();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(readerGot.load()) << "a reader got in beside a waiting writer";
  // The writer gives up while the first reader still holds; the waiting reader gets in then, well
  // before its own attempt ends.
  writer.join();
  EXPECT_FALSE(writerGot.load());
  reader.join();
  EXPECT_TRUE(readerGot.load());
  // New readers come in at once again.
  EXPECT_TRUE(lock->getReadLock());
  lock->releaseReadLock();
}

// The read side may be released by another thread than the one that took it.
TEST(TimedSharedLock, AReadSideReleasedOnAnotherThread) {
  auto lock = std::make_shared<QvcomTimedSharedLock>(50, 0);
  std::thread([&] { ASSERT_TRUE(lock->getReadLock()); }).join();
  EXPECT_FALSE(lock->getWriteLock()) << "a writer got in beside a reader";
  std::thread([&] { lock->releaseReadLock(); }).join();
  ASSERT_TRUE(lock->getWriteLock());
  lock->releaseWriteLock();
}

// Readers and writers at once: a writer is alone, readers see only what a writer finished.
// Eight threads take `lock` 2000 times each, two of them for writing every tenth time and for
// reading otherwise, the rest for reading; a taking that succeeds runs `inWrite` or `inRead`. The
// count of takings refused.
int mixReadersAndWriters(const std::shared_ptr<QvcomTimedSharedLock>& lock, const std::function<void()>& inWrite,
                         const std::function<void()>& inRead) {
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t < 2 && i % 10 == 0) {
          QvcomTimedWriteTryLockGuard g(lock);
          g.lockAcquired() ? inWrite() : void(refused.fetch_add(1));
        } else {
          TimedReadTryLockGuard g(lock);
          g.lockAcquired() ? inRead() : void(refused.fetch_add(1));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  return refused.load();
}

TEST(TimedSharedLock, ReadersAndWritersExcludeEachOther) {
  auto lock = std::make_shared<QvcomTimedSharedLock>(10000, 1);
  int64_t first = 0;  // plain fields: a missed exclusion is a data race the thread sanitizer reports
  int64_t second = 0;
  std::atomic<int> readersIn{0};
  std::atomic<int> writersIn{0};
  std::atomic<int> faults{0};
  const int refused = mixReadersAndWriters(
      lock,
      [&] {
        if (writersIn.fetch_add(1) != 0 || readersIn.load() != 0) faults.fetch_add(1);
        ++first;
        std::this_thread::yield();
        ++second;
        writersIn.fetch_sub(1);
      },
      [&] {
        readersIn.fetch_add(1);
        if (writersIn.load() != 0 || first != second) faults.fetch_add(1);
        std::this_thread::yield();
        readersIn.fetch_sub(1);
      });
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(first, 400);
}

// A writer's one attempt of 10 s ends with the lock while readers come and go: readers that find
// it about count themselves for a moment before they leave, and none of them may make it give up.
TEST(TimedSharedLock, AWriterIsNotRefusedBeforeItsDeadline) {
  const auto pass = [] { std::this_thread::yield(); };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(mixReadersAndWriters(std::make_shared<QvcomTimedSharedLock>(10000, 0), pass, pass), 0);
  }
}

TEST(TimedSharedLock, BoundedAttemptsAndTheirLogLines) {
  struct Case {
    int32_t retries;
    bool write;
    std::size_t warnings;
  };
  const std::vector<Case> cases = {{1, true, 2}, {1, false, 2}, {0, true, 1}, {0, false, 1}, {-1, true, 1}, {3, true, 4}};
  for (const auto& c : cases) {
    auto lock = std::make_shared<QvcomTimedSharedLock>(30, c.retries);
    Holder writer(lock, true);
    qvo::testing::LogCapture log;
    const bool got = c.write ? lock->getWriteLock() : lock->getReadLock();
    EXPECT_FALSE(got) << c.retries;
    const std::string wait = std::string("thread has wait 30ms for ") + (c.write ? "write" : "read") + " lock (owned by ";
    EXPECT_EQ(countOf(log.text(), wait), c.warnings) << c.retries << " " << c.write;
    EXPECT_EQ(countOf(log.text(), "reach max try lock times, probably dead lock!"), 1u) << c.retries;
    // A failed attempt records nothing: only the holder's lock is in the history.
    EXPECT_EQ(lock->getHistoryIndex(), 1);
  }
}

TEST(TimedSharedLock, HistoryLine) {
  QvcomTimedSharedLock lock(10, 1);
  std::string expected = "thread has wait 10ms for read lock (owned by 0 at " + epochLocal() +
                         "), current historyIndex 0, history:";
  for (int i = 0; i < 20; ++i) expected += "(idx" + std::to_string(i) + "pid0tp0ts0)";
  EXPECT_EQ(lock.historyLine(false), expected);

  ASSERT_TRUE(lock.getWriteLock());
  EXPECT_EQ(lock.getOwnerTid(), static_cast<int32_t>(QvcomUtil::getTid()));
  lock.releaseWriteLock();
  ASSERT_TRUE(lock.getReadLock());
  lock.releaseReadLock();
  const std::string line = lock.historyLine(true);
  const std::string tid = std::to_string(static_cast<int32_t>(QvcomUtil::getTid()));
  EXPECT_EQ(line.rfind("thread has wait 10ms for write lock (owned by -1 at ", 0), 0u) << line;
  EXPECT_EQ(line.find(epochLocal()), std::string::npos) << "the last write time is printed";
  EXPECT_NE(line.find("), current historyIndex 4, history:(idx0pid" + tid + "tp1ts"), std::string::npos) << line;
  for (const auto& slot : {"(idx1pid" + tid + "tp2ts", "(idx2pid" + tid + "tp3ts", "(idx3pid" + tid + "tp4ts",
                           std::string("(idx4pid0tp0ts0)")}) {
    EXPECT_NE(line.find(slot), std::string::npos) << slot;
  }
}

TEST(TimedSharedLock, HistoryIndexWrapsAt65535) {
  QvcomTimedSharedLock lock(10, 0);
  // After 65535 records the next one goes to slot 65535 mod 20 = 15 and wraps the counter to 0;
  // the one after goes to slot 0.
  for (int i = 0; i < 65535; ++i) {
    if (i % 2 == 0) {
      ASSERT_TRUE(lock.getReadLock());
    } else {
      lock.releaseReadLock();
    }
  }
  lock.releaseReadLock();  // the 65536th record
  EXPECT_EQ(lock.getHistoryIndex(), 0);
  ASSERT_TRUE(lock.getWriteLock());
  EXPECT_EQ(lock.getHistoryIndex(), 1);
  const std::string line = lock.historyLine(true);
  EXPECT_NE(line.find("current historyIndex 1,"), std::string::npos) << line;
  const auto slot15 = line.find("(idx15pid");
  ASSERT_NE(slot15, std::string::npos);
  EXPECT_LT(line.find("tp4ts", slot15), line.find("(idx16pid")) << line;
  const auto slot0 = line.find("(idx0pid");
  ASSERT_NE(slot0, std::string::npos);
  EXPECT_NE(line.find("tp1ts", slot0), std::string::npos);
  EXPECT_LT(line.find("tp1ts", slot0), line.find("(idx1pid")) << line;
  lock.releaseWriteLock();
}

// Spins until the wall clock has moved on by a microsecond, so that records made one after the
// other never share a time stamp.
void lockTestNextMicrosecond() {
  const auto us = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  };
  for (const auto start = us(); us() == start;) {
  }
}

// The history stays the ring of the most recent operations, in record order, however many threads
// made them; the counter counts every record.
TEST(TimedSharedLock, HistoryOfManyThreads) {
  QvcomTimedSharedLock lock(10, 0);
  // More threads than any per-thread bookkeeping might keep apart, all alive at once (distinct
  // thread ids), taking turns: each turn records a lock and its release.
  constexpr int kThreads = 40;
  constexpr int kRounds = 2;
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;
  std::vector<std::pair<int32_t, int32_t>> made;  // tid and type, in record order
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto id = static_cast<int32_t>(QvcomUtil::getTid());
      for (int round = 0; round < kRounds; ++round) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return turn == round * kThreads + t; });
        const bool write = (t + round) % 3 == 0;
        lockTestNextMicrosecond();
        const bool got = write ? lock.getWriteLock() : lock.getReadLock();
        EXPECT_TRUE(got);
        lockTestNextMicrosecond();
        if (got) write ? lock.releaseWriteLock() : lock.releaseReadLock();
        made.emplace_back(id, write ? 1 : 3);
        made.emplace_back(id, write ? 2 : 4);
        ++turn;
        cv.notify_all();
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(made.size(), std::size_t{kThreads * kRounds * 2});
  EXPECT_EQ(lock.getHistoryIndex(), made.size());
  std::string expected;
  for (int slot = 0; slot < 20; ++slot) {
    // The last record whose number falls in this slot.
    std::size_t r = made.size() - 1;
    while (r % 20 != static_cast<std::size_t>(slot)) --r;
    expected += "(idx" + std::to_string(slot) + "pid" + std::to_string(made[r].first) + "tp" +
                std::to_string(made[r].second) + "ts";
  }
  // Compared without the time stamps.
  std::string line = lock.historyLine(false);
  EXPECT_EQ(std::regex_replace(line.substr(line.find("history:") + 8), std::regex("ts[0-9]+\\)"), "ts"), expected);

  // Records made at once by many threads are all counted, and the line can be read meanwhile.
  constexpr int kEach = 3000;
  std::atomic<bool> done{false};
  std::thread printer([&] {
    while (!done.load()) EXPECT_NE(lock.historyLine(true).find("history:(idx0pid"), std::string::npos);
  });
  threads.clear();
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(lock.getReadLock());
        lock.releaseReadLock();
      }
    });
  }
  for (auto& t : threads) t.join();
  done.store(true);
  printer.join();
  EXPECT_EQ(lock.getHistoryIndex(), (made.size() + 8 * kEach * 2) % 65536);
  line = lock.historyLine(false);
  for (int slot = 0; slot < 20; ++slot) {
    const std::string head = "(idx" + std::to_string(slot) + "pid";
    const auto at = line.find(head);
    ASSERT_NE(at, std::string::npos) << slot;
    const auto tp = line.find("tp", at);
    EXPECT_TRUE(line.compare(tp, 3, "tp3") == 0 || line.compare(tp, 3, "tp4") == 0) << line;
  }
}

TEST(TimedSharedLock, FailedGuardsLeaveTheLockAlone) {
  auto lock = std::make_shared<QvcomTimedSharedLock>(20, 0);
  {
    Holder writer(lock, true);
    {
      QvcomTimedWriteTryLockGuard w(lock);
      EXPECT_FALSE(w.lockAcquired());
      TimedReadTryLockGuard r(lock);
      EXPECT_FALSE(r.lockAcquired());
    }
    // The holder still holds it: a failed guard released nothing.
    QvcomTimedWriteTryLockGuard again(lock);
    EXPECT_FALSE(again.lockAcquired());
  }
  // Several threads through the guards afterwards: the lock works as before.
  std::vector<std::thread> threads;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t == 0) {
          QvcomTimedWriteTryLockGuard g(lock);
          if (!g.lockAcquired()) continue;
          if (inside.fetch_add(100) != 0) overlap.store(true);
          inside.fetch_sub(100);
        } else {
          TimedReadTryLockGuard g(lock);
          if (!g.lockAcquired()) continue;
          if (inside.fetch_add(1) >= 100) overlap.store(true);
          inside.fetch_sub(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap.load());
  QvcomTimedWriteTryLockGuard last(lock);
  EXPECT_TRUE(last.lockAcquired());
}

}  // namespace
