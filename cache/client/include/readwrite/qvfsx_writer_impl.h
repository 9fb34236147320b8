// The cache client's writer of one file opened for writing: a backend writer chosen by the kind
// of the file's backend path and, under the write-through and cache-only policies, an on-write
// cache writer that receives the written bytes cut into blocklets ("<file id>-<index>").
//
// What each operation does depends on the write policy of the file's cache set:
//   write-around: every operation goes to the backend writer; no cache writer.
//   write-through: writes and the plain close go to the backend first and then, when that
//     succeeded, through the cache (a large write's copy into its blocklets is made on a thread
//     of the writer's own while the backend takes the bytes, and cut only once the backend has
//     them); positional writes and seeks are refused (14001). A failed
//     backend write poisons the writer: later writes fail, nothing more is cached, tell leaves out
//     the failed bytes, and close still closes both inner writers before it fails with the first
//     error.
//   write-async: not served; writes and closes fail with 14001 "WRITE_ASYNC not supported".
//   cache-only: no backend stream is made; bytes go only to the cache, and once a blocklet could
//     not be cached every later write and the close fail with 13005 "write cache failed".
//
// Every call object handed to an operation is completed exactly once before the operation
// returns. No lock: the operations of one writer run one after another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxClientMain;
class QvfsxWriteContext;
class QvfsxWriteCacheContext;
class QvfsxClientAbstractWriter;
class QvfsxOnWriteCacheWriter;
class QvfsxBlockletWriterWriteCall;
class QvfsxBlockletWriterSeekCall;
class QvfsxBlockletWriterFlushCall;
class QvfsxBlockletWriterFinalizeCall;
class QvoHandleCtx;
class QvoGetFinalizeReplyResult;

class QvfsxWriterImpl {
 public:
  explicit QvfsxWriterImpl(std::shared_ptr<QvfsxClientMain> runtime);
  // Runs cleanUp.
  virtual ~QvfsxWriterImpl();

  // 0 on success; otherwise -1 with the failure in ctx.
  int init(const std::shared_ptr<QvfsxWriteContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx);
  void write(const std::shared_ptr<QvfsxBlockletWriterWriteCall>& call);
  void randomWrite(const std::shared_ptr<QvfsxBlockletWriterWriteCall>& call);
  void seek(const std::shared_ptr<QvfsxBlockletWriterSeekCall>& call);
  void flush(const std::shared_ptr<QvfsxBlockletWriterFlushCall>& call);
  // The backend writer's position under write-around, the bytes written otherwise.
  int64_t tell(const std::shared_ptr<QvoHandleCtx>& ctx);
  // Closes and completes the file.
  void close(const std::shared_ptr<QvfsxBlockletWriterFinalizeCall>& call);
  // Closes through the object backend writer with the complete-file flag (false: the upload is
  // left open and its id registered with the namespace service).
  void close(const std::shared_ptr<QvfsxBlockletWriterFinalizeCall>& call, bool completeFile);
  bool isFlushEnabled();
  void getFinalizeReply(const std::shared_ptr<QvoHandleCtx>& ctx, std::shared_ptr<QvoGetFinalizeReplyResult>& result);
  // Cleans up and drops the inner writers; a second call does nothing.
  void cleanUp();
  const std::shared_ptr<QvfsxWriteContext>& getWriteContext() const;

  // What tests and the owner look at: the inner writers (null when absent) and the counters.
  const std::shared_ptr<QvfsxClientAbstractWriter>& getBackendWriter() const;
  const std::shared_ptr<QvfsxOnWriteCacheWriter>& getCacheWriter() const;
  const std::shared_ptr<QvfsxWriteCacheContext>& getWriteCacheContext() const;
  int64_t getWritePosition() const;
  int64_t getCachedPosition() const;
  int64_t getBufferedBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};
