#include "readwrite/qvfsx_prefetch_task.h"

#include <string>

#include "common/qvfsx_blocklet_conf.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "readwrite/qvfsx_client_blocklet_fetcher.h"
#include "readwrite/qvfsx_prefetcher.h"
#include "replica/qvfsx_cache_read_request.h"
#include "runtime/net/channel.h"

QvfsxPrefetchTask::QvfsxPrefetchTask(std::shared_ptr<QvfsxClientBlockletFetcher> fetcher,
                                     std::shared_ptr<QvoIOBuffer> ioBuffer, int64_t offset, int64_t length,
                                     std::chrono::milliseconds wait)
    : QvdcOneShotPrefetchTask(std::move(ioBuffer), offset, length, wait),
      _fetcher(std::move(fetcher)),
      _blockletSize(QvfsxBlockletConf::getGlobalConf()->getBlockletSize()) {}

QvfsxPrefetchTask::~QvfsxPrefetchTask() = default;

qvrt::coro::Lazy<void> QvfsxPrefetchTask::asyncDoRun() {
  auto ctx = std::make_shared<QvoHandleCtx>();
  _taskCtx = ctx;
  const auto data = qvdcPageFor(ctx, _buffer, _size);
  if (!data) {
    complete(ctx->getErrCode(), ctx->getErrMsg());
    co_return;
  }
  _request = QvfsxPrefetcher::mapRange(_blockletSize, _offset, _size, data->data());
  _request->bufferOwner = _buffer;  // the task's page is filled once, by this read
  VLOG(99) << "Prefetch task reads blocklet " << _request->blockletIndex << " offset " << _request->offset
           << " length " << _request->length;
  if (_fetcher) {
    // The task's thread waits for the read anyway: its RPCs run their exchange here, over a
    // connection of this thread, instead of through the shared RPC I/O thread and a wake-up.
    qvrt::net::BlockingCallScope onThisThread;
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
