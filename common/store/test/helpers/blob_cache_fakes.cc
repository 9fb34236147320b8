/*
 * Implements a hand-driven clock and checks that walk the internals of the blob manager and of a
 * file's range table. A waiter registers itself with the clock before it blocks, and advance()
 * moves the time first and then notifies the registered waiters. The checks return their findings
 * as text, so an empty string means nothing was found. Those on the blob manager take its mutex
 * themselves, while those on the range table rely on the lock the caller passes in. checkBlobs()
 * joins the two by looking up a table entry's blob in the pools.
 */
#include "helpers/blob_cache_fakes.h"

#include <algorithm>
#include <set>
#include <sstream>


// ---- clock ----

QvoBlobClock::TimePoint ManualBlobClock::now() const {
  std::lock_guard<std::mutex> guard(_mutex);
  return _now;
}

void ManualBlobClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                                const std::function<bool()>& stop) {
  {
    // Registration and _now share _mutex, so an advance either finds this waiter in the list or
    // has already moved the time that the predicate below reads.
    std::lock_guard<std::mutex> guard(_mutex);
    _waiting.emplace_back(lock.mutex(), &cv);
  }
  cv.wait(lock, [&] { return stop() || now() >= deadline; });
  std::lock_guard<std::mutex> guard(_mutex);
  // Threads that share a mutex and a condition variable leave equal pairs. Erasing one of them is
  // enough to keep the count in waiters() right.
  auto it = std::find(_waiting.begin(), _waiting.end(), std::make_pair(lock.mutex(), &cv));
  if (it != _waiting.end()) _waiting.erase(it);
}

// The caller must hold none of the waiters' mutexes, because they are locked here one after
// another.
void ManualBlobClock::advance(std::chrono::steady_clock::duration d) {
  std::vector<std::pair<std::mutex*, std::condition_variable*>> waiting;
  {
    std::lock_guard<std::mutex> guard(_mutex);
    _now += d;
    // The list is copied so that _mutex is free before a waiter's mutex is taken. A waiter calls
    // now() with its own mutex held, so nesting the two the other way round could deadlock.
    waiting = _waiting;
  }
  // Taking each waiter's mutex orders the wake-up after its predicate test.
  for (auto& [mutex, cv] : waiting) {
    std::lock_guard<std::mutex> guard(*mutex);
    cv->notify_all();
  }
}

size_t ManualBlobClock::waiters() const {
  std::lock_guard<std::mutex> guard(_mutex);
  return _waiting.size();
}

// ---- inspectors ----

std::string QvoCachedBlobManagerInspector::check(QvoCachedBlobManager& manager) {
  std::unique_lock<std::shared_mutex> lock(manager._mutex);
  std::ostringstream problems;
  // Shared by the walks over both kinds of pool, so a locator that sits in the normal pool and in
  // a second-chance pool is reported too.
  std::set<std::pair<std::string, std::pair<long long, long long>>> seen;
  int64_t total = 0;
  auto visit = [&](const char* pool, const QvoCachedBlobLocator& locator,
                   const QvoCachedBlobManager::BlobPtr& blob) {
    const auto& r = locator.getRange();
    total += r.length();
    // A locator without a prefetcher id counts as one with an empty id.
    auto key = std::make_pair(locator.getPrefetcherId() ? *locator.getPrefetcherId() : std::string(),
                              std::make_pair(r.begin, r.end));
    if (!seen.insert(key).second) problems << "locator " << locator << " twice (" << pool << "); ";
    if (!blob || !(blob->getRange() == r)) problems << "blob of " << locator << " does not match; ";
  };
  manager._normalPool.forEach(
      [&](const QvoCachedBlobLocator& l, const QvoCachedBlobManager::BlobPtr& b) { visit("normal", l, b); });
  for (const auto& [id, pool] : manager._secondChancePools) {
    if (pool->empty()) problems << "empty second-chance pool " << id << "; ";
    int64_t bytes = 0;
    pool->forEach([&](const QvoCachedBlobLocator& l, const QvoCachedBlobManager::BlobPtr& b) {
      visit("second-chance", l, b);
      bytes += l.getRange().length();
      std::string owner = l.getPrefetcherId() ? *l.getPrefetcherId() : std::string();
      if (owner != id) problems << l << " in the pool of " << id << "; ";
    });
    // The capacity applies to one prefetcher's pool, not to their sum, and a pool filled exactly
    // to it passes.
    if (bytes > manager._secondChanceCapacity) problems << "pool " << id << " holds " << bytes << "; ";
  }
  // With 40 bytes in the normal pool and 60 in second-chance pools, the managed size has to be
  // 100.
  if (total != manager._managedSize.load()) {
    problems << "managed size " << manager._managedSize.load() << " but pools hold " << total << "; ";
  }
  return problems.str();
}

