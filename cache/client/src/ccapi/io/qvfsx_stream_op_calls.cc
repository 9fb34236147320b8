/*
 * Runs read, write, seek, tell, length, finalize, close and flush calls on the stream held by a
 * handle context. streamOf finds the stream and needReader its reader; both report a missing piece
 * as INVALID_VALUE in the context and return null. Outcomes travel two ways, as _result and as the
 * context's error, so later steps test ctx->isOk() before they go on. Close has an order to keep:
 * queued calls first, then the writer, then the completion of the file, then the reader.
 */
#include "ccapi/io/qvfsx_stream_op_calls.h"

#include <string>

#include "call/qvfsx_close_call.h"
#include "call/qvfsx_flush_call.h"
#include "call/qvfsx_writer.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_magic_commit_paths.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_io_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvcom_util.h"
#include "core/qvo_reader.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/qvo_writer.h"
#include "core/vev2_glog.h"
#include "readwrite/qvfsx_write_context.h"
#include "readwrite/qvfsx_writer_impl.h"

namespace {

// The stream of a call's handle context; null with 4120 in ctx when the context is not the cache
// store's or carries no stream.
std::shared_ptr<QvfsxIOContext> streamOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // A null context has nowhere to hold an error, so the null return is the only sign.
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
      // readFully gives back no count, so the requested length becomes the result: 4096 bytes
      // asked for gives 4096 on success, and on error _result keeps its earlier value. The plain
      // read is handed _result to fill itself.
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
  // For a null stream neither branch runs: streamOf has already dealt with the error, and ctx may
  // itself be null here.
  if (stream != nullptr && stream->getWriter() == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "Writer is not initialized.");
  } else if (stream != nullptr) {
    const int64_t length = _options->getLength();
    stream->getWriter()->write(ctx, _options->getBuf(), length);
    // The write returns no count, so the full length stands for success.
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
  // The writer, if there is one, has already moved by now; a refusal here gives -1 without moving
  // it back.
  if (ok && stream->getReader() != nullptr) {
    stream->getReader()->seek(ctx, position);
    ok = ctx->isOk();
  }
  // A seek to 4096 yields 4096 if neither side refused, and -1 otherwise.
  _result = ok ? position : -1;
  publishResult();
}

void QvfsxTellOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  _result = -1;
  // On a stream with both sides the writer's offset is the one returned; -1 remains when there is
  // no stream or neither side.
  if (stream != nullptr && stream->getWriter() != nullptr) {
    _result = stream->getWriter()->tell(ctx);
  } else if (stream != nullptr && stream->getReader() != nullptr) {
    _result = stream->getReader()->tell(ctx);
  }
  publishResult();
}

void QvfsxGetFileLengthOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  // The length is asked of the reader alone, so a stream with just a writer gives -1, with no
  // error set here.
  _result = stream != nullptr && stream->getReader() != nullptr ? stream->getReader()->getFileLength(ctx) : -1;
  publishResult();
}

void QvfsxGetFinalizeReplyOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  if (stream != nullptr && stream->getWriter() != nullptr) {
    stream->getWriter()->getFinalizeReply(ctx, _result);
    // The writer fills _result by reference, so it is cleared on error to keep a partly filled
    // reply from the caller.
    if (!ctx->isOk()) _result = nullptr;
  }
  publishResult();
}

bool QvfsxCloseOpCall::completeFileSetting() const {
  bool completeFile = true;
  // A close without options completes the file.
  if (_options == nullptr) return completeFile;
  completeFile = _options->isCompleteFile();
  for (const auto& [key, value] : _options->getAll()) {
    // The keyed option wins over the typed one: with isCompleteFile() false and the key set to
    // true, the answer is true. Other keys cause a warning and leave the answer alone.
    if (key == kCompleteFileKey) {
      completeFile = _options->getBool(key, true);
    } else {
      LOG(WARNING) << "unkown options " << key;
    }
  }
  return completeFile;
}

void QvfsxCloseOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

