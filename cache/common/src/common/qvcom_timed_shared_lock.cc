#include "common/qvcom_timed_shared_lock.h"

// Boost's monotonic clock inline: the build links no Boost.Chrono library.
#define BOOST_CHRONO_HEADER_ONLY
// Waits without interruption points, which only a boost::thread (the library starts none) can be
// interrupted at: the locks are then inline and the library needs no Boost.Thread library.
#define BOOST_THREAD_DONT_PROVIDE_INTERRUPTIONS
#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

// Readers count themselves in `state` while no writer is about: taking or releasing the read side
// is then one atomic operation on it, and readers never touch the shared mutex. A writer announces
// itself in `state` first, which sends new readers to the shared mutex, then takes the shared
// mutex exclusively and waits until the counted readers have left. A reader sent to the shared
// mutex takes its shared side, counts itself and lets the shared side go again: the writer that
// holds or waits for the shared mutex keeps it out, and a writer can only take the shared mutex
// once it has been counted. So readers share the lock, writers exclude everyone, and a waiting
// writer keeps new readers out until it has the lock or has timed out.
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

// Per-thread state lives in stripes, each thread using one of them (assigned round robin when it
// first takes a lock), each stripe on cache lines of its own: the stripe counts the readers that
// came in through it and keeps the thread's records, so that taking and releasing the read side
// writes no cache line that other threads write.
constexpr uint32_t kStripes = 16;
// Records kept per stripe: enough to rebuild every slot of the ring, also across a counter wrap
// (where the slot after 15 is 0, so the last record of slot 19 lies 24 back).
constexpr uint64_t kStripeDepth = 32;

struct Entry {
  std::atomic<uint64_t> stamp{0};  // the record's number in its stripe plus 1; 0 while being written
  std::atomic<int64_t> timeUs{0};
  std::atomic<int32_t> tid{0};
  std::atomic<int32_t> type{0};
};

struct alignas(64) Stripe {
  // Readers that counted themselves here less those that left here; a reader may leave through
  // another stripe than it came in, so only the sum over the stripes means anything.
  std::atomic<int64_t> readers{0};
  std::atomic<uint64_t> records{0};
  std::array<Entry, kStripeDepth> ring;
};

std::atomic<uint32_t> nextStripe{0};

struct ThreadInfo {
  int32_t tid = 0;
  uint32_t stripe = kStripes;  // kStripes until assigned
};

const ThreadInfo& threadInfo() {
  thread_local ThreadInfo info;
  if (info.stripe == kStripes) {
    info.tid = static_cast<int32_t>(QvcomUtil::getTid());
    info.stripe = nextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
  }
  return info;
}

}  // namespace

// Readers count themselves in their stripe and then check that no writer is about: taking or
// releasing the read side is one atomic operation on the thread's own stripe and a read of
// `writers`, and readers never touch the shared mutex. A writer announces itself in `writers`
// first, which sends new readers to the shared mutex, then takes the shared mutex exclusively and
// waits until the counted readers have left. A reader sent to the shared mutex takes its shared
// side, counts itself and lets the shared side go again: a writer holding or waiting for the
// shared mutex keeps it out, and a writer takes the shared mutex only after such a reader has been
// counted. So readers share the lock, a writer excludes everyone, and a waiting writer keeps new
// readers out until it has the lock or has timed out.
struct QvcomTimedSharedLock::Impl {
  using Deadline = boost::chrono::steady_clock::time_point;

  std::array<Stripe, kStripes> stripes;
  alignas(64) std::atomic<int64_t> writers{0};  // writers holding or waiting for the lock
  boost::shared_mutex m;
  boost::mutex drainMutex;  // a writer waits here for the counted readers to leave
  boost::condition_variable drained;

  bool tryReadFast(Stripe& s) {
    s.readers.fetch_add(1);
    if (writers.load() == 0) return true;
    leaveReader(s);
    return false;
  }

  bool tryReadUntil(Stripe& s, const Deadline& deadline) {
    if (tryReadFast(s)) return true;
    if (!m.try_lock_shared_until(deadline)) return false;
    s.readers.fetch_add(1);
    m.unlock_shared();
    return true;
  }

  void leaveReader(Stripe& s) {
    s.readers.fetch_sub(1);
    if (writers.load() != 0) {
      boost::lock_guard<boost::mutex> l(drainMutex);
      drained.notify_all();
    }
  }

  bool noReaders() const {
    int64_t n = 0;
    for (const auto& s : stripes) n += s.readers.load();
    return n == 0;
  }

  // Whether the counted readers left by the deadline. A reader that finds a writer about counts
  // itself for a moment before it leaves again, so the count is taken once per wake-up and that
  // answer kept: a second look, as a predicate wait takes after its last wake-up, may see such a
  // reader and refuse a writer that had the lock.
  bool drainedBy(const Deadline& deadline) {
    boost::unique_lock<boost::mutex> l(drainMutex);
    for (;;) {
      if (noReaders()) return true;
      if (drained.wait_until(l, deadline) == boost::cv_status::timeout) return noReaders();
    }
  }

  // Without a deadline: only if the lock is free now.
  bool tryWriteUntil(const Deadline* deadline) {
    writers.fetch_add(1);
    if (deadline == nullptr ? m.try_lock() : m.try_lock_until(*deadline)) {
      if (noReaders()) return true;
      if (deadline != nullptr && drainedBy(*deadline)) return true;
      m.unlock();
    }
    writers.fetch_sub(1);
    return false;
  }

  void unlockWrite() {
    writers.fetch_sub(1);
    m.unlock();
  }

