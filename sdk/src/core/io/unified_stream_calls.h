// Calls on a stream opened through the unified store: close, flush, get file length, get
// finalize reply, read, write, seek and tell. Each goes to the back-end store and back-end stream
// recorded at open. An asynchronous run queues a copy on the stream's execution queue, so the
// queued calls of one stream run one at a time in submission order; close and get finalize reply
// end the queue.
#pragma once

#include <memory>

#include "core/qvo_io_calls.h"

#define UNIFIED_STREAM_CALL_CLASS(Unified, Core, Options)                                        \
  class Unified : public Core {                                                        \
   public:                                                                             \
    explicit Unified(std::shared_ptr<Options> options) : Core(std::move(options)) {}  \
    Unified(const Unified& other) = default;                                           \
    ~Unified() override = default;                                                     \
    void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                     \
    void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                \
  };

// Terminal calls: a synchronous run first drains the stream's queue; an asynchronous run stops
// the queue after queueing, and its wait also joins the queue.
#define UNIFIED_TERMINAL_CALL_CLASS(Unified, Core, Options)                                      \
  class Unified : public Core {                                                        \
   public:                                                                             \
    explicit Unified(std::shared_ptr<Options> options) : Core(std::move(options)) {}  \
    Unified(const Unified& other) = default;                                           \
    ~Unified() override = default;                                                     \
    void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                     \
    void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                \
    void wait(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                        \
  };

UNIFIED_TERMINAL_CALL_CLASS(UnifiedCloseCall, QvoCloseCall, QvoCloseOptions)
UNIFIED_TERMINAL_CALL_CLASS(UnifiedGetFinalizeReplyCall, QvoGetFinalizeReplyCall, QvoGetFinalizeReplyOptions)
UNIFIED_STREAM_CALL_CLASS(UnifiedFlushCall, QvoFlushCall, QvoFlushOptions)
UNIFIED_STREAM_CALL_CLASS(UnifiedGetFileLengthCall, QvoGetFileLengthCall, QvoGetFileLengthOptions)
UNIFIED_STREAM_CALL_CLASS(UnifiedReadCall, QvoReadCall, QvoReadOptions)
UNIFIED_STREAM_CALL_CLASS(UnifiedWriteCall, QvoWriteCall, QvoWriteOptions)
UNIFIED_STREAM_CALL_CLASS(UnifiedSeekCall, QvoSeekCall, QvoSeekOptions)
UNIFIED_STREAM_CALL_CLASS(UnifiedTellCall, QvoTellCall, QvoTellOptions)

#undef UNIFIED_TERMINAL_CALL_CLASS
#undef UNIFIED_STREAM_CALL_CLASS
