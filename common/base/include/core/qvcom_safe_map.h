// Maps guarded by one mutex each. Every operation holds the mutex for its whole duration;
// values are handed out as copies made under it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

template <typename K, typename V, typename Hash = std::hash<K>, typename Equal = std::equal_to<K>>
class QvcomSafeHashMap {
 public:
  using Map = std::unordered_map<K, V, Hash, Equal>;
  using iterator = typename Map::iterator;

  // Sets the key's value, inserting or replacing.
  void insert(const K& key, const V& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    _map.insert_or_assign(key, value);
  }

  // Inserts when the key is absent; false (and no change) when it is present.
  bool insertIfNotExist(const K& key, const V& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.emplace(key, value).second;
  }

  std::optional<const V> get(const K& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _map.find(key);
    if (it == _map.end()) return std::nullopt;
    return it->second;
  }

  std::optional<V> get2(const K& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _map.find(key);
    if (it == _map.end()) return std::nullopt;
    return it->second;
  }

  bool contains(const K& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.find(key) != _map.end();
  }

  void remove(const K& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    _map.erase(key);
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.size();
  }

  bool empty() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.empty();
  }

  void clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _map.clear();
  }

  // A consistent snapshot, for iterating while other threads write.
  Map cloneMap() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map;
  }

  // The stored value; inserts `defaultValue` first when the key is absent.
  V getOrCreate(const K& key, const V& defaultValue) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.try_emplace(key, defaultValue).first->second;
  }

  // The stored value; when the key is absent, calls `create` under the mutex and inserts its
  // result first. `create` must not use this map.
  template <typename F>
    requires std::is_invocable_r_v<V, F&>
  V getOrCreate(const K& key, F&& create) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _map.find(key);
    if (it == _map.end()) it = _map.emplace(key, create()).first;
    return it->second;
  }

  // Taken under the mutex but used after it is released: iterate only while no other thread
  // changes the map (else use cloneMap).
  iterator begin() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.begin();
  }
  iterator end() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.end();
  }

 private:
  Map _map;
  mutable std::mutex _mutex;
};

template <typename K, typename V>
class QvcomSafeOrderedMap {
 public:
  using Map = std::map<K, V>;
  using iterator = typename Map::iterator;

  void insert(const K& key, const V& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    _map.insert_or_assign(key, value);
  }

  std::optional<V> get(const K& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _map.find(key);
    if (it == _map.end()) return std::nullopt;
    return it->second;
  }

  bool empty() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.empty();
  }

  // Removes the entry with the smallest key and hands it out; false (arguments untouched) when
  // the map is empty.
  bool popFirst(K& key, V& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_map.empty()) return false;
    auto node = _map.extract(_map.begin());
    key = std::move(node.key());
    value = std::move(node.mapped());
    return true;
  }

  // As for QvcomSafeHashMap: safe to iterate only while no other thread changes the map.
  iterator begin() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.begin();
  }
  iterator end() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.end();
  }

 private:
  Map _map;
  mutable std::mutex _mutex;
};
