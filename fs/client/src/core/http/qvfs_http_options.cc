#include "core/http/qvfs_http_options.h"

#include "ccapi/common/qvfs_store_config.h"
#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_options.h"

QvfsHttpOptions::QvfsHttpOptions(StrPtr endpoint, ProviderOptionsPtr providerOptions)
    : _endpoint(std::move(endpoint)), _providerOptions(std::move(providerOptions)) {}

QvoHttpClientOptions::StrPtr QvfsHttpOptions::getCacheKey() const {
  auto key = std::make_shared<std::string>("ENDPOINT:");
  key->append(QvoStrUtil::toPrint(_endpoint));
  key->append(";TIMEOUT:").append(std::to_string(getTimeout()));
  if (!QvoStrUtil::isEmpty(_httpAddress)) key->append("URI:").append(*_httpAddress);
  if (getEnableHttps()) key->append(";HTTPS");
  if (_enableCrc64) key->append(";CRC64");
  if (_enableMd5) key->append(";MD5");
  key->append(QvfsSignerType::isV4(_signerVersion) ? ":V4" : ":V1");
  if (_secondLevelDomain) key->append(";SLD");
  if (!QvoStrUtil::isEmpty(_tenant)) key->append(";TENANT:").append(*_tenant);
  if (_providerOptions == nullptr) {
    key->append(";EMPTY_CREDENTIAL");
  } else if (auto providerKey = _providerOptions->getCacheKey()) {
    key->append(";").append(*providerKey);
  }
  const auto& entries = getAll();
  if (!entries.empty()) {
    const uint64_t hash = qvfsFoldOptions(entries);
    if (hash != 0) key->append(";HASH=").append(std::to_string(hash));
  }
  return key;
}

std::shared_ptr<QvoOperationOptions> QvfsHttpOptions::getOperationOptions() const {
  auto options = std::make_shared<QvoOperationOptions>();
  if (_providerOptions && !_dataKeysOwn) options->setProviderOptions(_providerOptions);
  for (const auto& [key, value] : getAll()) options->setString(key, value);
  return options;
}
