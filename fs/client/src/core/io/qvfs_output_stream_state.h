// What the normal and the delta output stream share: the sticky failure, read and replaced under
// the stream's lock, and the ending of the open block writer under the same lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_status.h"

class QvfsOutputStreamState {
 public:
  std::mutex& mutex() { return _mutex; }

  QvfsStatusPtr failure() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _failure;
  }
  void setFailure(QvfsStatusPtr status) {
    std::lock_guard<std::mutex> lock(_mutex);
    _failure = std::move(status);
  }
  void clear() { setFailure(QvfsStatus::OK()); }

  // False with `notOpened` (an I/O error) on a closed stream, or with the sticky failure.
  bool check(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool closed, const char* notOpened) {
    if (closed) {
      ctx->setQvfsStatus(QvfsStatus::IOError(notOpened));
      return false;
    }
    auto failed = failure();
    if (failed->isOk()) return true;
    ctx->setQvfsStatus(failed);
    return false;
  }

  // Closes the open block writer under the lock; when that succeeded the writer is dropped and
  // the block's byte count restarts.
  template <class Writer>
  void closePipeline(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, std::shared_ptr<Writer>& writer,
                     int64_t& bytesInBlock) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!writer) return;
    writer->close(ctx);
    if (!ctx->isOk()) return;
    writer.reset();
    bytesInBlock = 0;
  }

 private:
  std::mutex _mutex;
  QvfsStatusPtr _failure = QvfsStatus::OK();
};
