// Base of the cache client's readers: the reads of an open file, and what the open-stream
// registry uses (close, last access time, the stream id under which it is registered). A reader
// completes a read call through its processReply or processError, on the calling thread or
// later; the issuer waits with waitFinish. The base reads nothing: its reads fail with 11002.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class QvfsxStreamId;
class QvfsxStreamResourceManager;
class QvfsxReadContext;
class QvfsxBlockletReaderReadCall;
class QvoHandleCtx;

class QvfsxReaderImpl {
 public:
  explicit QvfsxReaderImpl(bool recordAccess = true) : _recordAccess(recordAccess) {}
  virtual ~QvfsxReaderImpl() = default;

  // 0 on success; otherwise the error is in `ctx`.
  virtual int32_t init(const std::shared_ptr<QvfsxReadContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx);
  // Reads the call's length at its offset into its buffer and completes the call.
  virtual void pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call);
  virtual void read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call);
  virtual int32_t doSeek(int32_t) { return 0; }
  // Removes the reader's stream id from the registry it was registered with.
  virtual void close();
  virtual std::shared_ptr<QvfsxReadContext> getReadContext() { return nullptr; }
  // Milliseconds since the epoch of the last recorded access; 0 until one is recorded.
  int64_t getAccessTime() const { return _accessTime.load(std::memory_order_relaxed); }
  // Records the current time when the store records accesses by read.
  void updateAccessTime() {
    if (!_recordAccess) return;
    _accessTime.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count(),
                      std::memory_order_relaxed);
  }
  void setAccessTime(int64_t ms) { _accessTime.store(ms, std::memory_order_relaxed); }

  std::shared_ptr<QvfsxStreamId> getStreamId() const { return std::atomic_load(&_streamId); }
  void setStreamId(std::shared_ptr<QvfsxStreamId> id, std::weak_ptr<QvfsxStreamResourceManager> registry) {
    _registry = std::move(registry);
    std::atomic_store(&_streamId, std::move(id));
  }

 private:
  bool _recordAccess;
  std::atomic<int64_t> _accessTime{0};
  std::shared_ptr<QvfsxStreamId> _streamId;
  std::weak_ptr<QvfsxStreamResourceManager> _registry;
};
