#include "ccapi/marsk/marsk_volume_store_context.h"

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/marsk/marsk_volume_path.h"
#include "ccapi/marsk/marsk_volume_store_config.h"
#include "ccapi/marsk/marsk_volume_store_handle_ctx.h"
#include "ccapi/marsk/marsk_volume_utils.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/marsk/call/marsk_inner_calls.h"
#include "core/marsk/marsk_http_options.h"
#include "core/qvcom_uri.h"
#include "core/qvo_login_user.h"
#include "core/qvo_options.h"
#include "core/qvo_status.h"
#include "core/qvo_store_cap_set.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kUserAgentModuleKey = "user-agent-module";
constexpr const char* kUserAgentFeaturesKey = "user-agent-features";
constexpr const char* kUserAgentExtendedKey = "user-agent-extended";

bool empty(const std::shared_ptr<std::string>& s) { return s == nullptr || s->empty(); }

}  // namespace

MarskVolumeStoreContext::MarskVolumeStoreContext(std::shared_ptr<QvoStoreConfig> config,
                                                 std::shared_ptr<std::string> uri)
    : QvoStoreContext(std::move(config), std::move(uri)) {}

MarskVolumeStoreContext::~MarskVolumeStoreContext() = default;

void MarskVolumeStoreContext::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  if (ctx == nullptr) ctx = std::make_shared<MarskVolumeStoreHandleCtx>();
  if (_connected) {
    ctx->setError(QvoStatusCode::IO_ERROR, "MarskVolume: already connected.");
    return;
  }
  auto path = std::make_shared<MarskVolumePath>(_uri ? _uri : QvoStrUtil::toPtr());
  _rootPath = path;
  path->init(ctx);
  if (!ctx->isOk() || !path->isVolumePathValid()) {
    ctx->setError(QvoStatusCode::IO_ERROR, "MarskVolume: invalid uri.");
    return;
  }
  _config = std::make_shared<MarskVolumeStoreConfig>();
  _config->loadFrom(ctx, _initConfig);
  if (!ctx->isOk()) return;
  _catalogId = path->getMarskCatalogId();
  _volumeId = path->getMarskVolumeId();
  _marskEndpoint = _config->getEndpoint();
  if (empty(_marskEndpoint)) {
    ctx->setError(QvoStatusCode::IO_ERROR, "MarskVolume: No endpoint provided.");
    return;
  }
  _marskRegion = guessMarskRegion();
  if (empty(_marskRegion)) {
    ctx->setError(QvoStatusCode::IO_ERROR, "MarskVolume: No region provided.");
    return;
  }
  _dataRegion = guessDataRegion();
  _dataEndpoint = guessDataEndpoint();
  _dataProviderEndpoint = guessDataProviderEndpoint();
  initCredentialInfo(ctx);
  if (!ctx->isOk()) return;
  if (!_config->getEnableHttps()) {
    LOG(WARNING) << "HTTPS is off: catalog requests of " << QvoStrUtil::toPrint(_catalogId) << "/"
                 << QvoStrUtil::toPrint(_volumeId) << " go over plain HTTP";
  }
  initCapSet(ctx);
  _volumeInfo = getMarskVolumeInfo(ctx);
  if (!ctx->isOk()) return;
  if (_volumeInfo == nullptr || _volumeInfo->StorageLocation.empty()) {
    // Without a home every later open would name objects outside the volume.
    ctx->setError(QvoStatusCode::IO_ERROR, "MarskVolume: empty storage location");
    return;
  }
  _homeDirectory = QvoStrUtil::toPtr(_volumeInfo->StorageLocation);
  VLOG(2) << "Successfully init volume " << QvoStrUtil::toPrint(_uri) << " home " << *_homeDirectory
          << " with user=" << (user ? QvoStrUtil::toPrint(user->getUserName()) : "<null>");
  _connected = true;
}

bool MarskVolumeStoreContext::hasCapOf(std::shared_ptr<QvoStoreHandleCtx>, int capId, std::shared_ptr<std::string>) {
  return _capSet->hasCapOf(capId);
}

void MarskVolumeStoreContext::destroy(std::shared_ptr<QvoStoreHandleCtx>) {}

std::shared_ptr<QvoPath> MarskVolumeStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                             std::shared_ptr<std::string> uri) {
  auto path = std::make_shared<MarskVolumePath>(uri ? uri : QvoStrUtil::toPtr());
  auto probe = std::make_shared<QvoHandleCtx>();
  path->init(probe);
  if (probe->isOk() && path->isVolumePathValid()) return path;
  if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is not valid");
  return nullptr;
}

