/*
 * Admits a blocklet to on-read caching once per id, and sums the bytes of synchronous and
 * asynchronous cache writes apart until they are passed to the client metrics.
 */
#include "replica/qvfsx_on_read_cache_writer.h"

#include "client/qvfsx_client_metrics_system.h"

bool QvfsxOnReadCacheWriter::shouldDoCache(const std::shared_ptr<std::string>& blockletId) {
  return _cachedBlocklets.insertIfNotExist(blockletId ? *blockletId : std::string(), true);
}

void QvfsxOnReadCacheWriter::registerWriteMetrics(bool async, int64_t bytes) {
  (async ? _asyncBytes : _syncBytes).fetch_add(bytes);
}

void QvfsxOnReadCacheWriter::reportWriteMetrics() {
  const auto metrics = QvfsxClientMetricsSystem::getInstance();
  metrics->addCacheWrite(_syncBytes.load());
  metrics->addAsyncCacheWrite(_asyncBytes.load());
}
