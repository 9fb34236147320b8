/*
 * Fetches byte ranges of one object with GET requests, either blocking or as a coroutine.
 * QvdcReaderContext creates a single QvdcReaderInnerStream on first use and passes both kinds of
 * reads to it; the stream keeps the bucket and key taken from the path. The blocking read fills
 * the caller's buffer, while the coroutine either writes straight into a lone range or fetches the
 * whole span once and copies it out to several. Failed requests are reported in the caller's
 * context.
 */
#include "core/io/qvdc_reader_context.h"

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvdc_url.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_io_context.h"
#include "core/qvo_io_options.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"

namespace {

// Per-stream request counters, labelled with the uuid of the caller's stream.
void countStreamRequest(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int64_t length) {
  const auto& service = QvoStoreCore::getInstance().getMetricsService();
  if (!service || service->getMetricsLevel() < 3) return;
  std::string uuid;
  // Each link may be null; the uuid then stays empty and the counters are still raised.
  if (ctx && ctx->getIOContext() && ctx->getIOContext()->getUUID()) uuid = *ctx->getIOContext()->getUUID();
  const std::vector<std::string> labels{uuid};
  service->incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_getObject_count", labels, 1);
  service->incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_read_total_count", labels, 1);
  // Adds the requested length. The callers count before they look at the outcome, so a failed GET
  // is included.
  service->incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_stream_read_total_bytes", labels, length);
}

// The caller's context as an object-store context the call can report into; a context of another
// kind gets a fresh one whose outcome is copied back by `finish`.
struct CallCtx {
  explicit CallCtx(const std::shared_ptr<QvoStoreHandleCtx>& caller)
      : caller(caller), ctx(std::dynamic_pointer_cast<QvdcStoreHandleCtx>(caller)) {
    if (!ctx) ctx = std::make_shared<QvdcStoreHandleCtx>();
  }
  // Must run after the call and before the caller's context is tested. Only a failure is copied,
  // and nothing when both pointers name the same object, as the error is already there.
  void finish() {
    if (ctx.get() != caller.get() && !ctx->isOk()) caller->setError(ctx->getErrCode(), ctx->getErrMsg());
  }
  std::shared_ptr<QvoStoreHandleCtx> caller;
  std::shared_ptr<QvdcStoreHandleCtx> ctx;
};

}  // namespace

QvdcReaderInnerStream::QvdcReaderInnerStream(const std::shared_ptr<std::string>& path,
                                             std::shared_ptr<QvdcObjectHttpOptions> options)
    : _httpOptions(std::move(options)) {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  QvdcUrl url(path);
  url.init(ctx);
  _objectKey = url.getObjectKey();
  _bucket = url.getBucket();
}

void QvdcReaderInnerStream::readFully(const CtxPtr& ctx, int64_t offset, char* buffer, int64_t length) {
  if (length <= 0) return;  // nothing to fetch (a GET without length would ask for the whole rest)
  QvdcGetObjectInnerCall call(_httpOptions);
  call.setBucket(_bucket);
  call.setObject(_objectKey);
  call.setOffset(offset, length);
  call.setRespBodyView(buffer, static_cast<uint64_t>(length));
  auto own = std::make_shared<QvdcStoreHandleCtx>();
  call.execute(own);
  countStreamRequest(ctx, length);
  if (!own->isOk()) ctx->setError(own->getErrCode(), own->getErrMsg());
}

// ctx and ranges are taken by value so that the coroutine frame owns them across suspension.
qvrt::coro::Lazy<void> QvdcReaderInnerStream::lazyReadFully(CtxPtr ctx, int64_t offset, int64_t length,
                                                           RangeListPtr ranges) {
  if (length <= 0) co_return;  // nothing to fetch
  CallCtx callCtx(ctx);
  // One range needs no pooled buffer: the body lands directly in its memory, which must hold at
  // least length bytes.
  if (ranges && ranges->size() == 1) {
    auto call = std::make_shared<QvdcGetObjectInnerCall>(_httpOptions);
    call->setBucket(_bucket);
    call->setObject(_objectKey);
    call->setOffset(offset, length);
    call->setRespBodyView(ranges->front()->getBuf(), static_cast<uint64_t>(length));
    co_await call->lazyExecute(callCtx.ctx);
    countStreamRequest(ctx, length);
    callCtx.finish();
    co_return;
  }
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::READING));
  options->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);  // the GET fills it whole or fails
  const auto& pool = QvoStoreCore::getInstance().getIOBufferService();
  auto buffer = pool->acquire(ctx, length, options);
  if (!ctx->isOk()) co_return;
  if (!buffer) {
    ctx->setError(1004, "allocate page failed");
    co_return;
  }
  auto data = buffer->getPageData(ctx);
  if (!ctx->isOk()) co_return;
  // The call receives a raw pointer and the full length, so a smaller page would be overrun.
  if (!data || data->size() < static_cast<uint64_t>(length)) {
    const std::string size = std::to_string(data ? data->size() : 0);
    LOG(WARNING) << "buffer length is " << size << " expected " << length;
    ctx->setError(3005, "QvdcReaderInnerStream: alloc buffer length is " + size + " expected " + std::to_string(length));
    co_return;
  }
  auto call = std::make_shared<QvdcGetObjectInnerCall>(_httpOptions);
  call->setBucket(_bucket);
  call->setObject(_objectKey);
  call->setOffset(offset, length);
  call->setRespBodyView(data->data(), static_cast<uint64_t>(length));
  co_await call->lazyExecute(callCtx.ctx);
  countStreamRequest(ctx, length);
  callCtx.finish();
  // Relies on finish having run: a failed GET then shows in ctx and no range is filled from an
  // incomplete buffer.
  if (!ctx->isOk() || !ranges) co_return;
  // offset is the file position of the first byte in data: with offset 100, file position 130 sits
  // at byte 30.
  for (const auto& range : *ranges) range->copyFrom(data->data(), length, offset);
}

QvdcReaderContext::QvdcReaderContext(std::shared_ptr<std::string> path, std::shared_ptr<QvdcObjectHttpOptions> options)
    : _httpOptions(std::move(options)), _path(std::move(path)) {}

QvdcReaderContext::~QvdcReaderContext() {
  if (_stream) _stream->close();
}

void QvdcReaderContext::openStream() {
  // Once the flag is seen, _stream is read without the lock. The acquire load pairs with the
  // release store below, which makes the finished stream visible along with the flag.
  if (_streamReady.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(_streamLock);
  // Another thread may have built the stream while this one waited for the lock.
  if (_stream) return;
  _stream = std::make_shared<QvdcReaderInnerStream>(_path, _httpOptions);
  _streamReady.store(true, std::memory_order_release);
}

std::shared_ptr<QvdcReaderInnerStream> QvdcReaderContext::stream() {
  openStream();
  return _stream;
}

void QvdcReaderContext::preadBackend(const CtxPtr& ctx, char* buffer, int64_t offset, int64_t length) {
  stream()->readFully(ctx, offset, buffer, length);
}

qvrt::coro::Lazy<void> QvdcReaderContext::lazyPreadBackend(CtxPtr ctx, int64_t offset, int64_t length,
                                                           RangeListPtr ranges) {
  // The local pointer lives in the coroutine frame and keeps the stream, whose members
  // lazyReadFully uses, alive across the wait.
  auto s = stream();
  co_await s->lazyReadFully(std::move(ctx), offset, length, std::move(ranges));
}
