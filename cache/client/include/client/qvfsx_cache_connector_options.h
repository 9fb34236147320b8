// What an engine takes from the store settings: the namespace addresses, the address of the
// storage service on the client's own host, the RPC time-out, the local-cache switch, and the
// settings themselves for everything else. Read once, when the options are made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxStoreConfig;

class QvfsxCacheConnectorOptions {
 public:
  static constexpr int32_t kDefaultRpcTimeoutMs = 30000;

  // Keeps the settings and fills the fields from them (fillWithClientConf); null settings leave
  // every field at its value before filling.
  explicit QvfsxCacheConnectorOptions(std::shared_ptr<QvfsxStoreConfig> config);

  // Reads, in this order: vozedevo.data.cache.local.enable, vozedevo.namespace.rpc.address,
  // vozedevo.storage.host and vozedevo.storage.port (hosts joined as "host:port,..."; no storage
  // address when the port is 0 or below), vozedevo.rpc.timeout.
  void fillWithClientConf();

  bool isLocalCacheEnabled() const { return _localCacheEnabled; }
  const std::shared_ptr<std::string>& getNsAddresses() const { return _nsAddresses; }
  const std::shared_ptr<std::string>& getStorageAddress() const { return _storageAddress; }
  int32_t getRpcTimeout() const { return _rpcTimeoutMs; }
  const std::shared_ptr<QvfsxStoreConfig>& getClientOptions() const { return _config; }

 private:
  bool _localCacheEnabled = false;
  std::shared_ptr<std::string> _nsAddresses;
  std::shared_ptr<std::string> _storageAddress;
  int32_t _rpcTimeoutMs = kDefaultRpcTimeoutMs;
  std::shared_ptr<QvfsxStoreConfig> _config;
};
