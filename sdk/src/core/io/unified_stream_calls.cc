#include "core/io/unified_stream_calls.h"

#include "core/io/unified_io_context.h"
#include "core/io/unified_stream_support.h"
#include "core/qvo_status.h"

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
    enqueueCopy<Unified>(ctx, unified_stream::queueOf(ctx), terminal);                                  \
  }

UNIFIED_STREAM_EXECUTE(UnifiedGetFinalizeReplyCall, QvoGetFinalizeReplyCall, QvoGetFinalizeReplyOptions,
                       getFinalizeReply, "get finalize reply", true, true)
UNIFIED_STREAM_EXECUTE(UnifiedFlushCall, QvoFlushCall, QvoFlushOptions, flush, "flush", false, true)
UNIFIED_STREAM_EXECUTE(UnifiedGetFileLengthCall, QvoGetFileLengthCall, QvoGetFileLengthOptions, getFileLength,
                       "get file length", false, false)
UNIFIED_STREAM_EXECUTE(UnifiedReadCall, QvoReadCall, QvoReadOptions, read, "read", false, false)
UNIFIED_STREAM_EXECUTE(UnifiedWriteCall, QvoWriteCall, QvoWriteOptions, write, "write", false, true)
UNIFIED_STREAM_EXECUTE(UnifiedSeekCall, QvoSeekCall, QvoSeekOptions, seek, "seek", false, false)

#undef UNIFIED_STREAM_EXECUTE

// The stream keeps the close's outcome: after a failed close no position is answered, as if the
// bytes were stored, whichever writer backs the stream.
void UnifiedCloseCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto call = unified_stream::forward<QvoCloseCall, QvoCloseOptions>(ctx, *this, true, &QvoIOOperation::closeCall,
                                                                      _options, "close");
  if (call == nullptr) return;
  auto stream = unified_stream::streamOf(ctx);
  if (stream == nullptr) return;
  UnifiedIOContext::noteDataChanged(stream->getRealPath());
  _result = call->getResult();
  if (ctx->isOk() && _result) return stream->noteCloseOutcome(true, 0, std::string());
  // A close that answers false without a status still failed.
  const auto& message = ctx->getErrMsg();
  stream->noteCloseOutcome(false, ctx->isOk() ? QvoStatusCode::GENERIC_FAILURE : ctx->getErrCode(),
                           !ctx->isOk() && message ? *message : std::string("close failed"));
}

void UnifiedCloseCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  enqueueCopy<UnifiedCloseCall>(ctx, unified_stream::queueOf(ctx), true);
}

void UnifiedTellCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto stream = unified_stream::streamOf(ctx);
  int32_t code = 0;
  std::string message;
  if (stream != nullptr && stream->closeFailure(code, message)) {
    UnifiedStoreContext::HandleError(ctx, code, message.c_str());
    _result = -1;
    return;
  }
  auto call = unified_stream::forward<QvoTellCall, QvoTellOptions>(ctx, *this, false, &QvoIOOperation::tellCall,
                                                                    _options, "tell");
  if (call == nullptr) return;
  _result = call->getResult();
}

void UnifiedTellCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  enqueueCopy<UnifiedTellCall>(ctx, unified_stream::queueOf(ctx), false);
}

void UnifiedCloseCall::wait(std::shared_ptr<QvoStoreHandleCtx> ctx) { waitAndJoinQueue(ctx); }

void UnifiedGetFinalizeReplyCall::wait(std::shared_ptr<QvoStoreHandleCtx> ctx) { waitAndJoinQueue(ctx); }
