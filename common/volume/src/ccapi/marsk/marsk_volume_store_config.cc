#include "ccapi/marsk/marsk_volume_store_config.h"

#include "ccapi/common/qvdc_store_identity.h"
#include "core/http/qvo_http_client_options.h"
#include "core/qvo_handle_ctx.h"

void MarskVolumeStoreConfig::loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx,
                                      const std::shared_ptr<QvoStoreConfig>& source) {
  _scheme = "wyke";
  _schemePrefix = "fs.wyke.";
  _globalPrefix = "fs.qvo.";
  if (source != nullptr) _entries = source->getAll();
  _descriptors.clear();
  configure();
  load(ctx);
  QvoHttpClientOptions::warnUnknownHttpImpl(*this, "http.impl");
}

std::vector<std::string> MarskVolumeStoreConfig::keysFor(const std::string& key) const {
  return {_globalPrefix + key, _schemePrefix + key};
}

void MarskVolumeStoreConfig::configure() {
  QvoStoreConfig::configure();
  setupBoolOption(&_asyncEnable, "async.enable", false);
  setupBoolOption(&_enableHttps, "https.enable", true);
  setupBoolOption(&_enableMd5, "checksum.md5.enable", false);
  setupInt32Option(&_signerVersion, "signer.version", 0);
  setupInt32Option(&_maxConnsPerHost, "max.connections.per.host", 100);
  setupInt32Option(&_retryCount, "retry.count", 5);
  setupInt32Option(&_retryInterval, "retry.interval.millisecond", 500);
  setupInt32Option(&_timeout, "timeout.millisecond", 30000);
  setupInt32Option(&_ioTimeout, "io.timeout.millisecond", 90000);
  setupInt32Option(&_connectionTimeout, "connection.timeout.millisecond", 3000);
  setupInt32Option(&_idleConnectionTimeout, "idle.timeout.millisecond", 30000);
  setupStringOption(&_endpoint, "endpoint", "", &QvoOptionCheckers::checkStringEmpty);
  setupStringOption(&_region, "region");
  setupStringOption(&_dataEndpoint, "data.endpoint");
  setupStringOption(&_dataRegion, "data.region");
  setupStringOption(&_dataAccessKeyId, "data.accessKeyId");
  setupStringOption(&_dataAccessKeySecret, "data.accessKeySecret");
  setupStringOption(&_dataSecurityToken, "data.securityToken");
  setupStringOption(&_dataProviderEndpoint, "data.provider.endpoint");
  setupStringOption(&_dataProviderFormat, "data.provider.format", "JSON");
  setupStringOption(&_accessKeyId, "accessKeyId");
  setupStringOption(&_accessKeySecret, "accessKeySecret");
  setupStringOption(&_securityToken, "securityToken");
  setupStringOption(&_providerEndpoint, "provider.endpoint");
  setupStringOption(&_providerFormat, "provider.format", "JSON");
  setupStringOption(&_userAgentModule, "user.agent.module");
  setupStringOption(&_userAgentFeatures, "user.agent.features");
  setupStringOption(&_userAgentExtended, "user.agent.extended");
}

MarskVolumeStoreConfig::StrPtr MarskVolumeStoreConfig::getCacheKey() const {
  return qvdc_identity::cacheKeyOf(*this);
}
