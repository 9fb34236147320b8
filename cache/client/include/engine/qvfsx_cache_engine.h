// The cache engine as the runtime sees it: options built from the store settings (namespace
// addresses, the local storage address, the settings themselves), start and stop, and the
// factory operations of the connector. The distributed engine here keeps the engine's RPC clients
// and its node list.
#pragma once

#include <memory>
#include <string>

class QvfsxStoreConfig;

class QvfsxCacheConnectorOptions {
 public:
  // Namespace addresses from the settings; the storage address from vozedevo.storage.host and
  // vozedevo.storage.port (absent when the port is 0 or below).
  explicit QvfsxCacheConnectorOptions(std::shared_ptr<QvfsxStoreConfig> config);

  const std::shared_ptr<std::string>& getNsAddresses() const { return _nsAddresses; }
  const std::shared_ptr<std::string>& getStorageAddress() const { return _storageAddress; }
  const std::shared_ptr<QvfsxStoreConfig>& getClientOptions() const { return _config; }

 private:
  std::shared_ptr<QvfsxStoreConfig> _config;
  std::shared_ptr<std::string> _nsAddresses;
  std::shared_ptr<std::string> _storageAddress;
};

class QvfsxCacheEngine {
 public:
  virtual ~QvfsxCacheEngine() = default;
  virtual void start() = 0;
  virtual void stop() = 0;

  // INFO "Creating dist cache engine"; an initialised distributed engine, never null.
  static std::shared_ptr<QvfsxCacheEngine> createDistCacheConnector(const std::shared_ptr<QvfsxStoreConfig>& config);
  // There is no local cache engine: null.
  static std::shared_ptr<QvfsxCacheEngine> createLocalCacheConnector(const std::shared_ptr<QvfsxStoreConfig>& config);
};
