#include "core/io/qvdc_writer.h"

#include <chrono>

#include "ccapi/common/qvdc_store_config.h"
#include "core/io/qvdc_abstract_writer.h"
#include "core/io/qvdc_appendable_writer.h"
#include "core/io/qvdc_common_writer.h"
#include "core/io/qvdc_flushable_writer.h"
#include "core/io/qvdc_magic_writer.h"
#include "core/qvdc_utils.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"

QvdcWriterImpl::QvdcWriterImpl(std::shared_ptr<QvdcAbstractWriter> writer, int64_t position, int32_t flushInterval,
                               Clock clock)
    : _clock(std::move(clock)), _flushInterval(flushInterval), _position(position), _writer(std::move(writer)) {
  _lastFlushTime = getCurrentTime();
}

QvdcWriterImpl::~QvdcWriterImpl() { cleanUp(); }

int64_t QvdcWriterImpl::getCurrentTime() const {
  if (_clock) return _clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void QvdcWriterImpl::init(const CtxPtr& ctx, std::shared_ptr<std::string> path,
                          std::shared_ptr<std::string> storageClass, std::shared_ptr<std::string> checksum,
                          bool createParent, std::shared_ptr<std::string> uuid) {
  _writer->init(ctx, std::move(path), std::move(storageClass), std::move(checksum), createParent, std::move(uuid));
}

void QvdcWriterImpl::write(const CtxPtr& ctx, const char* data, int64_t length) {
  _writer->write(ctx, data, length);
  // Bytes the writer refused are not in the stream.
  if (!ctx->isOk()) return;
  _position += length;
  if (_flushInterval < 0) return;
  if (getCurrentTime() - _lastFlushTime < _flushInterval) return;
  doFlush(ctx);
}

void QvdcWriterImpl::doFlush(const CtxPtr& ctx) {
  _writer->flush(ctx);
  if (ctx->getErrCode() == 4001) ctx->clear();
  if (ctx->isOk()) _lastFlushTime = getCurrentTime();
}

void QvdcWriterImpl::cleanUp() {
  if (_writer) _writer->cleanUp();
}

QvdcWriter::QvdcWriter(const Options& options, QvdcWriterImpl::Clock clock) : _options(options) {
  std::shared_ptr<QvdcAbstractWriter> writer;
  const auto& o = _options;
  if (o.flushable) {
    writer = std::make_shared<QvdcFlushableWriter>(o.httpOptions, o.storeConfig, o.largePartThreshold,
                                                   o.estimatedMaxFileLength, o.startPosition);
  } else if (o.appendable) {
    writer = std::make_shared<QvdcAppendableWriter>(o.httpOptions, o.storeConfig, o.startPosition, o.initialCrc64,
                                                    o.appendState);
  } else if (o.magic) {
    auto orEmpty = [](const std::shared_ptr<std::string>& s) { return s ? s : std::make_shared<std::string>(); };
    writer = std::make_shared<QvdcMagicWriter>(o.httpOptions, o.storeConfig, o.largePartThreshold,
                                               o.estimatedMaxFileLength, orEmpty(o.magicRealPath),
                                               orEmpty(o.magicDestinationKey), orEmpty(o.magicUri));
  } else {
    writer = std::make_shared<QvdcCommonWriter>(o.httpOptions, o.storeConfig, o.largePartThreshold,
                                                o.estimatedMaxFileLength, o.forbidOverwrite);
  }
  int32_t interval = o.storeConfig ? o.storeConfig->getFlushInterval() : -1;
  _impl = std::make_shared<QvdcWriterImpl>(writer, o.startPosition, interval, std::move(clock));
}

QvdcWriter::~QvdcWriter() = default;

const std::shared_ptr<QvdcAbstractWriter>& QvdcWriter::getWriter() const { return _impl->getWriter(); }

void QvdcWriter::init(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // The uuid names local staging files: a caller's value is taken only in the plain uuid form.
  if (!QvdcCommonWriter::isUuidForm(_options.uuid)) _options.uuid = QvdcUtils::getUuid();
  _impl->init(ctx, _options.path, _options.storageClass, _options.checksum, _options.createParent, _options.uuid);
}

bool QvdcWriter::refuseAfterFailedAppend(const std::shared_ptr<QvoStoreHandleCtx>& ctx) const {
  if (!_appendFailed) return false;
  if (ctx != nullptr) ctx->setError(4115, "Writer has already failed");
  return true;
}

void QvdcWriter::write(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) {
  if (refuseAfterFailedAppend(ctx)) return;
  _impl->write(ctx, buffer, length);
  // The appendable writer keeps no failure of its own: a refused append (an argument refused
  // before anything was sent aside) fails the stream, as a failed upload does a staged one.
  if (!ctx->isOk() && ctx->getErrCode() != 4120 && dynamic_cast<QvdcAppendableWriter*>(_impl->getWriter().get())) {
    _appendFailed = true;
  }
}

void QvdcWriter::seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t /*position*/) {
  ctx->setError(4001, "seek is not supported by the object store writer");
}

void QvdcWriter::write(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t /*offset*/, const char* /*buffer*/,
                       int64_t /*length*/) {
  ctx->setError(4001, "positional write is not supported by the object store writer");
}

void QvdcWriter::directUpload(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) {
  _impl->getWriter()->directUpload(ctx, buffer, length);
}

void QvdcWriter::flush(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (refuseAfterFailedAppend(ctx)) return;
  _impl->flush(ctx);
}

void QvdcWriter::close(std::shared_ptr<QvoStoreHandleCtx> ctx, bool completeFile) {
  _closeRan = true;
  if (refuseAfterFailedAppend(ctx)) return;
  _impl->getWriter()->close(ctx, completeFile);
}

void QvdcWriter::cleanUp() { _impl->cleanUp(); }

int64_t QvdcWriter::tell(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // Closed after a failure, the writer has no position to answer: its bytes are not stored.
  const auto common = std::dynamic_pointer_cast<QvdcCommonWriter>(_impl->getWriter());
  if (_closeRan && ((common != nullptr && common->hasFailed()) || _appendFailed)) {
    if (ctx != nullptr) ctx->setError(4115, "Writer has already failed");
    return -1;
  }
  return _impl->tell();
}

void QvdcWriter::getFinalizeReply(std::shared_ptr<QvoStoreHandleCtx> /*ctx*/,
                                  std::shared_ptr<QvoGetFinalizeReplyResult>& result) {
  result = _impl->getWriter()->getFinalizeReply();
}
