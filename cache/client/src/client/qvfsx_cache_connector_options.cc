#include "client/qvfsx_cache_connector_options.h"

#include "client/qvfsx_store_config.h"
#include "common/qvfsx_util.h"

QvfsxCacheConnectorOptions::QvfsxCacheConnectorOptions(std::shared_ptr<QvfsxStoreConfig> config)
    : _config(std::move(config)) {
  fillWithClientConf();
}

void QvfsxCacheConnectorOptions::fillWithClientConf() {
  if (!_config) return;
  _localCacheEnabled = _config->localCacheEnable();
  _nsAddresses = _config->getNamespaceAddresses();
  const auto host = std::make_shared<std::string>(_config->getStorageHost());
  const int32_t port = _config->getStoragePort();
  // Port 0 (or below) means no storage service on this host: no storage address, no client.
  _storageAddress = port > 0 ? QvfsxUtil::makeAddress(host, port) : nullptr;
  _rpcTimeoutMs = _config->getBrpcTimeOut();
}
