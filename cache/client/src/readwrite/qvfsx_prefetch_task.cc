#include "readwrite/qvfsx_prefetch_task.h"

#include <exception>
#include <string>

#include "common/qvfsx_blocklet_conf.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/vev2_glog.h"
#include "readwrite/qvfsx_cache_read_request.h"
#include "readwrite/qvfsx_client_blocklet_fetcher.h"
#include "readwrite/qvfsx_prefetcher.h"
#include "runtime/coro/sync_await.h"

QvfsxPrefetchTask::QvfsxPrefetchTask(std::shared_ptr<QvfsxClientBlockletFetcher> fetcher,
                                     std::shared_ptr<QvoIOBuffer> ioBuffer, int64_t offset, int64_t length,
                                     std::chrono::milliseconds wait)
    : QvdcOneShotPrefetchTask(std::move(ioBuffer), offset, length, wait),
      _fetcher(std::move(fetcher)),
      _blockletSize(QvfsxBlockletConf::getGlobalConf()->getBlockletSize()) {}

QvfsxPrefetchTask::~QvfsxPrefetchTask() = default;

void QvfsxPrefetchTask::doRun() {
  try {
    qvrt::coro::syncAwait(asyncDoRun());
  } catch (const std::exception& e) {
    complete(1000, std::make_shared<std::string>(std::string("Prefetch task failed: ") + e.what()));
  } catch (...) {
    complete(1000, std::make_shared<std::string>("Prefetch task failed"));
  }
}

qvrt::coro::Lazy<void> QvfsxPrefetchTask::asyncDoRun() {
  auto ctx = std::make_shared<QvoHandleCtx>();
  _taskCtx = ctx;
  std::shared_ptr<std::string> data = _buffer ? _buffer->getPageData(ctx) : nullptr;
  if (ctx->isOk() && !data) ctx->setError(1000, "page is null when get buffer");
  if (ctx->isOk() && (_size < 0 || static_cast<int64_t>(data->size()) < _size)) {
    // Never write past the page.
    ctx->setError(1000, "buffer length is " + std::to_string(data->size()) + " expected " + std::to_string(_size));
  }
  if (!ctx->isOk()) {
    complete(ctx->getErrCode(), ctx->getErrMsg());
    co_return;
  }
  _request = QvfsxPrefetcher::mapRange(_blockletSize, _offset, _size, data->data());
  VLOG(99) << "Prefetch task reads blocklet " << _request->blockletIndex << " offset " << _request->offset
           << " length " << _request->length;
  if (_fetcher) {
    _fetcher->asyncRead(ctx, _request);
  } else {
    ctx->setError(1000, "Reader has been closed");
  }
  if (ctx->isOk()) {
    complete(0, nullptr);
  } else {
    complete(ctx->getErrCode(), ctx->getErrMsg());
  }
}
