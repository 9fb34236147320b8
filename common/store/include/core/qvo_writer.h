// Interface of a back end's stream writer, kept in the stream's QvoIOContext. Every operation
// reports failures through the handle context it is given.
#pragma once

#include <cstdint>
#include <memory>

class QvoStoreHandleCtx;
class QvoGetFinalizeReplyResult;

class QvoWriter {
 public:
  QvoWriter() = default;
  QvoWriter(const QvoWriter&) = delete;
  QvoWriter& operator=(const QvoWriter&) = delete;

  // Appends at the current position.
  virtual void write(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) = 0;
  virtual void seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t position) = 0;
  // Writes at the given offset.
  virtual void write(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t offset, const char* buffer, int64_t length) = 0;
  // Hands a whole buffer to the back end for a direct upload.
  virtual void directUpload(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) = 0;
  virtual void flush(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  // completeFile: complete the file on the back end.
  virtual void close(std::shared_ptr<QvoStoreHandleCtx> ctx, bool completeFile) = 0;
  // Releases local resources (staging files, buffers) without completing anything.
  virtual void cleanUp() = 0;
  virtual int64_t tell(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  // Hands out the finalize reply after close; does nothing unless a writer produces one.
  virtual void getFinalizeReply(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                std::shared_ptr<QvoGetFinalizeReplyResult>& result) {}
  virtual ~QvoWriter() = default;
};
