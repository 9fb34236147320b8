// Bounded cache that evicts the least recently used entry. Constant-time operations under one
// mutex; values are handed out as copies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

template <typename K, typename V, typename Hash = std::hash<K>>
class QvcomLruCache {
 public:
  // A capacity of 0 is taken as 1.
  explicit QvcomLruCache(uint64_t capacity) : _capacity(std::max<uint64_t>(capacity, 1)) {}
  virtual ~QvcomLruCache() = default;
  QvcomLruCache(const QvcomLruCache&) = delete;
  QvcomLruCache& operator=(const QvcomLruCache&) = delete;

  // Inserts or replaces; the entry becomes the most recently used. Evicts at most one entry.
  void put(const K& key, const V& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    internalPut(key, value);
  }

  // Copies the value into `out` and marks the entry most recently used; false when absent.
  bool get(const K& key, V& out) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _index.find(key);
    if (it == _index.end()) return false;
    _entries.splice(_entries.begin(), _entries, it->second);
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
