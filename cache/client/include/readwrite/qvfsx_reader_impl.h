// Base of the cache client's outer readers: the reads of an open file, and what the open-stream
// registry uses (close, last access time, the stream id under which it is registered, the flip
// flag). A reader completes a read call through its processReply or processError, on the calling
// thread or later; the issuer waits with waitFinish. The base reads nothing: its reads fail with
// 11002.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/qvfsx_stream_resource_manager.h"

class QvfsxClientMain;
class QvfsxReadContext;
class QvfsxBlockletReaderReadCall;
class QvoHandleCtx;

class QvfsxReaderImpl : public QvfsxRegisteredReader {
 public:
  // Reads record their access when `recordAccess` is set.
  explicit QvfsxReaderImpl(bool recordAccess = true) : _recordAccess(recordAccess) {}
  // Reads record their access as the runtime's settings say (vozedevo.stream.idle.byReadOp).
  explicit QvfsxReaderImpl(std::shared_ptr<QvfsxClientMain> runtime);
  ~QvfsxReaderImpl() override = default;

  // 0 on success; otherwise the error is in `ctx`.
  virtual int32_t init(const std::shared_ptr<QvfsxReadContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx);
  // Reads the call's length at its offset into its buffer and completes the call.
  virtual void pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call);
  virtual void read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call);
  // 0 when the reader accepts the position.
  virtual int32_t doSeek(int32_t) { return 0; }
  virtual std::shared_ptr<QvfsxReadContext> getReadContext() { return nullptr; }

  // Records the current time when the store records accesses by read.
  void updateAccessTime() {
    if (_recordAccess) setAccessTime(nowMs());
  }
  // True when the reader asks to be replaced; nothing in the cache client asks.
  bool shouldFlip() const { return _flip.load(std::memory_order_relaxed); }

 protected:
  const std::shared_ptr<QvfsxClientMain>& getMain() const { return _runtime; }

 private:
  std::shared_ptr<QvfsxClientMain> _runtime;
  bool _recordAccess;
  std::atomic<bool> _flip{false};
};