  void record(const ThreadInfo& thread, OP_TYPE type, int64_t timeUs) {
    Stripe& s = stripes[thread.stripe];
    const uint64_t n = s.records.fetch_add(1, std::memory_order_relaxed);
    Entry& e = s.ring[n % kStripeDepth];
    e.stamp.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    e.tid.store(thread.tid, std::memory_order_relaxed);
    e.type.store(type, std::memory_order_relaxed);
    e.timeUs.store(timeUs, std::memory_order_relaxed);
    e.stamp.store(n + 1, std::memory_order_release);
  }

  uint64_t records() const {
    uint64_t total = 0;
    for (const auto& s : stripes) total += s.records.load(std::memory_order_acquire);
    return total;
  }
};

QvcomTimedSharedLock::QvcomTimedSharedLock(int32_t tryTimeoutMs, int32_t maxRetries)
    : _tryTimeoutMs(tryTimeoutMs), _maxRetries(maxRetries < 0 ? 0 : maxRetries), _impl(std::make_unique<Impl>()) {}

QvcomTimedSharedLock::~QvcomTimedSharedLock() = default;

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
  if (!_impl->tryWriteUntil(nullptr) &&
      !attempt(true, [this](const auto& deadline) { return _impl->tryWriteUntil(&deadline); })) {
    return false;
  }
  const ThreadInfo& thread = threadInfo();
  const int64_t now = nowUs();
  _lastLockTimeUs.store(now, std::memory_order_relaxed);
  _ownerTid.store(thread.tid);
  _impl->record(thread, WRITE_LOCK, now);
  return true;
}

void QvcomTimedSharedLock::releaseWriteLock() {
  _ownerTid.store(-1);
  _impl->unlockWrite();
  _impl->record(threadInfo(), WRITE_UNLOCK, nowUs());
}

bool QvcomTimedSharedLock::getReadLock() {
  const ThreadInfo& thread = threadInfo();
  Stripe& s = _impl->stripes[thread.stripe];
  if (!_impl->tryReadFast(s) &&
      !attempt(false, [this, &s](const auto& deadline) { return _impl->tryReadUntil(s, deadline); })) {
    return false;
  }
  _impl->record(thread, READ_LOCK, nowUs());
  return true;
}

void QvcomTimedSharedLock::releaseReadLock() {
  const ThreadInfo& thread = threadInfo();
  _impl->leaveReader(_impl->stripes[thread.stripe]);
  _impl->record(thread, READ_UNLOCK, nowUs());
}

uint16_t QvcomTimedSharedLock::getHistoryIndex() const { return static_cast<uint16_t>(_impl->records()); }

std::array<QvcomTimedSharedLock::OpLog, QvcomTimedSharedLock::kHistorySize> QvcomTimedSharedLock::history(
    uint16_t* historyIndex) const {
  // Each stripe's complete records, oldest first.
  std::array<std::vector<OpLog>, kStripes> kept;
  uint64_t total = 0;
  for (uint32_t i = 0; i < kStripes; ++i) {
    const Stripe& s = _impl->stripes[i];
    const uint64_t count = s.records.load(std::memory_order_acquire);
    total += count;
    for (uint64_t n = count > kStripeDepth ? count - kStripeDepth : 0; n < count; ++n) {
      const Entry& e = s.ring[n % kStripeDepth];
      if (e.stamp.load(std::memory_order_acquire) != n + 1) continue;
      const OpLog op{e.tid.load(std::memory_order_relaxed), e.type.load(std::memory_order_relaxed),
                     e.timeUs.load(std::memory_order_relaxed)};
      std::atomic_thread_fence(std::memory_order_acquire);
      if (e.stamp.load(std::memory_order_relaxed) == n + 1) kept[i].push_back(op);
    }
  }
  // The newest records, newest first: the stripes merged by time, each keeping its own order.
  std::vector<OpLog> newest;
  std::array<std::size_t, kStripes> left{};
  for (uint32_t i = 0; i < kStripes; ++i) left[i] = kept[i].size();
  while (newest.size() < kStripeDepth) {
    uint32_t pick = kStripes;
    for (uint32_t i = 0; i < kStripes; ++i) {
      if (left[i] > 0 && (pick == kStripes || kept[i][left[i] - 1].timeUs > kept[pick][left[pick] - 1].timeUs)) {
        pick = i;
      }
    }
    if (pick == kStripes) break;
    newest.push_back(kept[pick][--left[pick]]);
  }
  // Numbered back from the count; record n went to slot (n mod 65536) mod kHistorySize, a later
  // record replacing an earlier one.
  std::array<OpLog, kHistorySize> ring{};
  for (std::size_t j = newest.size(); j-- > 0;) {
    const uint16_t n = static_cast<uint16_t>(total - 1 - j);
    ring[n % kHistorySize] = newest[j];
  }
  if (historyIndex != nullptr) *historyIndex = static_cast<uint16_t>(total);
  return ring;
}

std::string QvcomTimedSharedLock::historyLine(bool isWrite) const {
  uint16_t index = 0;
  const auto ring = history(&index);
  std::ostringstream os;
  os << "thread has wait " << _tryTimeoutMs << "ms for " << (isWrite ? "write" : "read") << " lock (owned by "
     << _ownerTid.load() << " at " << formatLocal(_lastLockTimeUs.load(std::memory_order_relaxed))
     << "), current historyIndex " << index << ", history:";
  for (int i = 0; i < kHistorySize; ++i) {
    os << "(idx" << i << "pid" << ring[i].tid << "tp" << ring[i].type << "ts" << ring[i].timeUs / 1000 << ")";
  }
  return os.str();
}

void QvcomTimedSharedLock::printLog(bool isWrite) { LOG(WARNING) << historyLine(isWrite); }
