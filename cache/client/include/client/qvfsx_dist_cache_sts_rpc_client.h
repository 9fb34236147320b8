// The cache engine's client of one storage service: carries cache calls in the service's
// envelope; its RPC client is obtained once, at construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoRpcClient;
class QvfsxCacheCallBase;
class QvfsxCacheConnectorOptions;
class QvfsxServiceRpcClientCore;

class QvfsxDistCacheStsRpcClient {
 public:
  // `timeoutMs` above 0: one try per call, given up after that long (or after the configured
  // time-out when that is shorter).
  QvfsxDistCacheStsRpcClient(std::shared_ptr<std::string> address, std::shared_ptr<QvfsxCacheConnectorOptions> options,
                             int64_t timeoutMs = 0);
  virtual ~QvfsxDistCacheStsRpcClient();

  virtual void start() {}
  virtual void stop() {}
  // Returns after the call's processReply or processError has run.
  void doCall(const std::shared_ptr<QvfsxCacheCallBase>& call);
  std::shared_ptr<QvoRpcClient> getRpcClient() const;

 private:
  std::shared_ptr<QvfsxServiceRpcClientCore> _impl;
};
