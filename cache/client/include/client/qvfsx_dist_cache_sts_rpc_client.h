// The cache engine's client of one storage service: carries cache calls in the service's
// envelope; its RPC client is obtained once, at construction.
#pragma once

#include <memory>
#include <string>

class QvoRpcClient;
class QvfsxCacheCallBase;
class QvfsxCacheConnectorOptions;
class QvfsxServiceRpcClientCore;

class QvfsxDistCacheStsRpcClient {
 public:
  QvfsxDistCacheStsRpcClient(std::shared_ptr<std::string> address,
                             std::shared_ptr<QvfsxCacheConnectorOptions> options);
  virtual ~QvfsxDistCacheStsRpcClient();

  virtual void start() {}
  virtual void stop() {}
  // Returns after the call's processReply or processError has run.
  void doCall(const std::shared_ptr<QvfsxCacheCallBase>& call);
  std::shared_ptr<QvoRpcClient> getRpcClient() const;

 private:
  std::shared_ptr<QvfsxServiceRpcClientCore> _impl;
};
