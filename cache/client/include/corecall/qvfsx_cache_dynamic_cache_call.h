// Asks one storage node (2015) to bring blocklets of one file into its cache by itself: the
// file's path and id, the blocklets (index and size, in the order given) and whether they go to
// the node's RAM cache. The reply is kept, not read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/qvfsx_cache_call_base.h"

class QvfsxRequestHeaderProto;
class QvfsxDynamicCacheBlockletProto;

class QvfsxCacheDynamicCacheCall : public QvfsxCacheCallBase {
 public:
  using BlockletList = std::vector<std::shared_ptr<QvfsxDynamicCacheBlockletProto>>;

  // Builds the request at once: a null list leaves the field out, an empty one is written empty.
  QvfsxCacheDynamicCacheCall(std::shared_ptr<QvfsxCacheEngineClients> engine, Bytes path, Bytes blobId,
                             const std::shared_ptr<QvfsxRequestHeaderProto>& header,
                             std::shared_ptr<BlockletList> blocklets, bool useRamCache, Bytes address);

  // Through the engine's storage client of the address (made on first use; with a time-out set,
  // a client whose calls make one try of at most that long); returns once the call has
  // completed. No engine or address: 13008 "Failed to get CacheStsQvClient".
  void execute() override;
  // The request gives up after this long (0: the configured time-out and retries).
  void setTimeoutMillis(int64_t millis) { _timeoutMillis = millis; }

  const Bytes& getAddress() const { return _address; }

 private:
  Bytes _address;
  int64_t _timeoutMillis = 0;
};
