// Sequential reads of cached blocklets straight from the container file of a replica on this
// machine (short circuit). The container stays open across reads of slots in it; a slot's
// thumbnail is compared once, when the slot is prepared. Any failure closes the container and
// forgets the slot. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxCacheEngineClients;
class QvfsxReadCacheContext;
class QvfsxBlockletLocationInfo;

class QvfsxLocalReplicaReader {
 public:
  QvfsxLocalReplicaReader(std::shared_ptr<QvfsxCacheEngineClients> engine, std::shared_ptr<QvfsxReadCacheContext> context);

  // 0 when exactly `length` bytes of the blocklet from `offset` are in `buffer`, -1 otherwise
  // (also for a range past the slot, or a location without a reading slot).
  int read(const std::shared_ptr<std::string>& blockletId, const std::shared_ptr<QvfsxBlockletLocationInfo>& location,
           int64_t offset, int64_t length, char* buffer);
  void close();

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
