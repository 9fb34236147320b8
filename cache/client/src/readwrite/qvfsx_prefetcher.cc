/*
 * Turns byte ranges into reads addressed by blocklet and hands them to one shared fetcher, either
 * directly or through tasks. fetch and bufferFetch call the fetcher themselves, one with a raw
 * buffer and the other with a page obtained from an IO buffer. doSubmitTask wraps the range in a
 * QvfsxPrefetchTask, which applies the same mapRange when it runs. The client session config
 * decides whether that task goes to the coroutine controller or to qvdcSubmitDownload.
 */
#include "readwrite/qvfsx_prefetcher.h"

#include <string>

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_blocklet_conf.h"
#include "core/io/qvdc_prefetcher.h"
#include "core/qvcom_coroutine_controller.h"
#include "core/qvcom_resource_manager.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "readwrite/qvfsx_client_blocklet_fetcher.h"
#include "readwrite/qvfsx_prefetch_task.h"
#include "replica/qvfsx_cache_read_request.h"

QvfsxPrefetcher::QvfsxPrefetcher(std::shared_ptr<QvfsxClientMain> clientMain,
                                 std::shared_ptr<QvfsxClientBlockletFetcher> fetcher)
    : _clientMain(std::move(clientMain)),
      _fetcher(std::move(fetcher)),
      _blockletSize(QvfsxBlockletConf::getGlobalConf()->getBlockletSize()),
      _taskWait(QvdcOneShotPrefetchTask::kDefaultWait) {}

QvfsxPrefetcher::~QvfsxPrefetcher() = default;

// Splits a file offset into a blocklet index and an offset inside that blocklet: with blockletSize
// 100, offset 250 gives index 2 and offset 50. The offset must not be negative, because it is cast
// to unsigned before the division, and blockletSize must not be zero. The length is copied as
// given, not cut at the blocklet's end.
std::shared_ptr<QvfsxCacheReadRequest> QvfsxPrefetcher::mapRange(uint64_t blockletSize, int64_t offset,
                                                                 int64_t length, char* buffer) {
  auto request = std::make_shared<QvfsxCacheReadRequest>();
  const auto at = static_cast<uint64_t>(offset);
  request->blockletIndex = static_cast<int64_t>(at / blockletSize);
  request->offset = static_cast<int64_t>(at % blockletSize);
  request->length = length;
  request->buffer = buffer;
  return request;
}

void QvfsxPrefetcher::fetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, char* buffer,
                            const std::shared_ptr<QvcomPrefetchMetrics>&) {
  // A non-const copy of the pointer; it refers to the caller's own context, so an error set on
  // that context is visible to the caller.
  auto own = ctx;
  _fetcher->doRead(own, mapRange(_blockletSize, offset, length, buffer));
}

void QvfsxPrefetcher::bufferFetch(const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length,
                                  const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                                  const std::shared_ptr<QvcomPrefetchMetrics>&) {
  const auto data = qvdcPageFor(ctx, ioBuffer, length);
  // Without a page there is nowhere to read into, so the fetcher is not called.
  if (!data) return;
  auto own = ctx;
  auto request = mapRange(_blockletSize, offset, length, data->data());
  request->bufferOwner = ioBuffer;  // the page is filled once, here
  _fetcher->doRead(own, request);
}

bool QvfsxPrefetcher::isAsyncDownload() const {
  // A missing client main or session config counts as async being off.
  const auto config = _clientMain ? _clientMain->getClientSessionConfig() : nullptr;
  return config && config->isDownloadAsyncEnable();
}

std::shared_ptr<QvcomPrefetchTask> QvfsxPrefetcher::doSubmitTask(const QvoHandleCtxPtr& ctx,
                                                                 const std::shared_ptr<QvoIOBuffer>& ioBuffer,
                                                                 int64_t offset, int64_t length,
                                                                 const std::shared_ptr<QvcomPrefetchMetrics>&) {
  auto task = std::make_shared<QvfsxPrefetchTask>(_fetcher, ioBuffer, offset, length, _taskWait);
  if (isAsyncDownload()) {
    // Started at once on this thread with no executor: the fetch never suspends, so the task has
    // run when download returns.
    auto controller = QvcomResourceManager::Instance().getDownloadCoroutineController();
    // A refused task is reported through ctx and a null result, so the caller gets no task to wait
    // on.
    if (!controller->download(task->asyncDoRun(), task)) {
      ctx->setError(1000, "Too many pending download tasks");
      return nullptr;
    }
    return task;
  }
  // ctx goes along with the task here, and this branch adds no error of its own before returning
  // null.
  if (!qvdcSubmitDownload(ctx, task, false, nullptr, [&task] {
        return "Submit cache prefetch task offset " + std::to_string(task->getOffset()) + " length " +
               std::to_string(task->getSize());
      })) {
    return nullptr;
  }
  return task;
}
