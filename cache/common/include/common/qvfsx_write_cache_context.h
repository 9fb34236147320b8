// What the cache writers of one file share: the file's inode, the requests' header, the client's
// identity record, the local-replica behaviour (1 for on-read caching and write-through files, 2
// for cache-only files), whether data goes to the nodes' RAM cache, the client's temporary data
// directories, the file's backend path, how many blocklets may wait to be flushed, how many
// cache replicas to write, whether the target node is picked at random and whether to send over
// RDMA. Set at construction, never changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsxInodeInfo;
class QvfsxRequestHeaderProto;
class QvfsxClient;

class QvfsxWriteCacheContext {
 public:
  using Dirs = std::vector<std::shared_ptr<std::string>>;

  QvfsxWriteCacheContext(std::shared_ptr<QvfsxInodeInfo> fileletStatus, std::shared_ptr<QvfsxRequestHeaderProto> header,
                         std::shared_ptr<QvfsxClient> client, int32_t localReplicaPolicy, bool useRamCache,
                         std::shared_ptr<Dirs> dataDirs, std::shared_ptr<std::string> backendPath,
                         int32_t maxPendingBlocks, int32_t replica, bool randomCacheNode, bool enableRdma = false);

  const std::shared_ptr<QvfsxInodeInfo>& getFileletStatus() const { return _fileletStatus; }
  // Shared: encode it on one thread at a time. Requests carry getHeaderData().
  const std::shared_ptr<QvfsxRequestHeaderProto>& getHeader() const { return _header; }
  // The header's encoding, made once at construction (null without a header).
  const std::shared_ptr<std::string>& getHeaderData() const { return _headerData; }
  const std::shared_ptr<QvfsxClient>& getClient() const { return _client; }
  int32_t getLocalReplicaPolicy() const { return _localReplicaPolicy; }
  bool useRamCache() const { return _useRamCache; }
  const std::shared_ptr<Dirs>& getDataDirs() const { return _dataDirs; }
  const std::shared_ptr<std::string>& getBackendPath() const { return _backendPath; }
  int32_t getMaxPendingBlocks() const { return _maxPendingBlocks; }
  int32_t getReplica() const { return _replica; }
  bool getRandomCacheNode() const { return _randomCacheNode; }
  bool getEnableRdma() const { return _enableRdma; }

 private:
  std::shared_ptr<QvfsxInodeInfo> _fileletStatus;
  std::shared_ptr<QvfsxRequestHeaderProto> _header;
  std::shared_ptr<std::string> _headerData;
  std::shared_ptr<QvfsxClient> _client;
  int32_t _localReplicaPolicy;
  bool _useRamCache;
  std::shared_ptr<Dirs> _dataDirs;
  std::shared_ptr<std::string> _backendPath;
  int32_t _maxPendingBlocks;
  int32_t _replica;
  bool _randomCacheNode;
  bool _enableRdma;
};
