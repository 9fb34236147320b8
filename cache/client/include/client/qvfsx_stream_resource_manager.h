// Registry of the open cache readers of one runtime: recognises readers idle for too long and
// closes every reader still open when the runtime stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

class QvfsxStreamResourceManager;

class QvfsxStreamId {
 public:
  QvfsxStreamId(uint64_t id, int64_t registeredMs) : _id(id), _registeredMs(registeredMs) {}

  uint64_t getId() const { return _id; }
  bool isRegistered() const { return _registered.load(); }
  // True for the one caller that clears the flag.
  bool clear() { return _registered.exchange(false); }
  int64_t getRegisteredMs() const { return _registeredMs; }

 private:
  std::atomic<bool> _registered{true};
  uint64_t _id;
  int64_t _registeredMs;
};

// What the registry holds of an open reader: its close, the time of its last access and the id it
// is registered under. The cache client's readers (QvfsxReaderImpl) are ones.
class QvfsxRegisteredReader {
 public:
  virtual ~QvfsxRegisteredReader() = default;
  // Removes the reader's stream id from the registry it was registered with (once).
  virtual void close();
  // Milliseconds since the epoch of the last recorded access; 0 until one is recorded.
  int64_t getAccessTime() const { return _accessTime.load(std::memory_order_relaxed); }
  void setAccessTime(int64_t ms) { _accessTime.store(ms, std::memory_order_relaxed); }
  std::shared_ptr<QvfsxStreamId> getStreamId() const { return std::atomic_load(&_streamId); }
  void setStreamId(std::shared_ptr<QvfsxStreamId> id, std::weak_ptr<QvfsxStreamResourceManager> registry) {
    _registry = std::move(registry);
    std::atomic_store(&_streamId, std::move(id));
  }

 protected:
  // The registry's clock once registered, else the system clock (milliseconds since the epoch).
  int64_t nowMs() const;

 private:
  std::atomic<int64_t> _accessTime{0};
  std::shared_ptr<QvfsxStreamId> _streamId;
  std::weak_ptr<QvfsxStreamResourceManager> _registry;
};

class QvfsxStreamResourceManager : public std::enable_shared_from_this<QvfsxStreamResourceManager> {
 public:
  using Clock = std::function<int64_t()>;  // milliseconds since the epoch

  explicit QvfsxStreamResourceManager(int64_t idleSeconds, Clock clock = nullptr);

  // Null for a null reader. The id is the reader's address; the reader keeps the stream id.
  std::shared_ptr<QvfsxStreamId> registerStream(const std::shared_ptr<QvfsxRegisteredReader>& reader);
  // Removes the entry once; a cleared or null id changes nothing.
  void removeStream(const std::shared_ptr<QvfsxStreamId>& id);
  // True when the registered reader has been idle for at least the limit, counted from its last
  // access or, when it recorded none later, from its registration.
  bool checkStreamIdle(const std::shared_ptr<QvfsxStreamId>& id);
  void close(const std::shared_ptr<QvfsxStreamId>& id);
  void closeAll();
  size_t size() const;
  // Milliseconds since the epoch on the registry's clock; the readers' access times use it too.
  int64_t nowMs() const;
  // Replaces the clock; only before the registry is shared between threads.
  void setClock(Clock clock) { _clock = std::move(clock); }

 private:
  std::shared_ptr<QvfsxRegisteredReader> find(uint64_t id) const;

  int64_t _idleSeconds;
  Clock _clock;
  mutable std::mutex _lock;
  std::unordered_map<uint64_t, std::shared_ptr<QvfsxRegisteredReader>> _readers;
};
