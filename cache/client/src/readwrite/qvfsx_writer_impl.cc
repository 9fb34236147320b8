#include "readwrite/qvfsx_writer_impl.h"

#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"

namespace {

constexpr int32_t kNotBuilt = 14001;

std::shared_ptr<std::string> notBuilt() { return std::make_shared<std::string>("not built yet"); }

}  // namespace

struct QvfsxWriterImpl::Impl {
  std::shared_ptr<QvfsxClientMain> runtime;
  std::shared_ptr<QvfsxWriteContext> context;
  std::shared_ptr<QvfsxClientAbstractWriter> backend;
  std::shared_ptr<QvfsxOnWriteCacheWriter> cacheWriter;
  std::shared_ptr<QvfsxWriteCacheContext> cacheContext;
  int64_t writePosition = 0;
  int64_t cachedPosition = 0;
  int64_t bufferedBytes = 0;
};

QvfsxWriterImpl::QvfsxWriterImpl(std::shared_ptr<QvfsxClientMain> runtime) : _impl(std::make_unique<Impl>()) {
  _impl->runtime = std::move(runtime);
}

QvfsxWriterImpl::~QvfsxWriterImpl() { cleanUp(); }

int QvfsxWriterImpl::init(const std::shared_ptr<QvfsxWriteContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx) {
  _impl->context = context;
  if (ctx) ctx->setError(kNotBuilt, notBuilt());
  return -1;
}

void QvfsxWriterImpl::write(const std::shared_ptr<QvfsxBlockletWriterWriteCall>& call) {
  call->processError(kNotBuilt, notBuilt());
}

void QvfsxWriterImpl::randomWrite(const std::shared_ptr<QvfsxBlockletWriterWriteCall>& call) {
  call->processError(kNotBuilt, notBuilt());
}

void QvfsxWriterImpl::seek(const std::shared_ptr<QvfsxBlockletWriterSeekCall>& call) {
  call->processError(kNotBuilt, notBuilt());
}

void QvfsxWriterImpl::flush(const std::shared_ptr<QvfsxBlockletWriterFlushCall>& call) {
  call->processError(kNotBuilt, notBuilt());
}

int64_t QvfsxWriterImpl::tell(const std::shared_ptr<QvoHandleCtx>&) { return _impl->writePosition; }

void QvfsxWriterImpl::close(const std::shared_ptr<QvfsxBlockletWriterFinalizeCall>& call) {
  call->processError(kNotBuilt, notBuilt());
}

void QvfsxWriterImpl::close(const std::shared_ptr<QvfsxBlockletWriterFinalizeCall>& call, bool) {
  call->processError(kNotBuilt, notBuilt());
}

bool QvfsxWriterImpl::isFlushEnabled() { return false; }

void QvfsxWriterImpl::getFinalizeReply(const std::shared_ptr<QvoHandleCtx>& ctx,
                                       std::shared_ptr<QvoGetFinalizeReplyResult>&) {
  if (ctx) ctx->setError(kNotBuilt, notBuilt());
}

void QvfsxWriterImpl::cleanUp() {
  _impl->backend.reset();
  _impl->cacheWriter.reset();
}

const std::shared_ptr<QvfsxWriteContext>& QvfsxWriterImpl::getWriteContext() const { return _impl->context; }
const std::shared_ptr<QvfsxClientAbstractWriter>& QvfsxWriterImpl::getBackendWriter() const { return _impl->backend; }
const std::shared_ptr<QvfsxOnWriteCacheWriter>& QvfsxWriterImpl::getCacheWriter() const { return _impl->cacheWriter; }
const std::shared_ptr<QvfsxWriteCacheContext>& QvfsxWriterImpl::getWriteCacheContext() const {
  return _impl->cacheContext;
}
int64_t QvfsxWriterImpl::getWritePosition() const { return _impl->writePosition; }
int64_t QvfsxWriterImpl::getCachedPosition() const { return _impl->cachedPosition; }
int64_t QvfsxWriterImpl::getBufferedBytes() const { return _impl->bufferedBytes; }