void MarskVolumeStoreContext::initCapSet(const std::shared_ptr<QvoStoreHandleCtx>&) {
  const std::pair<int, const char*> caps[] = {
      {0x10003, "QVO_OPERATION_CAP_GET_FILE_STATUS"}, {0x10004, "QVO_OPERATION_CAP_LIST_DIR"},
      {0x20001, "QVO_OPERATION_CAP_OPEN"},           {0x20005, "QVO_OPERATION_CAP_OPEN_WITH_READ_ONLY"},
      {0x20033, "QVO_OPERATION_CAP_CLOSE"},          {0x20065, "QVO_OPERATION_CAP_READ"},
      {0x20066, "QVO_OPERATION_CAP_PREAD"},          {0x2012d, "QVO_OPERATION_CAP_SEEK"},
      {0x2012e, "QVO_OPERATION_CAP_TELL"},           {0x2012f, "QVO_OPERATION_CAP_GET_FILE_LENGTH"}};
  for (const auto& [id, name] : caps) _capSet->setCap(id, name);
}

std::shared_ptr<MarskVolumeInfo> MarskVolumeStoreContext::getMarskVolumeInfo(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto fresh = std::make_shared<MarskVolumeStoreHandleCtx>();
  MarskInitVolumeInnerCall call(getMarskHttpOptions(nullptr, false));
  call.setCatalogId(_catalogId);
  call.setVolumeId(_volumeId);
  call.execute(fresh);
  if (fresh->isOk()) return std::make_shared<MarskVolumeInfo>(call.getResponse()->getVolumeInfo());
  if (ctx != nullptr) ctx->setStatus(fresh->getStatus());
  LOG(WARNING) << "Failed to init Volume, errMsg " << (fresh->getStatus() ? fresh->getStatus()->toString() : std::string("null"));
  return nullptr;
}

MarskVolumeStoreContext::StrPtr MarskVolumeStoreContext::guessMarskRegion() const {
  auto region = _config->getRegion();
  if (!region->empty()) return region;
  return QvoStrUtil::toPtr(MarskVolumeUtils::getRegionFromMarskEndpoint(QvoStrUtil::toStrAllowingEmtpy(_marskEndpoint)));
}

MarskVolumeStoreContext::StrPtr MarskVolumeStoreContext::guessDataRegion() const {
  auto region = _config->getDataRegion();
  if (!region->empty()) return region;
  auto endpoint = _config->getDataEndpoint();
  if (endpoint->empty()) return _marskRegion ? _marskRegion : QvoStrUtil::toPtr();
  return QvoStrUtil::toPtr(MarskVolumeUtils::getRegionFromDataEndpoint(*endpoint));
}

MarskVolumeStoreContext::StrPtr MarskVolumeStoreContext::guessDataEndpoint() const {
  auto endpoint = _config->getDataEndpoint();
  if (!endpoint->empty()) return endpoint;
  const std::string region = QvoStrUtil::toStrAllowingEmtpy(_dataRegion);
  auto built = QvoStrUtil::toPtr(MarskVolumeUtils::internalDataEndpoint(region));
  VLOG(99) << "Marsk voluem data region " << region << ", backend endpoint " << *built;
  return built;
}

MarskVolumeStoreContext::StrPtr MarskVolumeStoreContext::guessDataProviderEndpoint() const {
  auto endpoint = _config->getDataTokenProviderEndpoint();
  if (!endpoint->empty()) return endpoint;
  if (!_config->getDataAccessKey()->empty() || !_config->getDataAccessKeySecret()->empty()) return QvoStrUtil::toPtr();
  return _config->getTokenProviderEndpoint();
}

void MarskVolumeStoreContext::initCredentialInfo(const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto providerEndpoint = _config->getTokenProviderEndpoint();
  if (!providerEndpoint->empty()) {
    _providerOptions = std::make_shared<QvoAuthStsCredentialsProviderOptions>(providerEndpoint,
                                                                              _config->getTokenProviderFormat());
    return;
  }
  auto ak = _config->getAccessKey();
  auto sk = _config->getAccessKeySecret();
  if (ak->empty() && sk->empty()) {
    if (ctx != nullptr) {
      ctx->setError(QvoStatusCode::INVALID_ARGUMENT,
                    "Init credential failed: none of " +
                        _config->keysText({"accessKeyId", "accessKeySecret", "provider.endpoint"}) + " is set");
    }
    return;
  }
  _providerOptions = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(ak, sk, _config->getAccessToken());
}

