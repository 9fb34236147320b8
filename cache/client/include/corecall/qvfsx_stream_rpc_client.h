// Sender of data-transfer requests to storage nodes: one RPC client per transfer address in an
// LRU cache (vozedevo.storage.connection.max entries), and one blocking RPC per operation whose
// envelope carries the method id and the call id, the payload travelling as the attachment.
#pragma once

#include <memory>
#include <string>

class QvoRpcClient;
class QvfsxCacheConnectorOptions;
class QvfsxCacheTransmitCall;
class QvfsxClientDownloadCall;
class QvfsxClientRandomDownloadCall;
class QvfsxClientGetSliceletCall;

class QvfsxStreamRpcClient {
 public:
  explicit QvfsxStreamRpcClient(std::shared_ptr<QvfsxCacheConnectorOptions> options);
  virtual ~QvfsxStreamRpcClient();

  virtual void start() {}
  // Logs only; operations keep working.
  virtual void stop();

  // The cached RPC client of the address, or a new one; null with a WARNING "Failed to
  // initialize client" when none can be made (also for an address that is not host:port).
  std::shared_ptr<QvoRpcClient> initClient(const std::shared_ptr<std::string>& address);

  // Each runs one RPC and hands the outcome to the call before returning. A null client throws
  // std::runtime_error "Failed to initialize client" and sends nothing.
  void transmit(const std::shared_ptr<QvfsxCacheTransmitCall>& call, const std::shared_ptr<QvoRpcClient>& client);
  void close(const std::shared_ptr<QvfsxCacheTransmitCall>& call, const std::shared_ptr<QvoRpcClient>& client);
  void download(const std::shared_ptr<QvfsxClientDownloadCall>& call, const std::shared_ptr<QvoRpcClient>& client);
  void randomDownload(const std::shared_ptr<QvfsxClientRandomDownloadCall>& call,
                      const std::shared_ptr<QvoRpcClient>& client);
  void close(const std::shared_ptr<QvfsxClientDownloadCall>& call, const std::shared_ptr<QvoRpcClient>& client);
  void getSlicelet(const std::shared_ptr<QvfsxClientGetSliceletCall>& call,
                   const std::shared_ptr<QvoRpcClient>& client);

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
