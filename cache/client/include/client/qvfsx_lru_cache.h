// A thread-safe least-recently-used map: a lookup or an insert makes its entry the most recently
// used; inserting into a full map first removes the least recently used entry.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class QvfsxLruCache {
 public:
  // A capacity below 1 counts as 1.
  explicit QvfsxLruCache(uint64_t capacity) : _capacity(capacity < 1 ? 1 : capacity) {}
  virtual ~QvfsxLruCache() = default;

  std::optional<Value> get2(const Key& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _map.find(key);
    if (it == _map.end()) return std::nullopt;
    _list.splice(_list.begin(), _list, it->second);
    return it->second->second;
  }
  void put(const Key& key, const Value& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    internalPut(key, value);
  }
  void remove(const Key& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    internalRemove(key);
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.size();
  }
  uint64_t capacity() const { return _capacity; }

 protected:
  // The mutex is held.
  virtual void internalPut(const Key& key, const Value& value) {
    auto it = _map.find(key);
    if (it != _map.end()) {
      it->second->second = value;
      _list.splice(_list.begin(), _list, it->second);
      return;
    }
    if (_map.size() + 1 > _capacity && !_list.empty()) {
      _map.erase(_list.back().first);
      _list.pop_back();
    }
    _list.emplace_front(key, value);
    _map[key] = _list.begin();
  }
  virtual void internalRemove(const Key& key) {
    auto it = _map.find(key);
    if (it == _map.end()) return;
    _list.erase(it->second);
    _map.erase(it);
  }

 private:
  std::list<std::pair<Key, Value>> _list;
  std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator, Hash> _map;
  uint64_t _capacity;
  mutable std::mutex _mutex;
};
