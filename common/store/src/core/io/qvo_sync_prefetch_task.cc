/*
 * Fetches a byte range on the calling thread and wraps the filled buffer as a prefetch task.
 * make() acquires a buffer from the pool, has the prefetcher fill it and marks it PREFETCHED
 * before the task is built, so the task starts out with its bytes in place.
 */
#include "core/qvo_sync_prefetch_task.h"

#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"

QvoSyncPrefetchTask::QvoSyncPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, const QvcomRange<long long>& range)
    : QvcomPrefetchTask(std::move(buffer), range.begin, range.length()) {}

std::shared_ptr<QvoSyncPrefetchTask> QvoSyncPrefetchTask::make(const std::shared_ptr<QvcomPrefetcher>& prefetcher,
                                                               const QvoHandleCtxPtr& ctx,
                                                               const QvcomRange<long long>& range,
                                                               const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(QvoPage::READING));
  options->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);  // the fetch fills it whole or fails
  const auto& pool = QvoStoreCore::getInstance().getIOBufferService();
  auto buffer = pool->acquire(ctx, range.length(), options);
  if (!ctx->isOk()) return nullptr;
  if (!buffer) {
    ctx->setError(1000, "Failed to allocate malloc buffer");
    return nullptr;
  }
  prefetcher->bufferFetch(ctx, range.begin, range.length(), buffer, metrics);
  if (!ctx->isOk()) return nullptr;
  // This state change also enters the page in the service's eviction index, so it has to follow
  // the fetch. An error here stays in ctx, which performSyncPrefetch tests before it inserts the
  // task.
  pool->updateState(ctx, buffer, QvoPage::PREFETCHED, nullptr);
  return std::make_shared<QvoSyncPrefetchTask>(buffer, range);
}