bool QvfsxCloseOpCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<QvfsxIOContext> stream = streamOf(ctx);
  if (stream == nullptr) return false;
  // Run directly, the close lets every call queued before it run first; on the queue's consumer
  // it never joins its own queue.
  drainQueueIfSync(stream);
  bool completeFile = completeFileSetting();
  // The static cast relies on streamOf, which returns a stream only after its dynamic cast to this
  // type has succeeded.
  auto own = std::static_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  std::shared_ptr<QvfsxContext> store = own->getQvfsxStoreContext();
  const bool magicCommit = store != nullptr && store->getQvfsxConfig() != nullptr &&
                           store->getQvfsxConfig()->isEnableMagicCommit();
  // A magic commit path turns completion off: the writer is closed with false and completeFile2Nss
  // is not run.
  if (completeFile && magicCommit && QvfsxMagicCommitPaths(stream->getPath()).isMagicCommitPath()) completeFile = false;
  if (std::shared_ptr<QvoWriter> writer = stream->getWriter()) {
    // The offset is read before the close and serves afterwards as the file size, so a writer at
    // 1048576 completes a file of 1048576 bytes.
    const int64_t position = writer->tell(ctx);
    writer->close(ctx, completeFile);
    // A failed close returns before completeFile2Nss, so the file is not completed after a writer
    // error.
    if (!ctx->isOk()) return false;
    if (completeFile) completeFile2Nss(ctx, writer, position);
  }
  // An error from completeFile2Nss does not skip the reader's close; the checks on ctx below pick
  // it up and make run return false.
  if (std::shared_ptr<QvoReader> reader = stream->getReader()) {
    reader->close(ctx);
    if (!ctx->isOk()) return false;
  }
  return ctx->isOk();
}

void QvfsxCloseOpCall::completeFile2Nss(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                        const std::shared_ptr<QvoWriter>& writer, int64_t fileSize) {
  auto own = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  if (own == nullptr) return;
  QvfsxCloseCall call;
  call.setWriter(writer);
  call.setFileSize(fileSize);
  call.execute(own);
  // Nothing but logging may follow this return, since it is skipped when level 3 is off.
  if (!VLOG_IS_ON(3)) return;
  std::shared_ptr<QvfsxContext> store = own->getQvfsxStoreContext();
  const char* path = QvoStrUtil::toPrint(store != nullptr ? store->getPath() : nullptr);
  if (own->isOk()) {
    VLOG(3) << "Successfully completeFile2Nss " << path;
  } else {
    VLOG(3) << "Failed to completeFile2Nss " << path << ", errorCode: " << own->getErrCode()
            << ", errorMessage: " << QvoStrUtil::toPrint(own->getErrMsg());
  }
}

// QvfsxFlushCall does the flush on the handle context, and success is read back from that context
// afterwards.
void QvfsxFlushOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto own = std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx);
  if (own == nullptr) {
    if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_VALUE, "qvfsxIOContext is not initialized.");
    publishResult();
    return;
  }
  CommonTimer timer;
  QvfsxFlushCall call;
  call.execute(own);
  _result = own->isOk();
  if (VLOG_IS_ON(3)) {
    if (_result) {
      // The path is looked up for the log line only; a writer of another type, or one without an
      // implementation or write context, leaves it null.
      std::shared_ptr<std::string> path;
      std::shared_ptr<QvfsxIOContext> stream = own->getQvfsxIOContext();
      auto writer = std::dynamic_pointer_cast<QvfsxWriter>(stream != nullptr ? stream->getWriter() : nullptr);
      if (writer != nullptr && writer->getWriterImpl() != nullptr && writer->getWriterImpl()->getWriteContext()) {
        path = writer->getWriterImpl()->getWriteContext()->getPath();
      }
      VLOG(3) << "Successfully Flush " << QvoStrUtil::toPrint(path) << " dur " << timer.elapsed2();
    } else {
      VLOG(3) << "Failed to Flush " << ", errorCode: " << own->getErrCode()
              << ", errorMessage: " << QvoStrUtil::toPrint(own->getErrMsg());
    }
  }
  publishResult();
}
