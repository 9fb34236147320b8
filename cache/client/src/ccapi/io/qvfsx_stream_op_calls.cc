#include "ccapi/io/qvfsx_stream_op_calls.h"

#include <string>

#include "call/qvfsx_io_context.h"
#include "ccapi/common/qvfsx_store_handle_ctx.h"
#include "core/qvo_reader.h"
#include "core/qvo_status.h"
#include "core/qvo_writer.h"

namespace {

// The stream of a call's handle context; null with 4120 in ctx when the context is not the cache
// store's or carries no stream.
std::shared_ptr<QvfsxIOContext> streamOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  if (ctx == nullptr) return nullptr;
  auto own = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  std::shared_ptr<QvfsxIOContext> stream = own != nullptr ? own->getQvfsxIOContext() : nullptr;
  if (stream == nullptr) ctx->setError(QvoStatusCode::INVALID_VALUE, "qvfsxIOContext is not initialized.");
  return stream;
}

// The stream's reader; null with 4120 in ctx when the stream has none.
std::shared_ptr<QvoReader> needReader(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  if (stream == nullptr) return nullptr;
  if (stream->getReader() == nullptr) ctx->setError(QvoStatusCode::INVALID_VALUE, "Reader is not initialized.");
  return stream->getReader();
}

}  // namespace

void QvfsxReadOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoReader> reader = needReader(ctx);
  if (reader != nullptr) {
    const int64_t length = _options->getLength();
    if (_options->isReadFully()) {
      reader->readFully(ctx, length, _options->getBuf());
      if (ctx->isOk()) _result = length;
    } else {
      reader->read(ctx, length, _options->getBuf(), _result);
    }
  }
  publishResult();
}

void QvfsxPreadOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoReader> reader = needReader(ctx);
  if (reader == nullptr) return;
  reader->pread(ctx, _options->getPosition(), _options->getLength(), _options->getBuf(), _result);
}

void QvfsxWriteOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  if (stream != nullptr && stream->getWriter() == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "Writer is not initialized.");
  } else if (stream != nullptr) {
    const int64_t length = _options->getLength();
    stream->getWriter()->write(ctx, _options->getBuf(), length);
    if (ctx->isOk()) _result = length;
  }
  publishResult();
}

void QvfsxSeekOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  const int64_t position = _options->getPosition();
  bool ok = stream != nullptr;
  // Writer first; a refusal leaves the reader where it was.
  if (ok && stream->getWriter() != nullptr) {
    stream->getWriter()->seek(ctx, position);
    ok = ctx->isOk();
  }
  if (ok && stream->getReader() != nullptr) {
    stream->getReader()->seek(ctx, position);
    ok = ctx->isOk();
  }
  _result = ok ? position : -1;
  publishResult();
}

void QvfsxTellOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  _result = -1;
  if (stream != nullptr && stream->getWriter() != nullptr) {
    _result = stream->getWriter()->tell(ctx);
  } else if (stream != nullptr && stream->getReader() != nullptr) {
    _result = stream->getReader()->tell(ctx);
  }
  publishResult();
}

void QvfsxGetFileLengthOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  _result = stream != nullptr && stream->getReader() != nullptr ? stream->getReader()->getFileLength(ctx) : -1;
  publishResult();
}

void QvfsxGetFinalizeReplyOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  if (stream != nullptr && stream->getWriter() != nullptr) {
    stream->getWriter()->getFinalizeReply(ctx, _result);
    if (!ctx->isOk()) _result = nullptr;
  }
  publishResult();
}
