#include "common/qvcom_timed_shared_lock.h"

// Boost's monotonic clock inline: the build links no Boost.Chrono library.
#define BOOST_CHRONO_HEADER_ONLY
#include <boost/chrono.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

struct QvcomTimedSharedLock::Mutex {
  boost::shared_mutex m;
};

namespace {

int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// MMDD HH:MM:SS.ffffff in local time.
std::string formatLocal(int64_t us) {
  int64_t sec = us / 1000000;
  int64_t frac = us % 1000000;
  if (frac < 0) {
    frac += 1000000;
    --sec;
  }
  const std::time_t t = static_cast<std::time_t>(sec);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%02d%02d %02d:%02d:%02d.%06lld", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec, static_cast<long long>(frac));
  return buf;
}

int32_t tid() { return static_cast<int32_t>(QvcomUtil::getTid()); }

}  // namespace

QvcomTimedSharedLock::QvcomTimedSharedLock(int32_t tryTimeoutMs, int32_t maxRetries)
    : _tryTimeoutMs(tryTimeoutMs), _maxRetries(maxRetries < 0 ? 0 : maxRetries), _mutex(std::make_unique<Mutex>()) {}

QvcomTimedSharedLock::~QvcomTimedSharedLock() = default;

void QvcomTimedSharedLock::record(int32_t id, OP_TYPE type, int64_t timeUs) {
  const uint16_t slot = _historyIndex.fetch_add(1);
  OpLog& e = _history[slot % kHistorySize];
  e.tid.store(id, std::memory_order_relaxed);
  e.type.store(type, std::memory_order_relaxed);
  e.timeUs.store(timeUs, std::memory_order_relaxed);
}

template <typename TryUntil>
bool QvcomTimedSharedLock::attempt(bool isWrite, TryUntil tryUntil) {
  for (int32_t n = 0;; ++n) {
    if (tryUntil(boost::chrono::steady_clock::now() + boost::chrono::milliseconds(_tryTimeoutMs))) return true;
    printLog(isWrite);
    if (n >= _maxRetries) {
      LOG(ERROR) << "reach max try lock times, probably dead lock!";
      return false;
    }
  }
}

bool QvcomTimedSharedLock::getWriteLock() {
  // An uncontended lock is taken without reading the clock.
  if (!_mutex->m.try_lock() &&
      !attempt(true, [this](const auto& deadline) { return _mutex->m.try_lock_until(deadline); })) {
    return false;
  }
  const int32_t id = tid();
  const int64_t now = nowUs();
  _lastLockTimeUs.store(now, std::memory_order_relaxed);
  _ownerTid.store(id);
  record(id, WRITE_LOCK, now);
  return true;
}

void QvcomTimedSharedLock::releaseWriteLock() {
  _ownerTid.store(-1);
  _mutex->m.unlock();
  record(tid(), WRITE_UNLOCK, nowUs());
}

bool QvcomTimedSharedLock::getReadLock() {
  if (!_mutex->m.try_lock_shared() &&
      !attempt(false, [this](const auto& deadline) { return _mutex->m.try_lock_shared_until(deadline); })) {
    return false;
  }
  record(tid(), READ_LOCK, nowUs());
  return true;
}

void QvcomTimedSharedLock::releaseReadLock() {
  _mutex->m.unlock_shared();
  record(tid(), READ_UNLOCK, nowUs());
}

std::string QvcomTimedSharedLock::historyLine(bool isWrite) const {
  std::ostringstream os;
  os << "thread has wait " << _tryTimeoutMs << "ms for " << (isWrite ? "write" : "read") << " lock (owned by "
     << _ownerTid.load() << " at " << formatLocal(_lastLockTimeUs.load(std::memory_order_relaxed))
     << "), current historyIndex " << _historyIndex.load() << ", history:";
  for (int i = 0; i < kHistorySize; ++i) {
    const OpLog& e = _history[i];
    os << "(idx" << i << "pid" << e.tid.load(std::memory_order_relaxed) << "tp"
       << e.type.load(std::memory_order_relaxed) << "ts" << e.timeUs.load(std::memory_order_relaxed) / 1000 << ")";
  }
  return os.str();
}

void QvcomTimedSharedLock::printLog(bool isWrite) { LOG(WARNING) << historyLine(isWrite); }