std::shared_ptr<MarskHttpOptions> MarskVolumeStoreContext::getMarskHttpOptions(
    const std::shared_ptr<QvoOperationOptions>& options, bool forIO) const {
  auto provider = _providerOptions;
  if (options != nullptr && options->getProviderOptions() != nullptr) provider = options->getProviderOptions();
  auto http = std::make_shared<MarskHttpOptions>(_marskEndpoint, provider);
  http->setEnableHttps(_config->getEnableHttps());
  http->setEnableMd5(_config->getEnableMd5());
  http->setMaxConnsPerHost(_config->getMaxConnsPerHost());
  http->setRetryCount(_config->getRetryCount());
  http->setRetryInterval(_config->getRetryInterval());
  http->setTimeout(forIO ? _config->getIOTimeout() : _config->getTimeout());
  http->setConnectionTimeout(_config->getConnectionTimeout());
  http->setRegion(_config->getRegion());
  http->setHttpLib(QvoHttpClientOptions::libOf(*_config->getHttpImpl()));
  http->setSignerVersion(_config->getSignerVersion() != 0 ? _config->getSignerVersion() : guessMarskSignerVersion());
  http->setRequestHeaders(getHttpRequestHeaders(options));
  return http;
}

std::shared_ptr<MarskVolumeStoreContext::HeaderMap> MarskVolumeStoreContext::getHttpRequestHeaders(
    const std::shared_ptr<QvoOperationOptions>& options) const {
  auto headers = std::make_shared<HeaderMap>();
  const std::pair<const char*, StrPtr> configured[] = {{kUserAgentModuleKey, _config->getUserAgentModule()},
                                                       {kUserAgentFeaturesKey, _config->getUserAgentFeatures()},
                                                       {kUserAgentExtendedKey, _config->getUserAgentExtended()}};
  for (const auto& [name, value] : configured) {
    if (!value->empty()) (*headers)[name] = value;
  }
  if (options != nullptr) {
    for (const char* name : {kUserAgentModuleKey, kUserAgentFeaturesKey, kUserAgentExtendedKey}) {
      std::string value = options->getString(name, "");
      if (!value.empty()) (*headers)[name] = QvoStrUtil::toPtr(value);
    }
  }
  return headers;
}

std::shared_ptr<QvdcStoreConfig> MarskVolumeStoreContext::getQvdcStoreConfig(
    const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<MarskHttpOptions>& httpOptions) const {
  auto config = std::make_shared<QvdcStoreConfig>();
  for (const auto& [key, value] : _config->getAll()) {
    if (key.rfind("fs.vos", 0) == 0) config->setString(key, value);
  }
  config->setString("fs.vos.endpoint", QvoStrUtil::toStrAllowingEmtpy(_dataEndpoint));
  config->setString("fs.vos.region", QvoStrUtil::toStrAllowingEmtpy(_dataRegion));
  if (empty(_dataProviderEndpoint)) {
    StrPtr ak = _config->getDataAccessKey();
    StrPtr sk = _config->getDataAccessKeySecret();
    StrPtr token = _config->getDataAccessToken();
    if (ak->empty() && sk->empty()) {
      ak = _config->getAccessKey();
      sk = _config->getAccessKeySecret();
      token = _config->getAccessToken();
    }
    if (ak->empty() && sk->empty()) {
      if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "data credential config invalid");
      return nullptr;
    }
    config->setString("fs.vos.accessKeyId", *ak);
    config->setString("fs.vos.accessKeySecret", *sk);
    config->setString("fs.vos.securityToken", *token);
    VLOG(43) << "init data credential with ak: " << *ak;
  } else {
    config->setString("fs.vos.provider.endpoint", *_dataProviderEndpoint);
    config->setString("fs.vos.provider.format", *_config->getDataTokenProviderFormat());
    VLOG(43) << "init data credential with provider endpoint: " << QvcomUri::printableEndpoint(*_dataProviderEndpoint);
  }
  std::string features = *_config->getUserAgentFeatures();
  if (features.find("MARSK") == std::string::npos) features += " MARSK";
  config->setString("fs.vos.user.agent.module", *_config->getUserAgentModule());
  config->setString("fs.vos.user.agent.features", features);
  config->setString("fs.vos.user.agent.extended", *_config->getUserAgentExtended());
  if (httpOptions != nullptr && !empty(httpOptions->getTenant())) {
    config->setString("QVO_VOS_HDFS_OPTS_TENANT", *httpOptions->getTenant());
  }
  return config;
}

int32_t MarskVolumeStoreContext::guessMarskSignerVersion() const {
  return _config != nullptr && _config->getSignerVersion() != 0 ? _config->getSignerVersion() : 2;
}

bool MarskVolumeStoreContext::isAsync() const { return _config != nullptr && _config->isAsyncEnable(); }
