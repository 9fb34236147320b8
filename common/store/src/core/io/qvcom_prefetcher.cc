/*
 * Starts a prefetch by taking a buffer of the wanted length from the shared buffer service and
 * passing it on to doSubmitTask; without a buffer it returns null and the context holds the error.
 */
#include "core/qvcom_prefetcher.h"

#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"

QvcomPrefetchTask::QvcomPrefetchTask(std::shared_ptr<QvoIOBuffer> buffer, int64_t offset, int64_t size)
    : _buffer(std::move(buffer)), _offset(offset), _size(size) {}

QvcomPrefetchTask::~QvcomPrefetchTask() = default;

std::shared_ptr<QvcomPrefetchTask> QvcomPrefetcher::submitPrefetchTask(
    const QvoHandleCtxPtr& ctx, int64_t offset, int64_t length, const std::shared_ptr<QvcomPrefetchMetrics>& metrics) {
  const auto& pool = QvoStoreCore::getInstance().getIOBufferService();
  // The download fills the whole buffer or the task fails.
  auto options = std::make_shared<QvoOptions>();
  options->setBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, true);
  auto buffer = pool->tryAcquire(ctx, length, options);
  // Checked before the null test, so that an error already set in the context is not replaced by
  // the general 1004 below.
  if (!ctx->isOk()) return nullptr;
  if (!buffer) {
    ctx->setError(1004, "submitPrefetchTask but QvoIOBufferManager tryAcquire is null");
    return nullptr;
  }
  return doSubmitTask(ctx, buffer, offset, length, metrics);
}
