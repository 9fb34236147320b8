#include "readwrite/qvfsx_cache_reader_impl.h"

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "readwrite/qvfsx_inner_reader.h"

QvfsxCacheReaderImpl::QvfsxCacheReaderImpl(std::shared_ptr<QvfsxClientMain> runtime)
    : QvfsxReaderImpl(std::move(runtime)) {}

QvfsxCacheReaderImpl::~QvfsxCacheReaderImpl() = default;

int32_t QvfsxCacheReaderImpl::init(const std::shared_ptr<QvfsxReadContext>& context,
                                   const std::shared_ptr<QvoHandleCtx>& ctx) {
  std::atomic_store(&_context, context);
  if (ctx) ctx->setError(QvfsxErrorCode::kNotSupported, "not built yet");
  return -1;
}

void QvfsxCacheReaderImpl::pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  updateAccessTime();
  if (auto inner = getInnerReader()) {
    inner->pread(call);
  } else {
    QvfsxReaderImpl::pread(call);
  }
}

void QvfsxCacheReaderImpl::read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  updateAccessTime();
  if (auto inner = getInnerReader()) {
    inner->read(call);
  } else {
    QvfsxReaderImpl::read(call);
  }
}

int32_t QvfsxCacheReaderImpl::doSeek(int32_t position) {
  auto inner = getInnerReader();
  return inner ? inner->seek(position) : -1;
}

void QvfsxCacheReaderImpl::close() {
  if (auto inner = getInnerReader()) inner->close();
  QvfsxReaderImpl::close();
}
