// The stream calls of the object store. Each finds its stream through the I/O context that its
// handle context carries and forwards to the stream's reader or writer; a stream without the
// reader or writer a call needs is not an error (the result says nothing was done).
//
// Run asynchronously, open runs on a light task of its own, pread and preadv each on one of their
// own beside the queue, and the other calls on the stream's execution queue in submission order;
// close stops the queue after queueing itself.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_io_calls.h"
#include "core/qvo_queued_call.h"

class QvdcIOContext;
class QvdcReader;
class QvdcStoreHandleCtx;
class QvdcStoreContext;
class QvdcUrl;
class QvdcWriter;
class QvoFileStatus;
class QvdcStoreConfig;

class QvdcOpenCall : public QvoQueuedCall<QvdcOpenCall, QvoOpenCall, QvoRunKind::kTask> {
 public:
  // Bits of the open flags this call acts on.
  static constexpr int32_t kCreate = 0x1;
  static constexpr int32_t kOverwrite = 0x2;
  static constexpr int32_t kAppend = 0x4;
  static constexpr int32_t kWriteOnly = 0x8000;
  static constexpr int32_t kRead = 0x10000;
  static constexpr int32_t kReadWrite = 0x20000;
  static constexpr int32_t kWriterBits = kCreate | kOverwrite | kAppend | kWriteOnly | kReadWrite;
  static constexpr int32_t kMaxFlags = 262142;

  explicit QvdcOpenCall(std::shared_ptr<QvoOpenOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~QvdcOpenCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // True when the store's read profile is on and the open's read policy names a columnar one.
  bool checkIsColumar(const std::shared_ptr<QvdcStoreConfig>& config) const;

 private:
  void run(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  // Looks the path's status up once per call; a failure stays in ctx and is kept for later users.
  void getFileStatus(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  // After getFileStatus for a writer that continues a file: false with the failure in ctx unless
  // the status is known or the path is missing (3001, cleared).
  bool statusOrMissing(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  std::shared_ptr<QvdcWriter> openWriter(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                         const std::shared_ptr<std::string>& path,
                                         const std::shared_ptr<std::string>& id);
  std::shared_ptr<QvdcReader> openReader(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                         const std::shared_ptr<std::string>& path,
                                         const std::shared_ptr<std::string>& id);

  std::shared_ptr<QvoFileStatus> _fileStatus;
  bool _hasGetFileStatus = false;
  int32_t _getFileStatusInterval = -1;
  int32_t _fileStatusErrCode = 0;
  std::shared_ptr<std::string> _fileStatusErrMsg;
  // A create-only open: the writer refuses to replace an object that appeared meanwhile.
  bool _exclusiveCreate = false;
  // An open that reads or continues the object: a missing key is first restored from the backup
  // of an appendable conversion that did not finish (vendor store only).
  bool _restoreMissing = false;
};

class QvdcReadCall : public QvoQueuedCall<QvdcReadCall, QvoReadCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvdcWriteCall : public QvoQueuedCall<QvdcWriteCall, QvoWriteCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvdcSeekCall : public QvoQueuedCall<QvdcSeekCall, QvoSeekCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvdcTellCall : public QvoQueuedCall<QvdcTellCall, QvoTellCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvdcFlushCall : public QvoQueuedCall<QvdcFlushCall, QvoFlushCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvdcGetFileLengthCall : public QvoQueuedCall<QvdcGetFileLengthCall, QvoGetFileLengthCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvdcGetFinalizeReplyCall : public QvoQueuedCall<QvdcGetFinalizeReplyCall, QvoGetFinalizeReplyCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Closes the writer, then the reader. Run directly, it first lets every call queued before it
// run; on the queue it never joins its own queue. The stream's queue accepts nothing afterwards,
// and its data calls (read, pread, preadv, write, seek, flush) fail with 3005 "stream is closed".
class QvdcCloseCall : public QvoQueuedCall<QvdcCloseCall, QvoCloseCall, QvoRunKind::kTerminal> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // The close's own event, then the end of the stream's queue.
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override { waitAndJoinQueue(ctx); }

 private:
  bool run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

class QvdcPreadCall : public QvoPreadCall {
 public:
  explicit QvdcPreadCall(std::shared_ptr<QvoPreadOptions> options) : QvoPreadCall(std::move(options)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvdcPreadvCall : public QvoPreadvCall {
 public:
  explicit QvdcPreadvCall(std::shared_ptr<QvoPreadvOptions> options) : QvoPreadvCall(std::move(options)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Copy of a file or a directory tree inside one bucket; the source stays. Runs on a light task of
// its own, never on a stream's queue.
class QvdcCopyCall : public QvoCopyCall {
 public:
  explicit QvdcCopyCall(std::shared_ptr<QvoCopyOptions> options) : QvoCopyCall(std::move(options)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
