/*
 * Writes a file to HDFS by passing calls on to an output stream that init opens through the shared
 * backend writer helpers. Apart from write and tell, which have helpers of their own, a stream
 * operation is a lambda that forward runs with a fresh ctx. Unlike the local and object writers,
 * this one also supports seek and writes at a given offset. init has to succeed before the other
 * calls have a stream to work on.
 */
#include "readwrite/qvfsx_client_hdfs_writer.h"

#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "qvfsx_backend_writer_support.h"

namespace bw = qvfsx_backend_writer;

// State, init and constructors come from the shared WriterState; the object writer can't use it
// this way because it needs a narrower stream type.
class QvfsxClientHdfsWriter::Impl : public bw::WriterState {
 public:
  using WriterState::WriterState;
};

QvfsxClientHdfsWriter::QvfsxClientHdfsWriter(std::shared_ptr<QvfsxClientMain> runtime)
    : _impl(std::make_shared<Impl>(std::move(runtime))) {}

QvfsxClientHdfsWriter::~QvfsxClientHdfsWriter() = default;

int QvfsxClientHdfsWriter::init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) {
  return _impl->init(std::move(context), bw::Kind::kHdfs, ctx);
}

void QvfsxClientHdfsWriter::write(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) {
  bw::write(call.get(), _impl->stream);
}

void QvfsxClientHdfsWriter::randomWrite(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) {
  bw::forward(call.get(), _impl->stream, [&](QvfsxFileStoreOutputStream& s, std::shared_ptr<QvoHandleCtx>& fresh) {
    char* data = nullptr;
    int64_t length = 0;
    bw::bufferOf(*call, &data, &length);
    // The position comes from the call itself, so a random write needs no seek before it.
    s.write(fresh, call->getOffset(), data, length);
  });
}

void QvfsxClientHdfsWriter::seek(std::shared_ptr<QvfsxBlockletWriterSeekCall> call) {
  bw::forward(call.get(), _impl->stream, [&](QvfsxFileStoreOutputStream& s, std::shared_ptr<QvoHandleCtx>& fresh) {
    s.seek(fresh, call->getPosition());
  });
}

int64_t QvfsxClientHdfsWriter::tell(std::shared_ptr<QvoHandleCtx>& ctx) { return bw::tell(_impl->stream, ctx); }

void QvfsxClientHdfsWriter::close(std::shared_ptr<QvfsxBlockletWriterFinalizeCall> call) {
  // The result of forward is used for the log line alone; the method returns nothing, so callers
  // learn the outcome through the call.
  if (bw::forward(call.get(), _impl->stream,
                  [](QvfsxFileStoreOutputStream& s, std::shared_ptr<QvoHandleCtx>& fresh) { s.close(fresh); })) {
    VLOG(99) << "Successfully close hdfs writer.";
  }
}

void QvfsxClientHdfsWriter::cleanUp() {}

void QvfsxClientHdfsWriter::flush(std::shared_ptr<QvfsxBlockletWriterFlushCall> call) {
  bw::forward(call.get(), _impl->stream,
              [](QvfsxFileStoreOutputStream& s, std::shared_ptr<QvoHandleCtx>& fresh) { s.flush(fresh); });
}

bool QvfsxClientHdfsWriter::isFlushEnabled() { return true; }
