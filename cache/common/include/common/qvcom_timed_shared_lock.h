// A reader/writer lock whose sides are taken only with a bounded wait: an acquisition makes at
// most maxRetries + 1 timed attempts and then gives up with false, so that a leaked lock shows in
// the log (a WARNING with the recent lock history per failed attempt, then an ERROR) instead of
// hanging its users. A writer that waits keeps new readers out.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QvcomTimedSharedLock {
 public:
  enum OP_TYPE : int32_t { NONE = 0, WRITE_LOCK = 1, WRITE_UNLOCK = 2, READ_LOCK = 3, READ_UNLOCK = 4 };
  static constexpr int kHistorySize = 20;

  // One recorded lock operation.
  struct OpLog {
    int32_t tid = 0;
    int32_t type = NONE;
    int64_t timeUs = 0;  // wall clock, microseconds since the epoch
  };

  // A negative retry maximum counts as 0: one attempt.
  QvcomTimedSharedLock(int32_t tryTimeoutMs, int32_t maxRetries);
  ~QvcomTimedSharedLock();
  QvcomTimedSharedLock(const QvcomTimedSharedLock&) = delete;
  QvcomTimedSharedLock& operator=(const QvcomTimedSharedLock&) = delete;

  bool getWriteLock();
  void releaseWriteLock();
  bool getReadLock();
  void releaseReadLock();
  // Logs at WARNING the wait, the last writer and the history ring.
  void printLog(bool isWrite);
  // The line printLog logs.
  std::string historyLine(bool isWrite) const;

  int32_t getOwnerTid() const { return _ownerTid.load(); }
  // Count of recorded operations, wrapping at 65536.
  uint16_t getHistoryIndex() const;
  // The ring of the last operations: record number n (counted from 0, wrapping at 65536) sits in
  // slot n mod kHistorySize. Made up from the per-thread records when asked; entries being
  // written meanwhile are left out.
  std::array<OpLog, kHistorySize> history(uint16_t* historyIndex = nullptr) const;

 private:
  // Up to maxRetries + 1 timed attempts, each logged when it fails; the ERROR after the last.
  template <typename TryUntil>
  bool attempt(bool isWrite, TryUntil tryUntil);

  // The mutex, the reader counts and the records (see the .cc file).
  struct Impl;
  int32_t _tryTimeoutMs;
  int32_t _maxRetries;
  std::unique_ptr<Impl> _impl;
  std::atomic<int32_t> _ownerTid{0};
  std::atomic<int64_t> _lastLockTimeUs{0};
};

class QvcomTimedWriteTryLockGuard {
 public:
  explicit QvcomTimedWriteTryLockGuard(std::shared_ptr<QvcomTimedSharedLock> lock)
      : _lock(std::move(lock)), _acquired(_lock && _lock->getWriteLock()) {}
  virtual ~QvcomTimedWriteTryLockGuard() {
    if (_acquired) _lock->releaseWriteLock();
  }
  QvcomTimedWriteTryLockGuard(const QvcomTimedWriteTryLockGuard&) = delete;
  QvcomTimedWriteTryLockGuard& operator=(const QvcomTimedWriteTryLockGuard&) = delete;
  bool lockAcquired() const { return _acquired; }

 private:
  std::shared_ptr<QvcomTimedSharedLock> _lock;
  bool _acquired;
};

class TimedReadTryLockGuard {
 public:
  explicit TimedReadTryLockGuard(std::shared_ptr<QvcomTimedSharedLock> lock)
      : _lock(std::move(lock)), _acquired(_lock && _lock->getReadLock()) {}
  virtual ~TimedReadTryLockGuard() {
    if (_acquired) _lock->releaseReadLock();
  }
  TimedReadTryLockGuard(const TimedReadTryLockGuard&) = delete;
  TimedReadTryLockGuard& operator=(const TimedReadTryLockGuard&) = delete;
  bool lockAcquired() const { return _acquired; }

 private:
  std::shared_ptr<QvcomTimedSharedLock> _lock;
  bool _acquired;
};
