// The stream calls of the file-system store. Open resolves the caller's path (once more through
// its symbolic links after 4133) and makes the stream context; every later call finds its stream
// through the QvfsIOContext of its handle context and forwards to the stream's reader or writer. A
// stream without the reader or writer a call needs is not an error: the result says nothing was
// done.
//
// Run asynchronously, open runs on a light task of its own, pread and preadv each on one of their
// own beside the queue, the other calls on the stream's execution queue in submission order; close
// stops the queue after queueing itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/qvo_io_calls.h"
#include "core/qvo_queued_call.h"

class QvfsReader;
class QvfsStoreHandleCtx;
class QvfsWriter;

class QvfsOpenCall : public QvoQueuedCall<QvfsOpenCall, QvoOpenCall, QvoRunKind::kTask> {
 public:
  static constexpr int32_t kReadBits = 0x30000;
  static constexpr int32_t kWriteBits = 0x8007;
  static constexpr int32_t kMaxFlags = 262142;
  // The C interface's write-only bit. It asks for writing, not for the output stream's random
  // writes (the same bit there): files are written sequentially unless the store forces random
  // writes ("delta.enable").
  static constexpr int32_t kWriteOnly = 0x8000;
  static constexpr int32_t kCreate = 0x1;

  // The output stream's flag word of an open's flags: the write-only bit dropped; when it was the
  // only write bit, the open creates the file (an existing one is refused, as without it).
  static int32_t outputStreamFlags(int32_t flags);
  static constexpr const char* kUuidKey = "QVO_OPEN_OPTS_READ_WRITE_UUID";
  static constexpr const char* kBlockSizeKey = "QVO_CREATE_OPTS_BLOCKSIZE";
  static constexpr const char* kCreateParentKey = "QVO_CREATE_OPTS_IS_CREATE_PARENT";
  static constexpr const char* kReplicationKey = "QVO_CREATE_OPTS_REPLICATION";
  static constexpr int64_t kDefaultBlockSize = 134217728;

  explicit QvfsOpenCall(std::shared_ptr<QvoOpenOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~QvfsOpenCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // A reader over a newly opened input stream of `path`; null with the failure in ctx.
  std::shared_ptr<QvfsReader> openReader(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                         const std::shared_ptr<std::string>& path,
                                         const std::shared_ptr<std::string>& uuid);
  // A writer over a newly opened output stream of `path`; null with the failure in ctx.
  std::shared_ptr<QvfsWriter> openWriter(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                         const std::shared_ptr<std::string>& path,
                                         const std::shared_ptr<std::string>& uuid);

 private:
  std::shared_ptr<QvoIOContext> openStream(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                           const std::shared_ptr<std::string>& path,
                                           const std::shared_ptr<std::string>& uuid);
};

class QvfsReadCall : public QvoQueuedCall<QvfsReadCall, QvoReadCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// All or nothing: the result is the length asked for once the writer took every byte, else 0.
class QvfsWriteCall : public QvoQueuedCall<QvfsWriteCall, QvoWriteCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// True once the writer flushed; false without a writer (no status then).
class QvfsFlushCall : public QvoQueuedCall<QvfsFlushCall, QvoFlushCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvfsSeekCall : public QvoQueuedCall<QvfsSeekCall, QvoSeekCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvfsTellCall : public QvoQueuedCall<QvfsTellCall, QvoTellCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvfsGetFileLengthCall : public QvoQueuedCall<QvfsGetFileLengthCall, QvoGetFileLengthCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Closes the writer, then the reader; each close counts (metrics on) and ends the stream's "uuid"
// series. Run directly on a stream whose queue was started, it first lets every queued call run.
class QvfsCloseCall : public QvoQueuedCall<QvfsCloseCall, QvoCloseCall, QvoRunKind::kTerminal> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // The close's own event, then the end of the stream's queue.
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override { waitAndJoinQueue(std::move(ctx)); }

 private:
  bool run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
};

class QvfsPreadCall : public QvoPreadCall {
 public:
  explicit QvfsPreadCall(std::shared_ptr<QvoPreadOptions> options) : QvoPreadCall(std::move(options)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvfsPreadvCall : public QvoPreadvCall {
 public:
  explicit QvfsPreadvCall(std::shared_ptr<QvoPreadvOptions> options) : QvoPreadvCall(std::move(options)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
