/*
 * Reads one piece of a blocklet, from the cache when its location shows a cached copy and
 * otherwise from the backend. asyncRead resolves the blocklet id and location, tries the cache
 * reader and leaves what that can't serve to readBackend, which uses a client reader made in the
 * constructor. Backend errors reach the caller through ctx, while a failed cache read just leads
 * on to the backend. After close, asyncRead refuses new requests.
 */
#include "readwrite/qvfsx_client_blocklet_fetcher.h"

#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "readwrite/qvfsx_cache_client_reader.h"
#include "readwrite/qvfsx_read_context.h"
#include "replica/qvfsx_blocklet_cache_reader.h"
#include "replica/qvfsx_blocklet_location_fetcher.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_cache_read_request.h"
#include "replica/qvfsx_on_read_cache_writer.h"

QvfsxClientBlockletFetcher::QvfsxClientBlockletFetcher(std::shared_ptr<QvfsxReadContext> readContext,
                                                       bool cacheEnable, bool flushLocal,
                                                       std::shared_ptr<QvfsxBlockletCacheReader> cacheReader,
                                                       std::shared_ptr<QvfsxBlockletLocationFetcher> locationFetcher,
                                                       std::shared_ptr<QvfsxOnReadCacheWriter> onReadCacheWriter)
    : _readContext(std::move(readContext)),
      _cacheEnable(cacheEnable),
      _cacheReader(std::move(cacheReader)),
      _locationFetcher(std::move(locationFetcher)),
      _onReadCacheWriter(std::move(onReadCacheWriter)) {
  // The context is dereferenced here and must not be null. The client reader comes after the file
  // status because its init takes that status, along with the flush flag and the on-read cache
  // writer.
  _fileletStatus = _readContext->getFileletStatus();
  _cacheClientReader = std::make_shared<QvfsxCacheClientReader>(_readContext);
  _cacheClientReader->init(_fileletStatus, flushLocal, _readContext->getBufferSize(), _onReadCacheWriter);
}

void QvfsxClientBlockletFetcher::asyncRead(std::shared_ptr<QvoHandleCtx>& ctx,
                                           const std::shared_ptr<QvfsxCacheReadRequest>& request) {
  // Set before the closed check, so even a refused request carries its blocklet id.
  request->blockletId = _readContext->getBlockletId(static_cast<int32_t>(request->blockletIndex));
  if (_closed.load()) {
    ctx->setError(1000, "Reader has been closed");
    return;
  }
  const bool backendOnly = _readContext->isRemoteStoreOnly() || !_cacheEnable;
  const char* name = QvoStrUtil::toPrint(_fileletStatus ? _fileletStatus->getName() : nullptr);
  VLOG(99) << "Blocklet fetcher starts to read path " << name << ", offsetInBlocklet " << request->offset
           << ", length " << request->length;
  const auto location = _locationFetcher->getBlockletLocation(request->blockletIndex, backendOnly);
  if (!location || !location->hasCache() || !_cacheReader) {
    // There is no cached copy to read or no reader for it, so the backend read is told that it may
    // write to the cache.
    readBackend(ctx, request, true);
    return;
  }
  // A result of 0 means the cache served the request; ctx is left untouched on this path.
  if (_cacheReader->pread(location, request) == 0) return;
  VLOG(99) << "Blocklet fetcher read cache failed, path " << name << ", blockletIdx " << request->blockletIndex
           << ", offset in blocklet " << request->offset << ", length " << request->length;
  // Cache writing is off here, because the location already lists a cached copy even though
  // reading it failed.
  readBackend(ctx, request, false);
}

void QvfsxClientBlockletFetcher::readBackend(std::shared_ptr<QvoHandleCtx>& ctx,
                                             const std::shared_ptr<QvfsxCacheReadRequest>& request, bool writeCache) {
  CommonTimer timer;
  _cacheClientReader->asyncRead(ctx, static_cast<int32_t>(request->blockletIndex),
                                static_cast<uint64_t>(request->offset), static_cast<uint64_t>(request->length),
                                writeCache, request->buffer, request->bufferOwner);
  // The error stays in ctx for the caller. The read source and the backend metrics are set only
  // after a read that worked, so failed bytes are not counted.
  if (ctx->hasErr()) {
    LOG(WARNING) << "Tarvo blocklet reader failed to read duration " << timer.elapsed2() << ", path "
                 << QvoStrUtil::toPrint(_fileletStatus ? _fileletStatus->getName() : nullptr) << ", blockletIdx "
                 << request->blockletIndex << ", offset in blocklet " << request->offset << ", length "
                 << request->length;
    return;
  }
  request->readSource = QvfsxCacheReadRequest::kSourceBackend;
  QvfsxClientMetricsSystem::getInstance()->addBackendRead(request->length, timer.elapsedMilli());
  VLOG(99) << "Blocklet fetcher read backend duration " << timer.elapsed2() << ", blockletIdx "
           << request->blockletIndex << ", offset in blocklet " << request->offset << ", length " << request->length;
}

void QvfsxClientBlockletFetcher::clearPendingFlushBlocklets(int64_t offset) {
  _cacheClientReader->clearPendingFlushBlocklets(offset);
}

void QvfsxClientBlockletFetcher::close() {
  // The exchange lets just the first caller through, so the client reader is closed once, however
  // many threads call close.
  if (_closed.exchange(true)) return;
  _cacheClientReader->close();
}
