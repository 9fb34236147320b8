// The RPC clients of one cache engine, as the cache calls reach them: the namespace service, the
// storage service on the client's own host and of any node address, a peer client by address,
// and the transfer service. The distributed engine implements it; the calls hold nothing more of
// the engine. Each getter gives null when the engine has no such client (none configured, not a
// host:port address, or the engine has stopped).
#pragma once

#include <memory>
#include <string>

class QvfsxDistCacheNsRpcClient;
class QvfsxDistCacheStsRpcClient;
class QvfsxClientP2PRpcClient;
class QvfsxStreamRpcClient;

class QvfsxCacheEngineClients {
 public:
  virtual ~QvfsxCacheEngineClients() = default;

  virtual std::shared_ptr<QvfsxDistCacheNsRpcClient> getNssRpcClient() const = 0;
  // The client of the configured storage address (the node on the client's own host).
  virtual std::shared_ptr<QvfsxDistCacheStsRpcClient> getStsRpcClient() const = 0;
  // The client of a node address, made on first use.
  virtual std::shared_ptr<QvfsxDistCacheStsRpcClient> getStsRpcClient(const std::shared_ptr<std::string>& address) = 0;
  // A client of a node address whose calls make one try and give up after `timeoutMs` (or the
  // configured time-out when that is shorter): for requests nobody waits longer for.
  virtual std::shared_ptr<QvfsxDistCacheStsRpcClient> getStsRpcClient(const std::shared_ptr<std::string>& address,
                                                                      int64_t timeoutMs) = 0;
  // The client of a peer address, made on first use.
  virtual std::shared_ptr<QvfsxClientP2PRpcClient> getClientRpcClient(const std::shared_ptr<std::string>& address) = 0;
  virtual std::shared_ptr<QvfsxStreamRpcClient> getTransferClient() const = 0;
};
