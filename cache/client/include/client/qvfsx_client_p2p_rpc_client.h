// Client of another cache client's peer service: obtains its RPC client at start (retries from
// vozedevo.filestore.retry.count, no pause between attempts) and releases it at stop.
#pragma once

#include <memory>
#include <string>

class QvoRpcClient;
class QvfsxStoreConfig;
class QvfsxCommonClientBaseCall;
class QvfsxServiceRpcClientCore;

class QvfsxClientP2PRpcClient {
 public:
  QvfsxClientP2PRpcClient(std::shared_ptr<QvfsxStoreConfig> config, std::shared_ptr<std::string> address);
  virtual ~QvfsxClientP2PRpcClient();

  // Replaces the held RPC client with the repository's; WARNING "Failed to initialize client"
  // when none can be made.
  virtual void start();
  virtual void stop();
  // Without an RPC client: 13008 "Failed to get ClientQvClient", nothing sent.
  void doCall(const std::shared_ptr<QvfsxCommonClientBaseCall>& call);
  std::shared_ptr<QvoRpcClient> getRpcClient() const;

 private:
  std::shared_ptr<QvfsxStoreConfig> _config;
  std::shared_ptr<std::string> _address;
  std::shared_ptr<QvfsxServiceRpcClientCore> _impl;  // atomic access: null until start, after stop
};
