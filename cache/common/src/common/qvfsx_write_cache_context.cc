#include "common/qvfsx_write_cache_context.h"

#include "fbproto/qvfsx_request_header_proto.h"

QvfsxWriteCacheContext::QvfsxWriteCacheContext(std::shared_ptr<QvfsxInodeInfo> fileletStatus,
                                               std::shared_ptr<QvfsxRequestHeaderProto> header,
                                               std::shared_ptr<QvfsxClient> client, int32_t localReplicaPolicy,
                                               bool useRamCache, std::shared_ptr<Dirs> dataDirs,
                                               std::shared_ptr<std::string> backendPath, int32_t maxPendingBlocks,
                                               int32_t replica, bool randomCacheNode, bool enableRdma)
    : _fileletStatus(std::move(fileletStatus)),
      _header(std::move(header)),
      _client(std::move(client)),
      _localReplicaPolicy(localReplicaPolicy),
      _useRamCache(useRamCache),
      _dataDirs(std::move(dataDirs)),
      _backendPath(std::move(backendPath)),
      _maxPendingBlocks(maxPendingBlocks),
      _replica(replica),
      _randomCacheNode(randomCacheNode),
      _enableRdma(enableRdma) {
  if (_header) _headerData = _header->encode();
}
