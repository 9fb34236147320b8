// The backend writers of a file opened for writing through the cache client: thin adapters from
// the writer facade's per-operation calls to one output stream of the backend file store that
// serves the file's path. `init` makes the stream from the write context; every other operation
// forwards to it on a fresh handle context and completes the call it is given exactly once
// before returning (processReply with no bytes, or processError with the stream's code and
// message), so a forwarded failure never reaches the caller's handle context. `tell` reports in
// the caller's handle context. Nothing is buffered, retried or locked: one operation at a time.
#pragma once

#include <cstdint>
#include <memory>

class QvoHandleCtx;
class QvfsxWriteContext;
class QvfsxBlockletWriterWriteCall;
class QvfsxBlockletWriterSeekCall;
class QvfsxBlockletWriterFinalizeCall;
class QvfsxBlockletWriterFlushCall;

class QvfsxClientAbstractWriter {
 public:
  virtual ~QvfsxClientAbstractWriter() = default;

  // 0 once the stream is open; -1 with the failure in `ctx`.
  virtual int init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) = 0;
  // The call's buffer (getWriteBuffer) at the stream's position.
  virtual void write(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) = 0;
  // The call's buffer at the call's offset.
  virtual void randomWrite(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) = 0;
  virtual void seek(std::shared_ptr<QvfsxBlockletWriterSeekCall> call) = 0;
  // The write position; failures go to `ctx`.
  virtual int64_t tell(std::shared_ptr<QvoHandleCtx>& ctx) = 0;
  virtual void close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call) = 0;
  virtual void cleanUp() = 0;
  virtual void flush(std::shared_ptr<QvfsxBlockletWriterFlushCall> call) = 0;
  virtual bool isFlushEnabled() = 0;
};
