/*
 * Writes a file to local storage through a stream that init opens with the shared backend writer
 * helpers. write, tell and close work on that stream, while seek and randomWrite are refused as
 * not supported, so data goes in through write alone.
 */
#include "readwrite/qvfsx_client_local_writer.h"

#include "common/qvfsx_error_code_parser.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "qvfsx_backend_writer_support.h"

namespace bw = qvfsx_backend_writer;

class QvfsxClientLocalWriter::Impl : public bw::WriterState {
 public:
  using WriterState::WriterState;
};

QvfsxClientLocalWriter::QvfsxClientLocalWriter(std::shared_ptr<QvfsxClientMain> runtime)
    : _impl(std::make_shared<Impl>(std::move(runtime))) {}

QvfsxClientLocalWriter::~QvfsxClientLocalWriter() = default;

int QvfsxClientLocalWriter::init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) {
  return _impl->init(std::move(context), bw::Kind::kLocal, ctx);
}

void QvfsxClientLocalWriter::write(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) {
  bw::write(call.get(), _impl->stream);
}

void QvfsxClientLocalWriter::randomWrite(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) {
  // refuse takes the call by reference, so a null call has to be dropped here; the refusal is
  // delivered through the call.
  if (call) bw::refuse(*call, QvfsxErrorCode::kNotSupported, "Local not support randomWrite currently.");
}

void QvfsxClientLocalWriter::seek(std::shared_ptr<QvfsxBlockletWriterSeekCall> call) {
  if (call) bw::refuse(*call, QvfsxErrorCode::kNotSupported, "Local not support seek currently.");
}

int64_t QvfsxClientLocalWriter::tell(std::shared_ptr<QvoHandleCtx>& ctx) { return bw::tell(_impl->stream, ctx); }

void QvfsxClientLocalWriter::close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call) {
  if (bw::forward(call.get(), _impl->stream,
                  [](QvfsxFileStoreOutputStream& s, std::shared_ptr<QvoHandleCtx>& fresh) { s.close(fresh); })) {
    LOG(INFO) << "close local writer.";
  }
}

void QvfsxClientLocalWriter::cleanUp() {}

void QvfsxClientLocalWriter::flush(std::shared_ptr<QvfsxBlockletWriterFlushCall> call) {
  // Replies at once without calling the stream, so this reply does not show that earlier writes
  // were pushed out.
  if (call) call->processReply(nullptr);
}

// True even with no stream open, unlike in the object writer, since flush here does not need one.
bool QvfsxClientLocalWriter::isFlushEnabled() { return true; }
