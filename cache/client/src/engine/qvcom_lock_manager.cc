/*
 * Hands out one exclusive lock per key and forgets it when its last user lets go. The manager's
 * map holds only weak references, so callers own the locks through shared pointers, whose deleter
 * removes the map record. A guard takes the lock on construction and releases it on destruction.
 * The manager's mutex protects the map, while each lock has its own mutex for its state, so
 * waiting for a key does not block lookups.
 */
#include "engine/qvcom_lock_manager.h"

#include <algorithm>
#include <utility>

#include "core/vev2_glog.h"

namespace {

std::string printed(const std::shared_ptr<std::string>& key) { return key ? *key : std::string("<null>"); }

}  // namespace

QvcomExclusiveLock::QvcomExclusiveLock(std::shared_ptr<std::string> key, Clock clock,
                                       std::chrono::milliseconds warnEvery, std::chrono::milliseconds poll)
    : _key(std::move(key)),
      _clock(clock ? std::move(clock) : Clock(&CommonTimer::now)),
      _warnEvery(std::max(warnEvery, std::chrono::milliseconds(1))),
      _poll(std::max(poll, std::chrono::milliseconds(1))) {}

void QvcomExclusiveLock::lock() {
  std::unique_lock<std::mutex> guard(_mutex);
  VLOG(99) << "Lock " << printed(_key) << " _locked " << (_locked ? 1 : 0) << " wait locks " << _waitCount;
  // Counts callers from here until they own the lock, so even an uncontended call raises it
  // briefly.
  ++_waitCount;
  auto since = _clock();
  while (_locked) {
    const auto now = _clock();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
    // Each warning restarts the interval, so a long wait logs once per _warnEvery instead of once
    // per poll. The loop then tests _locked again before sleeping.
    if (waited >= _warnEvery) {
      const auto at = CommonTimer::formatTime("%Y-%m-%d %H:%M:%S", _lockTime);
      LOG(WARNING) << "Wait lock " << printed(_key) << " timeout, locked by" << _holder << " at "
                   << (at ? *at : std::string());
      since = now;
      continue;
    }
    // Up to the next warning; a clock that went back waits one poll.
    const auto remaining = waited.count() < 0 ? _poll : _warnEvery - waited;
    // The shorter of the two waits keeps warnings on time. With a warning interval of 1000 ms and
    // a poll of 300 ms, the sleeps are about 300, 300, 300 and 100 ms.
    _cond.wait_for(guard, std::min(_poll, remaining));
  }
  _locked = true;
  --_waitCount;
  _holder = QvcomUtil::getTid();
  _lockTime = _clock();
}

void QvcomExclusiveLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(_mutex);
    _locked = false;
  }
  // Notified after the mutex is released, so the woken thread does not run straight into it; one
  // wake is enough because only one waiter can take the lock.
  _cond.notify_one();
}

int32_t QvcomExclusiveLock::waitCount() const {
  std::lock_guard<std::mutex> guard(_mutex);
  return _waitCount;
}

bool QvcomExclusiveLock::isLocked() const {
  std::lock_guard<std::mutex> guard(_mutex);
  return _locked;
}

QvcomGuardLock::QvcomGuardLock(std::shared_ptr<QvcomExclusiveLock> lock) : _lock(std::move(lock)) {
  if (!_lock) return;
  try {
    _lock->lock();
  } catch (...) {
    _lock.reset();
    throw;
  }
}

QvcomGuardLock::~QvcomGuardLock() {
  // Unlocked while the reference is still held, because dropping it may delete the lock.
  if (_lock) _lock->unlock();
  _lock.reset();
}

QvcomLockManager::QvcomLockManager() : QvcomLockManager(Options{}) {}

QvcomLockManager::QvcomLockManager(Options options) : _options(std::move(options)) {}

std::shared_ptr<QvcomExclusiveLock> QvcomLockManager::getLock(const std::shared_ptr<std::string>& key) {
  const std::string k = printed(key);
  VLOG(99) << "Get lock " << k;
  std::lock_guard<std::mutex> guard(_mutex);
  auto found = _records.find(k);
  if (found != _records.end()) {
    // Taken under the mutex and handed out, never dropped here: the last reference's release
    // takes the mutex.
    if (auto live = found->second.lock.lock()) return live;
    // Reached when the last reference is gone but its deleter has not yet got the mutex. The stale
    // record makes way for a new lock, and the late deleter then finds another identity and leaves
    // that one alone.
    LOG(WARNING) << "Lock is deleted but records not removed " << k;
    _records.erase(found);
  }
  auto* raw =
      new QvcomExclusiveLock(std::make_shared<std::string>(k), _options.clock, _options.warnEvery, _options.poll);
  std::shared_ptr<QvcomExclusiveLock> made(raw, [this, k](QvcomExclusiveLock* l) {
    // The record goes before the memory does; otherwise a new lock could get the same address
    // while the old record still names it. The deleter uses the manager, which must therefore
    // outlive the locks it hands out.
    removeLock(k, l);
    delete l;
  });
  _records[k] = Record{made, raw};
  return made;
}

void QvcomLockManager::removeLock(const std::string& key, const QvcomExclusiveLock* lock) {
  std::lock_guard<std::mutex> guard(_mutex);
  VLOG(99) << "Remove lock " << key;
  auto found = _records.find(key);
  // A record that names another lock belongs to a newer lock of the key: it stays.
  if (found != _records.end() && found->second.identity == lock) _records.erase(found);
}

std::size_t QvcomLockManager::size() const {
  std::lock_guard<std::mutex> guard(_mutex);
  return _records.size();
}
