#include "readwrite/qvfsx_client_hdfs_writer.h"

#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "qvfsx_backend_writer_support.h"

namespace bw = qvfsx_backend_writer;

class QvfsxClientHdfsWriter::Impl {
 public:
  explicit Impl(std::shared_ptr<QvfsxClientMain> r) : runtime(std::move(r)) {}

  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxWriteContext> writeContext;
  std::shared_ptr<QvfsxFileStore> store;
  std::shared_ptr<QvfsxPath> path;
  QvfsxFileStore::OutputStreamPtr stream;
};

QvfsxClientHdfsWriter::QvfsxClientHdfsWriter(std::shared_ptr<QvfsxClientMain> runtime)
    : _impl(std::make_shared<Impl>(std::move(runtime))) {}

QvfsxClientHdfsWriter::~QvfsxClientHdfsWriter() = default;

int QvfsxClientHdfsWriter::init(std::shared_ptr<QvfsxWriteContext> context, std::shared_ptr<QvoHandleCtx>& ctx) {
  _impl->writeContext = std::move(context);
  bw::Opened opened;
  const int rc = bw::open(_impl->runtime, _impl->writeContext, bw::Kind::kHdfs, ctx, opened);
  _impl->path = opened.path;
  _impl->store = opened.store;
  if (rc == 0) _impl->stream = opened.stream;
  return rc;
}

void QvfsxClientHdfsWriter::write(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) {
  bw::write(call.get(), _impl->stream);
}

void QvfsxClientHdfsWriter::randomWrite(std::shared_ptr<QvfsxBlockletWriterWriteCall> call) {
  bw::forward(call.get(), _impl->stream, [&](QvfsxFileStoreOutputStream& s, std::shared_ptr<QvoHandleCtx>& fresh) {
    char* data = nullptr;
    int64_t length = 0;
    bw::bufferOf(*call, &data, &length);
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
