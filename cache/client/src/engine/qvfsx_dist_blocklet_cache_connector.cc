/*
 * Binds one cache engine to a table of maker functions, and uses it to create blocklet readers,
 * location fetchers and cache writers or to run a caching job over files. The default table
 * supplies the distributed implementations, and a caller can pass a different one. The connector
 * shares ownership of its engine, so an engine that also holds the connector forms a cycle, which
 * ends only when one side drops the other.
 */
#include "engine/qvfsx_dist_blocklet_cache_connector.h"

#include "core/vev2_glog.h"
#include "engine/qvfsx_dist_blocklet_location_fetcher.h"
#include "engine/qvfsx_sync_blocklet_cache_executor.h"
#include "replica/qvfsx_dist_blocklet_cache_reader.h"
#include "replica/qvfsx_dist_on_read_cache_writer.h"
#include "replica/qvfsx_dist_on_write_cache_writer.h"

QvfsxDistBlockletCacheConnector::Makers QvfsxDistBlockletCacheConnector::defaultMakers() {
  // The table is returned by value, so single entries can be replaced before it goes to the
  // constructor.
  Makers makers;
  makers.fetcher = [](const EnginePtr& engine, const ReadContext& context) {
    return std::make_shared<QvfsxDistBlockletLocationFetcher>(engine, context);
  };
  makers.syncCache = [](const EnginePtr& engine, const std::shared_ptr<FileList>& files,
                        const std::shared_ptr<QvfsxRequestHeaderProto>& header, bool loadMemory, int32_t replica,
                        bool skipCached, bool shouldPin, const std::shared_ptr<FileList>& updated) {
    // The executor is a temporary that lives for this one call; the caller's thread stays in
    // execute() and gets its result code unchanged.
    return QvfsxSyncBlockletCacheExecutor(engine, files, header, loadMemory, replica, skipCached, shouldPin, updated)
        .execute();
  };
  makers.reader = [](const EnginePtr& engine,
                     const ReadContext& context) -> std::shared_ptr<QvfsxBlockletCacheReader> {
    return std::make_shared<QvfsxDistBlockletCacheReader>(engine, context);
  };
  makers.onReadWriter = [](const EnginePtr& engine,
                           const WriteContext& context) -> std::shared_ptr<QvfsxOnReadCacheWriter> {
    return std::make_shared<QvfsxDistOnReadCacheWriter>(engine, context);
  };
  makers.onWriteWriter = [](const EnginePtr& engine,
                            const WriteContext& context) -> std::shared_ptr<QvfsxOnWriteCacheWriter> {
    return std::make_shared<QvfsxDistOnWriteCacheWriter>(engine, context);
  };
  return makers;
}

// Only stores its arguments and calls nothing on the engine, which builds the connector during its
// own init, before its clients are in place.
QvfsxDistBlockletCacheConnector::QvfsxDistBlockletCacheConnector(EnginePtr engine,
                                                                 std::shared_ptr<QvfsxCacheConnectorOptions> options,
                                                                 Makers makers)
    : _engine(std::move(engine)), _options(std::move(options)), _makers(std::move(makers)) {}

QvfsxDistBlockletCacheConnector::~QvfsxDistBlockletCacheConnector() = default;

std::shared_ptr<QvfsxBlockletCacheReader> QvfsxDistBlockletCacheConnector::createBlockletCacheReader(
    const ReadContext& context) const {
  // Calling an empty std::function throws std::bad_function_call, so a missing maker is turned
  // into a null result that the caller has to check.
  return _makers.reader ? _makers.reader(_engine, context) : nullptr;
}

std::shared_ptr<QvfsxBlockletLocationFetcher> QvfsxDistBlockletCacheConnector::createBlockletLocationFetcher(
    const ReadContext& context) const {
  return _makers.fetcher ? _makers.fetcher(_engine, context) : nullptr;
}

std::shared_ptr<QvfsxOnReadCacheWriter> QvfsxDistBlockletCacheConnector::createOnReadCacheWriter(
    const WriteContext& context) const {
  return _makers.onReadWriter ? _makers.onReadWriter(_engine, context) : nullptr;
}

std::shared_ptr<QvfsxOnWriteCacheWriter> QvfsxDistBlockletCacheConnector::createOnWriteCacheWriter(
    const WriteContext& context) const {
  return _makers.onWriteWriter ? _makers.onWriteWriter(_engine, context) : nullptr;
}

// replica and skipCached have types that convert to each other silently, so swapping them would
// still compile: a replica of 3 would arrive as skipCached = true and a skipCached of false as 0
// replicas.
int32_t QvfsxDistBlockletCacheConnector::cache(const std::shared_ptr<FileList>& files,
                                               const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                                               bool loadMemory, bool skipCached, int32_t replica,
                                               bool shouldPin) const {
  // Unlike the creating methods, which return null, a missing maker here is reported by -1 and a
  // warning.
  if (!_makers.syncCache) {
    LOG(WARNING) << "Failed to cache files: current cache engine not support cache yet.";
    return -1;
  }
  // The executor takes replica before skipCached.
  return _makers.syncCache(_engine, files, header, loadMemory, replica, skipCached, shouldPin, nullptr);
}
