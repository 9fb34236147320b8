/*
 * Writes a file to an object store through a stream that init opens with the shared backend writer
 * helpers. The stream is kept as an object output stream because the finalize reply, the flush
 * check and a close with a complete-file flag are asked of that type. seek and randomWrite are
 * refused as not supported. Before a successful init there is no stream: getFinalizeReply then
 * reports an error and isFlushEnabled answers false.
 */
#include "readwrite/qvfsx_client_object_writer.h"

#include "common/qvfsx_error_code_parser.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "filestore/qvfsx_object_file_store.h"
#include "qvfsx_backend_writer_support.h"

namespace bw = qvfsx_backend_writer;

// Holds its own fields instead of deriving from the shared WriterState, with stream typed for
// object stores.
class QvfsxClientObjectWriter::Impl {
 public:
  explicit Impl(std::shared_ptr<QvfsxClientMain> r) : runtime(std::move(r)) {}

  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxWriteContext> writeContext;
  std::shared_ptr<QvfsxObjectOutputStream> stream;
  std::shared_ptr<QvfsxFileStore> store;
  std::shared_ptr<QvfsxPath> path;

  int init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) {
    writeContext = std::move(context);
    bw::Opened opened;
    const int rc = bw::open(runtime, writeContext, bw::Kind::kObject, ctx, opened);
    // path and store are kept even when opening fails, but stream is set only at the very end, so
    // a first init that fails leaves it null.
    path = opened.path;
    store = opened.store;
    if (rc != 0) return rc;
    // open hands back the general stream type. If it is not an object stream, init fails and this
    // writer's hold on it ends with the local opened.
    auto objectStream = std::dynamic_pointer_cast<QvfsxObjectOutputStream>(opened.stream);
    if (!objectStream) {
      ctx->setError(QvfsxErrorCode::kIoError, "Not object output stream created");
      return -1;
    }
    stream = std::move(objectStream);
    return 0;
  }

  // completeFile has three states: null picks the stream's close without a flag, and otherwise the
  // true or false it points to is passed on. It points into the caller's frame, so it must not be
  // kept after this call returns.
  void close(QvfsxBlockletWriterFinalizeCall* call, const bool* completeFile) {
    const bool ok = bw::forward(call, stream, [&](QvfsxObjectOutputStream& s, std::shared_ptr<QvoHandleCtx>& fresh) {
      if (completeFile == nullptr) {
        s.close(fresh);
      } else {
        s.close(fresh, *completeFile);
      }
    });
    if (!ok) return;
    if (completeFile == nullptr) {
      VLOG(99) << "Successfully close object writer.";
    } else {
      VLOG(99) << "Successfully close object writer with complete file";
    }
  }
};

QvfsxClientObjectWriter::QvfsxClientObjectWriter(std::shared_ptr<QvfsxClientMain> runtime)
    : _impl(std::make_shared<Impl>(std::move(runtime))) {}

QvfsxClientObjectWriter::~QvfsxClientObjectWriter() = default;

int QvfsxClientObjectWriter::init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) {
  return _impl->init(std::move(context), ctx);
}

void QvfsxClientObjectWriter::write(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) {
  bw::write(call.get(), _impl->stream);
}

void QvfsxClientObjectWriter::randomWrite(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) {
  if (call) bw::refuse(*call, QvfsxErrorCode::kNotSupported, "Object not support randomWrite currently.");
}

void QvfsxClientObjectWriter::seek(std::shared_ptr<QvfsxBlockletWriterSeekCall> call) {
  if (call) bw::refuse(*call, QvfsxErrorCode::kNotSupported, "Object not support seek currently.");
}

int64_t QvfsxClientObjectWriter::tell(std::shared_ptr<QvoHandleCtx>& ctx) { return bw::tell(_impl->stream, ctx); }

void QvfsxClientObjectWriter::close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call) {
  _impl->close(call.get(), nullptr);
}

void QvfsxClientObjectWriter::close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call, bool completeFile) {
  // Passing the address marks the flag as given, so false reaches the stream as false and is not
  // taken for a missing flag.
  _impl->close(call.get(), &completeFile);
}

void QvfsxClientObjectWriter::getFinalizeReply(std::shared_ptr<QvoHandleCtx>& ctx,
                                               std::shared_ptr<QvoGetFinalizeReplyResult>& result) {
  // ctx is a reference, so a context made here also reaches the caller, who can read the error
  // from it. Without a stream, result is left as it was.
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  if (!_impl->stream) {
    ctx->setError(QvfsxErrorCode::kNotSupported, bw::kNoStream);
    return;
  }
  _impl->stream->getFinalizeReply(ctx, result);
}

void QvfsxClientObjectWriter::cleanUp() {}

void QvfsxClientObjectWriter::flush(std::shared_ptr<QvfsxBlockletWriterFlushCall> call) {
  bw::forward(call.get(), _impl->stream,
              [](QvfsxObjectOutputStream& s, std::shared_ptr<QvoHandleCtx>& fresh) { s.flush(fresh); });
}

bool QvfsxClientObjectWriter::isFlushEnabled() {
  if (!_impl->stream) return false;
  // The stream decides whether flushing is possible. An error from that question lands in the
  // scratch ctx and is dropped, so the caller sees only the bool.
  auto scratch = std::make_shared<QvoHandleCtx>();
  return _impl->stream->isFlushEnabled(scratch);
}
