// The SDK writer of a file opened for writing through the cache store: each stream operation
// becomes one in-process call handed to the cache client's writer (QvfsxWriterImpl), waited for,
// and its internal status exported into the caller's handle context (0 clears it; 1 to 10000:
// 2000 "ErrorCode=<code>, ErrorMsg: <message>"; otherwise the code less 10000). Statuses are
// reported per call only: the store context shared by all streams is not touched.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <string>

#include "core/qvo_writer.h"

class QvfsxContext;
class QvfsxWriterImpl;
class QvoHandleCtx;

class QvfsxWriter : public QvoWriter {
 public:
  // The store context is not kept: every operation takes the runtime from the context of the
  // handle context it is given.
  explicit QvfsxWriter(const std::shared_ptr<QvfsxContext>& context);
  ~QvfsxWriter() override;

  void write(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) override;
  void seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t position) override;
  // Refused under the write-through and cache-only policies (4001) without reaching the writer.
  void write(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t offset, const char* buffer, int64_t length) override;
  // Always 4001 "Write cache does not support direct uploading to VOS.".
  void directUpload(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) override;
  void flush(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void close(std::shared_ptr<QvoStoreHandleCtx> ctx, bool completeFile) override;
  void cleanUp() override;
  int64_t tell(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void getFinalizeReply(std::shared_ptr<QvoStoreHandleCtx> ctx,
                        std::shared_ptr<QvoGetFinalizeReplyResult>& result) override;

  // False without a writer implementation.
  bool isFlushEnabled() const;
  // After close, writes, seeks, flushes and another close are refused with 1000 "Stream is
  // closed." (tell and the finalize reply still answer): true, with that status in ctx, once
  // closed.
  bool refusedAsClosed(const std::shared_ptr<QvoStoreHandleCtx>& ctx) const;
  void setWriterImpl(std::shared_ptr<QvfsxWriterImpl> impl) { _impl = std::move(impl); }
  const std::shared_ptr<QvfsxWriterImpl>& getWriterImpl() const { return _impl; }
  // The internal code and message exported into ctx (0 clears it).
  static void setStatus(const std::shared_ptr<QvoHandleCtx>& ctx, int32_t code,
                        const std::shared_ptr<std::string>& message);

 private:

  std::shared_ptr<QvfsxWriterImpl> _impl;
  std::atomic<bool> _closed{false};
};
