// Sequential reads of cached blocklets from the nodes holding their replicas: one download stream
// to one node, reused while the blocklets read list that node, each read followed by the
// pre-read of the next chunk (the next blocklet's first chunk only when it lists the same node).
// A node that cannot serve a blocklet is left for the blocklet's other replicas, each tried once.
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsxCacheEngineClients;
class QvfsxReadCacheContext;
class QvfsxBlockletLocationInfo;

class QvfsxRemoteReplicaReader {
 public:
  using Locations = std::vector<std::shared_ptr<QvfsxBlockletLocationInfo>>;

  QvfsxRemoteReplicaReader(std::shared_ptr<QvfsxCacheEngineClients> engine,
                           std::shared_ptr<QvfsxReadCacheContext> context);

  // 0 when `length` bytes of blocklet `index` from `offset` are in `buffer`, -1 otherwise (also
  // for an index outside the locations handed over).
  int read(int32_t index, const std::shared_ptr<std::string>& blockletId, int64_t offset, int64_t length,
           char* buffer);
  void updateLocationInfo(std::shared_ptr<Locations> locations, int64_t firstIndex);
  void close();

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
