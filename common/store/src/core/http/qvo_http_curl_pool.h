// The process-wide pool of libcurl easy handles behind the curl backend.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/http/qvo_curl_api.h"

// A blocking stack of items: the item released last is acquired first.
template <typename T>
class ResourceManager {
 public:
  // Waits for an item; null-like (T{}) once shutting down with none left, or when `limit` (when
  // above zero) passes first.
  T Acquire(std::chrono::milliseconds limit = std::chrono::milliseconds(0)) {
    std::unique_lock<std::mutex> lk(lock);
    auto ready = [this] { return shuttingDown.load() || !items.empty(); };
    if (limit.count() > 0) {
      cond.wait_for(lk, limit, ready);
    } else {
      cond.wait(lk, ready);
    }
    if (items.empty()) return T{};
    T item = items.back();
    items.pop_back();
    return item;
  }

  void Release(T item) {
    {
      std::lock_guard<std::mutex> lk(lock);
      items.push_back(item);
    }
    cond.notify_one();
  }

  bool ShuttingDown() const { return shuttingDown.load(); }

  bool HasResourcesAvailable() {
    std::lock_guard<std::mutex> lk(lock);
    return !items.empty() && !shuttingDown.load();
  }

  // Stops handing out items and collects `count` of them, waiting at most `limit` for items in
  // use to come back; returns what it collected.
  std::vector<T> ShutdownAndWait(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(lock);
    shuttingDown.store(true);
    cond.notify_all();
    cond.wait_for(lk, limit, [this, count] { return items.size() >= count; });
    std::vector<T> out;
    out.swap(items);
    return out;
  }

 private:
  std::vector<T> items;
  std::mutex lock;
  std::condition_variable cond;
  std::atomic<bool> shuttingDown{false};
};

class CurlHttpPool {
 public:
  static CurlHttpPool& getInstance();

  // The loaded libcurl; null when it could not be loaded (`error`, when given, says why).
  const CurlApi* getApi(std::string* error = nullptr) const {
    if (api == nullptr && error != nullptr) *error = loadError;
    return api;
  }

  void Init(int32_t maxConnections, int32_t timeoutMs, int32_t connectTimeoutMs, int32_t idleTimeoutMs);
  // A free handle, waiting for one at most `limit` (none: without limit). Null when the limit
  // passed (`*timedOut` set) or when the pool is shutting down.
  CURL* Acquire(std::chrono::milliseconds limit = std::chrono::milliseconds(0), bool* timedOut = nullptr);
  void Release(CURL* handle, bool hadError);

  int32_t getMaxConnections() const { return maxConnections.load(); }
  int32_t getCreatedCount() const { return createdCount.load(); }
  int32_t getTimeoutMs() const { return timeoutMs.load(); }
  int32_t getIdleTimeoutMs() const { return idleTimeoutMs.load(); }

 private:
  CurlHttpPool();
  ~CurlHttpPool();
  bool growPool();
  void setDefaultOptions(CURL* handle);

  const CurlApi* api = nullptr;
  std::string loadError;
  int32_t defaultMaxConnections = 16;
  int32_t defaultTimeoutMs = 30000;
  ResourceManager<CURL*> handles;
  std::atomic<int32_t> maxConnections{16};
  std::atomic<int32_t> timeoutMs{30000};
  std::atomic<int32_t> connectTimeoutMs{30000};
  std::atomic<int32_t> idleTimeoutMs{30000};
  std::atomic<int32_t> createdCount{0};
  std::mutex growLock;
};
