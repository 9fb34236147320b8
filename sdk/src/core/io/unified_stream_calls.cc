#include "core/io/unified_stream_calls.h"

#include "core/io/unified_io_context.h"
#include "core/io/unified_stream_support.h"

// Calls that change the stream's data advance the data generation of its file once the back end
// has run them, so no cached positional read of the old bytes is served afterwards.
#define UNIFIED_STREAM_EXECUTE(Unified, Core, Options, lower, words, terminal, changesData)                 \
  void Unified::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {                                         \
    auto call = unified_stream::forward<Core, Options>(ctx, *this, terminal, &QvoIOOperation::lower##Call, \
                                                       _options, words);                                 \
    if (call == nullptr) return;                                                                         \
    if (changesData) {                                                                                   \
      auto stream = unified_stream::streamOf(ctx);                                                       \
      UnifiedIOContext::noteDataChanged(stream ? stream->getRealPath() : nullptr);                       \
    }                                                                                                    \
    _result = call->getResult();                                                                         \
  }                                                                                                      \
  void Unified::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {                                    \
    enqueueCopy<Unified>(ctx, unified_stream::streamOf(ctx), terminal);                                  \
  }

UNIFIED_STREAM_EXECUTE(UnifiedCloseCall, QvoCloseCall, QvoCloseOptions, close, "close", true, true)
UNIFIED_STREAM_EXECUTE(UnifiedGetFinalizeReplyCall, QvoGetFinalizeReplyCall, QvoGetFinalizeReplyOptions,
                       getFinalizeReply, "get finalize reply", true, true)
UNIFIED_STREAM_EXECUTE(UnifiedFlushCall, QvoFlushCall, QvoFlushOptions, flush, "flush", false, true)
UNIFIED_STREAM_EXECUTE(UnifiedGetFileLengthCall, QvoGetFileLengthCall, QvoGetFileLengthOptions, getFileLength,
                       "get file length", false, false)
UNIFIED_STREAM_EXECUTE(UnifiedReadCall, QvoReadCall, QvoReadOptions, read, "read", false, false)
UNIFIED_STREAM_EXECUTE(UnifiedWriteCall, QvoWriteCall, QvoWriteOptions, write, "write", false, true)
UNIFIED_STREAM_EXECUTE(UnifiedSeekCall, QvoSeekCall, QvoSeekOptions, seek, "seek", false, false)
UNIFIED_STREAM_EXECUTE(UnifiedTellCall, QvoTellCall, QvoTellOptions, tell, "tell", false, false)

#undef UNIFIED_STREAM_EXECUTE

void UnifiedCloseCall::wait(std::shared_ptr<QvoStoreHandleCtx> ctx) { waitAndJoinQueue(ctx); }

void UnifiedGetFinalizeReplyCall::wait(std::shared_ptr<QvoStoreHandleCtx> ctx) { waitAndJoinQueue(ctx); }
