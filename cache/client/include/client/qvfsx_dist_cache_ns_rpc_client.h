// The cache engine's client of the namespace service: carries cache calls in the service's
// envelope; its RPC client is obtained once, at construction.
#pragma once

#include <memory>
#include <string>

class QvoRpcClient;
class QvfsxCacheCallBase;
class QvfsxCacheConnectorOptions;
class QvfsxServiceRpcClientCore;

class QvfsxDistCacheNsRpcClient {
 public:
  QvfsxDistCacheNsRpcClient(std::shared_ptr<std::string> address, std::shared_ptr<QvfsxCacheConnectorOptions> options);
  virtual ~QvfsxDistCacheNsRpcClient();

  virtual void start() {}
  // Releases the RPC client: later calls get 13008 "Failed to get CacheNssQvClient".
  virtual void stop();
  // Returns after the call's processReply or processError has run.
  void doCall(const std::shared_ptr<QvfsxCacheCallBase>& call);
  std::shared_ptr<QvoRpcClient> getRpcClient() const;

 private:
  std::shared_ptr<QvfsxServiceRpcClientCore> _impl;
};
