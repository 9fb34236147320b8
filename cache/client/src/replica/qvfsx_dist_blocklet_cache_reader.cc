/*
 * Serves reads of a file's cached blocklets by handing each one to a replica reader. read looks
 * the blocklet up by index in the locations last given to updateLocationInfo, tries the local
 * reader first and then the remote one. pread skips that lookup: the caller brings the location
 * and the random reader does the work. The readers share one engine and one read context.
 */
#include "replica/qvfsx_dist_blocklet_cache_reader.h"

#include "common/qvfsx_read_cache_context.h"
#include "qvfsx_replica_container.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_local_replica_reader.h"
#include "replica/qvfsx_random_replica_reader.h"
#include "replica/qvfsx_remote_replica_reader.h"

struct QvfsxDistBlockletCacheReader::Impl {
  std::shared_ptr<QvfsxCacheEngineClients> engine;
  std::shared_ptr<QvfsxReadCacheContext> readCacheContext;
  std::shared_ptr<QvfsxRemoteReplicaReader> remoteReplicaReader;
  std::shared_ptr<QvfsxLocalReplicaReader> localReplicaReader;
  std::shared_ptr<QvfsxRandomReplicaReader> randomReplicaReader;
  std::shared_ptr<Locations> locations;
  // Changes only together with locations, since the lookup needs both to turn a blocklet index
  // into an entry.
  int64_t startIndex = -1;

  std::shared_ptr<QvfsxBlockletLocationInfo> getBlockletLocation(int64_t index) const {
    return qvfsxreplica::locationAt(locations, startIndex, index);
  }
};

QvfsxDistBlockletCacheReader::QvfsxDistBlockletCacheReader(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                           std::shared_ptr<QvfsxReadCacheContext> context)
    : _impl(std::make_shared<Impl>()) {
  auto& impl = *_impl;
  impl.engine = std::move(engine);
  impl.readCacheContext = std::move(context);
  impl.remoteReplicaReader = std::make_shared<QvfsxRemoteReplicaReader>(impl.engine, impl.readCacheContext);
  // Without a context, or with short circuit off, the local reader stays null, so read and close
  // both test it before use.
  if (impl.readCacheContext && impl.readCacheContext->getShortCircuit()) {
    impl.localReplicaReader = std::make_shared<QvfsxLocalReplicaReader>(impl.engine, impl.readCacheContext);
  }
  impl.randomReplicaReader = std::make_shared<QvfsxRandomReplicaReader>(impl.engine, impl.readCacheContext);
}

int QvfsxDistBlockletCacheReader::read(int32_t blockletIdx, const std::shared_ptr<std::string>& blockletId,
                                       int64_t offset, int64_t length, char* buffer) {
  auto& impl = *_impl;
  const auto location = impl.getBlockletLocation(blockletIdx);
  if (!location) return -1;
  // A failed local read is not final: control falls through, and the remote reader gets the same
  // range if the location is also marked remote.
  if (location->getIsLocal() && impl.localReplicaReader &&
      impl.localReplicaReader->read(blockletId, location, offset, length, buffer) == 0) {
    return 0;
  }
  if (location->getIsRemote()) {
    // The remote reader gets the index instead of the location, because updateLocationInfo gives
    // it the same list. Any nonzero result becomes -1.
    return impl.remoteReplicaReader->read(blockletIdx, blockletId, offset, length, buffer) == 0 ? 0 : -1;
  }
  return -1;
}

int QvfsxDistBlockletCacheReader::pread(const std::shared_ptr<QvfsxBlockletLocationInfo>& location,
                                        const std::shared_ptr<QvfsxCacheReadRequest>& request) {
  return _impl->randomReplicaReader->read(location, request);
}

void QvfsxDistBlockletCacheReader::close() {
  _impl->remoteReplicaReader->close();
  if (_impl->localReplicaReader) _impl->localReplicaReader->close();
  _impl->randomReplicaReader->close();
}

void QvfsxDistBlockletCacheReader::updateLocationInfo(std::shared_ptr<Locations> locations, int64_t startIndex) {
  // Copied here and moved only in the last call; moving first would leave read with a null list.
  _impl->locations = locations;
  _impl->startIndex = startIndex;
  _impl->remoteReplicaReader->updateLocationInfo(std::move(locations), startIndex);
}

bool QvfsxDistBlockletCacheReader::hasLocalReplicaReader() const { return _impl->localReplicaReader != nullptr; }


// Affects pread only, as read never uses the random reader.
void QvfsxDistBlockletCacheReader::setTrialStart(int32_t start) { _impl->randomReplicaReader->setTrialStart(start); }
