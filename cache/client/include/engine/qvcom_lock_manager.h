// One exclusive lock per string key, made on first demand and forgotten when its last reference
// goes. A waiter never gives up: after each warning interval (60 s) without the lock it logs the
// thread that holds it and when that thread took it, and goes on waiting.
//
//   auto lock = manager.getLock(key);
//   QvcomGuardLock guard(lock);   // held until the guard ends
//
// The locks are not re-entrant, and must not outlive their manager (their release reaches back
// into it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/qvcom_util.h"

class QvcomLockManager;

class QvcomExclusiveLock {
 public:
  using Clock = std::function<CommonTimer::TimePoint()>;

  // `clock` gives the lock time and measures the waits between warnings; `poll` bounds one
  // sleep on the condition (the warning interval itself unless a test shortens it).
  QvcomExclusiveLock(std::shared_ptr<std::string> key, Clock clock, std::chrono::milliseconds warnEvery,
                     std::chrono::milliseconds poll);
  virtual ~QvcomExclusiveLock() = default;
  QvcomExclusiveLock(const QvcomExclusiveLock&) = delete;
  QvcomExclusiveLock& operator=(const QvcomExclusiveLock&) = delete;

  void lock();
  // Frees the lock and wakes one waiter, whichever thread calls it.
  void unlock();

  const std::shared_ptr<std::string>& getKey() const { return _key; }
  // Threads inside lock() that do not have the lock yet.
  int32_t waitCount() const;
  bool isLocked() const;

 private:
  std::shared_ptr<std::string> _key;
  Clock _clock;
  std::chrono::milliseconds _warnEvery;
  std::chrono::milliseconds _poll;
  mutable std::mutex _mutex;
  std::condition_variable _cond;
  bool _locked = false;
  int32_t _waitCount = 0;
  uint32_t _holder = 0;
  CommonTimer::TimePoint _lockTime{};
};

// Takes the lock for the guard's life.
class QvcomGuardLock {
 public:
  // An exception from lock() drops the reference and passes on.
  explicit QvcomGuardLock(std::shared_ptr<QvcomExclusiveLock> lock);
  virtual ~QvcomGuardLock();
  QvcomGuardLock(const QvcomGuardLock&) = delete;
  QvcomGuardLock& operator=(const QvcomGuardLock&) = delete;

 private:
  std::shared_ptr<QvcomExclusiveLock> _lock;
};

class QvcomLockManager {
 public:
  struct Options {
    QvcomExclusiveLock::Clock clock;  // null: CommonTimer::now
    std::chrono::milliseconds warnEvery{60000};
    std::chrono::milliseconds poll{60000};
  };

  QvcomLockManager();
  explicit QvcomLockManager(Options options);
  virtual ~QvcomLockManager() = default;
  QvcomLockManager(const QvcomLockManager&) = delete;
  QvcomLockManager& operator=(const QvcomLockManager&) = delete;

  // The live lock of the key, or a new one. Its last reference removes the key's record, unless
  // a newer lock of the key has taken the record over meanwhile.
  std::shared_ptr<QvcomExclusiveLock> getLock(const std::shared_ptr<std::string>& key);
  // Keys with a record (held, waited for, or being released).
  std::size_t size() const;

 private:
  struct Record {
    std::weak_ptr<QvcomExclusiveLock> lock;
    const QvcomExclusiveLock* identity = nullptr;
  };

  // The release action of `lock`, run before it is destroyed.
  void removeLock(const std::string& key, const QvcomExclusiveLock* lock);

  Options _options;
  mutable std::mutex _mutex;
  std::unordered_map<std::string, Record> _records;
};