std::string QvoCachedBlobManagerInspector::whereIs(QvoCachedBlobManager& manager,
                                                   const QvoCachedBlobLocator& locator) {
  std::unique_lock<std::shared_mutex> lock(manager._mutex);
  std::string where;
  manager._normalPool.forEach([&](const QvoCachedBlobLocator& l, const QvoCachedBlobManager::BlobPtr&) {
    if (l == locator) where = "normal";
  });
  for (const auto& [id, pool] : manager._secondChancePools) {
    pool->forEach([&](const QvoCachedBlobLocator& l, const QvoCachedBlobManager::BlobPtr&) {
      // A match here replaces an earlier "normal", so a locator in both places shows as
      // second-chance.
      if (l == locator) where = "second-chance";
    });
  }
  return where;
}

QvoCachedBlobManager::BlobPtr QvoCachedBlobManagerInspector::find(QvoCachedBlobManager& manager,
                                                                  const QvoCachedBlobLocator& locator) {
  std::unique_lock<std::shared_mutex> lock(manager._mutex);
  QvoCachedBlobManager::BlobPtr found;
  auto look = [&](const QvoCachedBlobLocator& l, const QvoCachedBlobManager::BlobPtr& b) {
    if (l == locator) found = b;
  };
  manager._normalPool.forEach(look);
  for (const auto& [id, pool] : manager._secondChancePools) pool->forEach(look);
  return found;
}

std::vector<QvcomRange<long long>> QvoCachedBlobManagerInspector::normalOrder(QvoCachedBlobManager& manager) {
  std::unique_lock<std::shared_mutex> lock(manager._mutex);
  std::vector<QvcomRange<long long>> order;
  manager._normalPool.forEach(
      [&](const QvoCachedBlobLocator& l, const QvoCachedBlobManager::BlobPtr&) { order.push_back(l.getRange()); });
  return order;
}

// The unnamed lock parameter makes the caller show that it holds the table's lock; nothing is
// locked here.
QvoFileCacheManagerInspector::Entries QvoFileCacheManagerInspector::entries(QvoFileCacheManager& manager,
                                                                          const QvoFileCacheManager::Lock&) {
  Entries out;
  for (const auto& [key, pack] : manager._ranges) out.emplace_back(key, pack._hint);
  return out;
}

std::string QvoFileCacheManagerInspector::checkPartition(QvoFileCacheManager& manager,
                                                         const QvoFileCacheManager::Lock&, int64_t fileSize) {
  std::ostringstream problems;
  long long expected = 0;
  for (const auto& [key, pack] : manager._ranges) {
    // Keys [0, 4) and [6, 10) of a 10-byte file are reported at the second key, since 4 was
    // expected. The walk then goes on from 10, so one gap gives one message.
    if (key.begin != expected) problems << "gap or overlap at " << key << "; ";
    if (key.length() <= 0 && fileSize > 0) problems << "empty entry " << key << "; ";
    if (pack._hint == QvoFileCacheManager::LifetimeHint::NONE && !pack._blob.expired()) {
      problems << "NONE entry " << key << " keeps a blob; ";
    }
    expected = key.end;
  }
  // An empty table ends at 0 and so passes for an empty file alone.
  if (expected != fileSize) problems << "table ends at " << expected << " not " << fileSize << "; ";
  return problems.str();
}

std::string QvoFileCacheManagerInspector::checkBlobs(QvoFileCacheManager& manager,
                                                     const QvoFileCacheManager::Lock&) {
  std::ostringstream problems;
  for (const auto& [key, pack] : manager._ranges) {
    // The strong reference keeps the blob alive through the comparisons; an entry whose blob is
    // gone has nothing to compare.
    auto blob = pack._blob.lock();
    if (!blob) continue;
    if (!(blob->getRange() == key)) problems << "entry " << key << " points at blob " << blob->getRange() << "; ";
    auto held = QvoCachedBlobManagerInspector::find(*manager._blobManager, manager.locatorOf(key));
    // Compares pointers, so a different blob with the same range is a mismatch.
    if (held != blob) problems << "blob of entry " << key << " is not the one the blob manager holds; ";
  }
  return problems.str();
}
