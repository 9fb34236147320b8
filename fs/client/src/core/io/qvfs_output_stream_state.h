// What the normal and the delta output stream share: the sticky failure, read and replaced under
// the stream's lock, the ending of the open block writer under the same lock, and the fields that
// open sets up.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_status.h"
#include "core/io/qvfs_lease_renewer.h"

class QvfsCloudBackendService;
class QvfsFileStatus;
class QvfsHttpOptions;
class QvfsStoreConfig;
class QvfsStoreContext;
class QvfsStoreSystem;
class QvoOperationOptions;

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

  // Runs `body` when check() passes; a failure `body` leaves in the context becomes sticky.
  template <class Body>
  void run(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool closed, const char* notOpened, Body body) {
    if (!check(ctx, closed, notOpened)) return;
    body();
    if (!ctx->isOk()) setFailure(ctx->getQvfsStatus());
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

struct QvfsOutputStreamFields {
  // `notOpened`: the message of an operation on a closed stream.
  explicit QvfsOutputStreamFields(const char* notOpened) : notOpened(notOpened) {}

  const char* const notOpened;
  bool closed = true;
  int32_t replication = 0;
  int64_t blockSize = 0;
  int64_t position = 0;
  int32_t flag = 0;
  int16_t permission = 0;
  bool createParent = false;
  QvfsOutputStreamState state;
  std::shared_ptr<QvfsStoreSystem> storeSystem;
  std::shared_ptr<QvfsStoreContext> storeContext;
  std::shared_ptr<QvfsCloudBackendService> backend;
  std::shared_ptr<QvfsStoreConfig> config;
  std::shared_ptr<std::string> path;
  std::shared_ptr<QvfsFileStatus> fileStatus;
  std::shared_ptr<QvfsHttpOptions> httpOptions;
  std::shared_ptr<std::string> storageClass;
  QvfsLeaseRegistration lease;

  const char* pathText() const { return path ? path->c_str() : ""; }

  bool checkStatus(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) { return state.check(ctx, closed, notOpened); }
  // Runs `body` on an open stream without a sticky failure; its failure becomes sticky.
  template <class Body>
  void run(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, Body body) {
    state.run(ctx, closed, notOpened, body);
  }

  // Keeps the file status and its storage class, takes the store's backend service and, when there
  // is one, the arguments, the store's options and configuration, opens the stream and registers
  // it for lease renewal. Without a backend service (or a file status) the context gets 30005
  // "Failed to initialize cloud backend service" and false is returned.
  bool openFields(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<QvfsStoreSystem>& fs,
                  const std::shared_ptr<std::string>& path, const std::shared_ptr<QvfsFileStatus>& fileStatus,
                  int32_t flag, int16_t permission, bool createParent, int32_t replication, int64_t blockSize,
                  const std::shared_ptr<QvoOperationOptions>& options);
  // The INFO line of open.
  void logOpen() const;
};
