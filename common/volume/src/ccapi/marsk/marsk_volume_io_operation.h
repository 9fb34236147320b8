// Stream group of the volume store (family 2) and its calls. A volume file is read through the
// object store's reader that open makes under the volume's storage location; the volume adds no
// buffering and no position of its own. Every writing operation is refused with 4001.
//
// Run asynchronously, open runs on a light task of its own, pread on one of its own beside the
// queue, and read, seek, tell, file length and close on the stream's execution queue in
// submission order (close stops the queue). A call submitted after the stream was closed fails
// with 4001 "stream is closed" and completes at once (callback, then event).
#pragma once

#include <memory>

#include "core/qvo_io_calls.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_queued_call.h"

class MarskVolumeIOContext;

class MarskVolumeIOOperation : public QvoIOOperation {
 public:
  MarskVolumeIOOperation() = default;
  ~MarskVolumeIOOperation() override = default;

#define MARSK_IO_FACTORY(lower, Upper, base)                                            \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  QVO_IO_OPERATIONS(MARSK_IO_FACTORY)
#undef MARSK_IO_FACTORY
};

namespace marsk_stream {
// True (and the run completed with 4001 "stream is closed") when ctx's stream was closed.
bool refuseSubmission(QvoOperationCall& call, const std::shared_ptr<QvoOperationCall>& self,
                      const std::shared_ptr<QvoStoreHandleCtx>& ctx);
}  // namespace marsk_stream

// A queued (or, for open, task-run) stream call of the volume store.
template <typename Self, typename Base, QvoRunKind kRun = QvoRunKind::kQueued>
class MarskVolumeStreamCall : public QvoQueuedCall<Self, Base, kRun> {
 public:
  using QvoQueuedCall<Self, Base, kRun>::QvoQueuedCall;
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    if (kRun != QvoRunKind::kTask && marsk_stream::refuseSubmission(*this, this->weak_from_this().lock(), ctx)) return;
    QvoQueuedCall<Self, Base, kRun>::asyncExecute(std::move(ctx));
  }
};

class MarskVolumeOpenCall : public MarskVolumeStreamCall<MarskVolumeOpenCall, QvoOpenCall, QvoRunKind::kTask> {
 public:
  // Open flags that ask for a writer.
  static constexpr int32_t kWriteBits = 0x1 | 0x2 | 0x4 | 0x8000 | 0x20000;
  using MarskVolumeStreamCall::MarskVolumeStreamCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class MarskVolumeCloseCall : public MarskVolumeStreamCall<MarskVolumeCloseCall, QvoCloseCall, QvoRunKind::kTerminal> {
 public:
  using MarskVolumeStreamCall::MarskVolumeStreamCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // The close's own event, then the end of the stream's queue.
  void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override { waitAndJoinQueue(ctx); }
};

class MarskVolumeReadCall : public MarskVolumeStreamCall<MarskVolumeReadCall, QvoReadCall> {
 public:
  using MarskVolumeStreamCall::MarskVolumeStreamCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class MarskVolumeSeekCall : public MarskVolumeStreamCall<MarskVolumeSeekCall, QvoSeekCall> {
 public:
  using MarskVolumeStreamCall::MarskVolumeStreamCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class MarskVolumeTellCall : public MarskVolumeStreamCall<MarskVolumeTellCall, QvoTellCall> {
 public:
  using MarskVolumeStreamCall::MarskVolumeStreamCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class MarskVolumeGetFileLengthCall : public MarskVolumeStreamCall<MarskVolumeGetFileLengthCall, QvoGetFileLengthCall> {
 public:
  using MarskVolumeStreamCall::MarskVolumeStreamCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Runs on a light task of its own; never moves the stream position.
class MarskVolumePreadCall : public QvoPreadCall {
 public:
  explicit MarskVolumePreadCall(std::shared_ptr<QvoPreadOptions> options) : QvoPreadCall(std::move(options)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
