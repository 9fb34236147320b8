// Bounded caches shared by the least-recently-used and first-in-first-out variants.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qvcom_detail {

// Bounded cache under one mutex with constant-time operations; values are handed out as copies.
// With `kTouchOnGet` a read makes the entry the newest (least recently used eviction); without
// it reads leave the order alone (first-in first-out eviction).
template <typename K, typename V, typename Hash, bool kTouchOnGet>
class QvcomBoundedCache {
 public:
  // A capacity of 0 is taken as 1.
  explicit QvcomBoundedCache(uint64_t capacity) : _capacity(std::max<uint64_t>(capacity, 1)) {}
  virtual ~QvcomBoundedCache() = default;
  QvcomBoundedCache(const QvcomBoundedCache&) = delete;
  QvcomBoundedCache& operator=(const QvcomBoundedCache&) = delete;

  // Inserts or replaces; the entry becomes the newest. Evicts at most one entry.
  void put(const K& key, const V& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    internalPut(key, value);
  }

  // Copies the value into `out`; false when absent.
  bool get(const K& key, V& out) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _index.find(key);
    if (it == _index.end()) return false;
    if constexpr (kTouchOnGet) _entries.splice(_entries.begin(), _entries, it->second);
    out = it->second->second;
    return true;
  }

  // Never changes the order.
  bool exists(const K& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _index.find(key) != _index.end();
  }

  size_t count() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _index.size();
  }

  void clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _index.clear();
    _entries.clear();
  }

 protected:
  using Entries = std::list<std::pair<K, V>>;

  // Both expect the caller to hold the mutex.
  virtual void internalPut(const K& key, const V& value) {
    auto it = _index.find(key);
    if (it != _index.end()) {
      it->second->second = value;
      _entries.splice(_entries.begin(), _entries, it->second);
      return;
    }
    if (_entries.size() + 1 > _capacity) {
      _index.erase(_entries.back().first);
      _entries.pop_back();
    }
    _entries.emplace_front(key, value);
    _index.emplace(key, _entries.begin());
  }

  virtual void internalRemove(const K& key) {
    auto it = _index.find(key);
    if (it == _index.end()) return;
    _entries.splice(_entries.end(), _entries, it->second);
    _index.erase(it);
    _entries.pop_back();
  }

  Entries _entries;  // front: newest; back: evicted next
  std::unordered_map<K, typename Entries::iterator, Hash> _index;
  uint64_t _capacity;
  std::mutex _mutex;
};

}  // namespace qvcom_detail
