// The stream calls of the cache store. Open hands the request to the cache client's open call,
// which builds the stream's I/O context with its reader or writer facade; every later call finds
// its stream through the I/O context of its handle context and forwards to that facade, whose
// status is the call's outcome. Read, pread and write on a stream without the facade they need
// fail with 4120; seek, tell and file length answer without one (position, -1, -1).
//
// Run asynchronously, open runs on a light task of its own (its timed wait waits for the run),
// pread on one of its own beside the queue, the other calls on the stream's execution queue in
// submission order, each as a copy whose call id is the queue id; close stops the queue after
// queueing itself, and its wait also joins the queue.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_io_calls.h"
#include "core/qvo_queued_call.h"

class QvfsxStoreConfig;
class QvoWriter;

class QvfsxOpenOpCall : public QvoQueuedCall<QvfsxOpenOpCall, QvoOpenCall, QvoRunKind::kTask> {
 public:
  static constexpr const char* kCreateParentKey = "QVO_CREATE_OPTS_IS_CREATE_PARENT";
  static constexpr const char* kChecksumKey = "QVO_CREATE_OPTS_OBJECT_CHECKSUM2";
  static constexpr const char* kMagicRealPathKey = "QVO_OPEN_OPTS_WRITE_MAGIC_REAL_PATH";
  static constexpr const char* kMagicDestinationKeyKey = "QVO_OPEN_OPTS_WRITE_MAGIC_DESTINATION_KEY";
  static constexpr const char* kMagicUriKey = "QVO_OPEN_OPTS_WRITER_MAGIC_URI";
  static constexpr const char* kReadPolicyKey = "fs.option.openfile.read.policy";

  explicit QvfsxOpenOpCall(std::shared_ptr<QvoOpenOptions> options) : QvoQueuedCall(std::move(options)) {}
  ~QvfsxOpenOpCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // True when read profiles are on and the read policy holds a columnar keyword.
  bool checkIsColumnar(const std::shared_ptr<QvfsxStoreConfig>& config) const;
};

class QvfsxReadOpCall : public QvoQueuedCall<QvfsxReadOpCall, QvoReadCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Runs on a light task of its own when asynchronous (the core's positional-read form).
class QvfsxPreadOpCall : public QvoPreadCall {
 public:
  explicit QvfsxPreadOpCall(std::shared_ptr<QvoPreadOptions> options) : QvoPreadCall(std::move(options)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// The result is the length asked for once the writer took it, else 0.
class QvfsxWriteOpCall : public QvoQueuedCall<QvfsxWriteOpCall, QvoWriteCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Writer first, then reader; -1 once a facade refuses (the other is not moved).
class QvfsxSeekOpCall : public QvoQueuedCall<QvfsxSeekOpCall, QvoSeekCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvfsxTellOpCall : public QvoQueuedCall<QvfsxTellOpCall, QvoTellCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvfsxGetFileLengthOpCall : public QvoQueuedCall<QvfsxGetFileLengthOpCall, QvoGetFileLengthCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Closes the writer (completing the file at the namespace service unless told not to, or the
// path is a magic-commit staging path), then the reader. Run directly on a stream whose queue was
// started, it first lets every queued call run.
class QvfsxCloseOpCall : public QvoQueuedCall<QvfsxCloseOpCall, QvoCloseCall, QvoRunKind::kTerminal> {
 public:
  static constexpr const char* kCompleteFileKey = "QVO_CLOSE_OPTS_IS_COMPLETE_FILE";

  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // The close's own event, then the end of the stream's queue.
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override { waitAndJoinQueue(std::move(ctx)); }
  // Completes the written file at the namespace service with `fileSize` as its length.
  void completeFile2Nss(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<QvoWriter>& writer,
                        int64_t fileSize);

 private:
  bool run(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  bool completeFileSetting() const;
};

// Flushes the writer and tells the namespace service the length written so far.
class QvfsxFlushOpCall : public QvoQueuedCall<QvfsxFlushOpCall, QvoFlushCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// The writer's finalize reply; null without a writer or when the writer fails.
class QvfsxGetFinalizeReplyOpCall : public QvoQueuedCall<QvfsxGetFinalizeReplyOpCall, QvoGetFinalizeReplyCall> {
 public:
  using QvoQueuedCall::QvoQueuedCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
