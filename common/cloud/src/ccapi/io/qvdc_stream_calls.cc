#include "ccapi/io/qvdc_stream_calls.h"

#include <map>
#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "ccapi/io/qvdc_io_operation.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_reader.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/qvo_writer.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kCompleteFileKey = "QVO_CLOSE_OPTS_IS_COMPLETE_FILE";

std::shared_ptr<QvoIOContext> streamOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  return ctx != nullptr ? ctx->getIOContext() : nullptr;
}
// A data call on a closed stream fails: the writer would take bytes that never reach the store.
bool refuseClosed(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<QvoIOContext>& io) {
  auto stream = std::dynamic_pointer_cast<QvdcIOContext>(io);
  if (stream == nullptr || !stream->isClosed()) return false;
  ctx->setError(QvoStatusCode::IO_ERROR, "stream is closed");
  return true;
}
// The reader or writer for a data call; null when the handle context has no stream (nothing to
// do), or the stream is closed or was not opened for that direction (ctx then holds the failure:
// a write that the stream cannot take must not look like one that wrote nothing).
std::shared_ptr<QvoReader> readerOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto io = streamOf(ctx);
  if (io == nullptr || refuseClosed(ctx, io)) return nullptr;
  if (io->getReader() == nullptr) ctx->setError(QvoStatusCode::IO_ERROR, "stream is not open for reading");
  return io->getReader();
}
std::shared_ptr<QvoWriter> writerOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto io = streamOf(ctx);
  if (io == nullptr || refuseClosed(ctx, io)) return nullptr;
  if (io->getWriter() == nullptr) ctx->setError(QvoStatusCode::IO_ERROR, "stream is not open for writing");
  return io->getWriter();
}

// The close counter (metrics on) and the end of the stream's labelled series (always).
void countClose(const std::string& counter, const std::shared_ptr<std::string>& id) {
  const std::shared_ptr<QvoMetricsService>& metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics == nullptr) return;
  if (metrics->getMetricsLevel() > 0) metrics->incCounter(QvoMetricsType::STATIC, counter, {}, 1);
  metrics->removeDynamicMetricsByLable({{"uuid", QvoStrUtil::toStrAllowingEmtpy(id)}});
}

}  // namespace

void QvdcReadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoReader> reader = readerOf(ctx);
  if (reader != nullptr) {
    char* buf = _options->getBuf();
    const int64_t length = _options->getLength();
    if (_options->isReadFully()) {
      reader->readFully(ctx, length, buf);
      if (ctx->isOk()) _result = length;
    } else {
      reader->read(ctx, length, buf, _result);
    }
  }
  publishResult();
}

void QvdcWriteCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoWriter> writer = writerOf(ctx);
  if (writer != nullptr) {
    const int64_t length = _options->getLength();
    writer->write(ctx, _options->getBuf(), length);
    if (ctx->isOk()) _result = length;
  }
  publishResult();
}

void QvdcSeekCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoReader> reader = readerOf(ctx);
  _result = -1;
  if (reader != nullptr) {
    const int64_t position = _options->getPosition();
    reader->seek(ctx, position);
    if (ctx->isOk()) _result = position;
  }
  publishResult();
}

void QvdcTellCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoIOContext> io = streamOf(ctx);
  _result = -1;
  if (io != nullptr && io->getWriter() != nullptr) {
    _result = io->getWriter()->tell(ctx);
  } else if (io != nullptr && io->getReader() != nullptr) {
    _result = io->getReader()->tell(ctx);
  }
  publishResult();
}

void QvdcFlushCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoWriter> writer = writerOf(ctx);
  if (writer != nullptr) {
    writer->flush(ctx);
    _result = ctx->isOk();
  }
  publishResult();
}

void QvdcGetFileLengthCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoIOContext> io = streamOf(ctx);
  _result = io != nullptr && io->getReader() != nullptr ? io->getReader()->getFileLength(ctx) : -1;
  publishResult();
}

void QvdcGetFinalizeReplyCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // Asked after close, when the upload it describes is complete or left open.
  std::shared_ptr<QvoIOContext> io = streamOf(ctx);
  if (io != nullptr && io->getWriter() != nullptr) io->getWriter()->getFinalizeReply(ctx, _result);
  publishResult();
}

void QvdcCloseCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

bool QvdcCloseCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<QvoIOContext> io = streamOf(ctx);
  if (io == nullptr) return true;
  const std::shared_ptr<std::string>& id = io->getUUID();
  // Run directly, the close waits for every call queued before it; run by the queue's consumer
  // the join is refused, so a close queued without a callback never waits for itself. Calls
  // submitted from now on are refused.
  drainQueueIfSync(io);
  io->stopQueue();
  if (auto stream = std::dynamic_pointer_cast<QvdcIOContext>(io)) stream->markClosed();

  bool completeFile = _options != nullptr ? _options->isCompleteFile() : true;
  if (_options != nullptr) {
    for (const auto& entry : _options->getAll()) {
      if (entry.first == kCompleteFileKey) {
        completeFile = _options->getBool(entry.first, true);
      } else {
        VLOG(99) << "unknown options " << entry.first;
      }
    }
  }
  if (io->getWriter() != nullptr) {
    io->getWriter()->close(ctx, completeFile);
    countClose("tarvosdk_write_stream_close_count", id);
    if (!ctx->isOk()) return false;
  }
  if (io->getReader() != nullptr) {
    io->getReader()->close(ctx);
    countClose("tarvosdk_read_stream_close_count", id);
    if (!ctx->isOk()) return false;
  }
  return true;
}

void QvdcPreadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoReader> reader = readerOf(ctx);
  if (reader == nullptr) return;
  reader->pread(ctx, _options->getPosition(), _options->getLength(), _options->getBuf(), _result);
}

void QvdcPreadvCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvoReader> reader = readerOf(ctx);
  if (reader == nullptr) return;
  reader->preadv(ctx, _options->getRanges(), _result);
}
