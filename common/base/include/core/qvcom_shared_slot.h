// A shared pointer that threads load and replace at once.
//
// Guarded by a mutex rather than held in std::atomic<std::shared_ptr>: libstdc++ 12 unlocks a load
// of that type with relaxed order, so a store beside the load races its read of the pointer.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <class T>
class QvcomSharedSlot {
 public:
  constexpr QvcomSharedSlot() = default;
  explicit QvcomSharedSlot(std::shared_ptr<T> value) : _value(std::move(value)) {}
  QvcomSharedSlot(const QvcomSharedSlot&) = delete;
  QvcomSharedSlot& operator=(const QvcomSharedSlot&) = delete;

  std::shared_ptr<T> load() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _value;
  }
  // The old value is released outside the lock (its destructor may take other locks).
  void store(std::shared_ptr<T> value) { exchange(std::move(value)); }
  std::shared_ptr<T> exchange(std::shared_ptr<T> value) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _value.swap(value);
    }
    return value;
  }

 private:
  mutable std::mutex _mutex;
  std::shared_ptr<T> _value;
};
