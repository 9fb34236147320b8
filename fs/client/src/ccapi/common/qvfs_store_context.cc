#include "ccapi/common/qvfs_store_context.h"

#include <array>

#include "ccapi/common/qvfs_store_config.h"
#include "core/http/qvfs_http_options.h"
#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_options.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kFeatureMark = "VOS-HDFS";

// Sets the module and features pair (features marked as this client's) when the module is
// given, and the extended part when given.
void putUserAgent(QvoStringPairMap& headers, const std::string& module, std::string features,
                  const std::string& extended) {
  if (features.find(kFeatureMark) == std::string::npos) features.append(" ").append(kFeatureMark);
  if (!module.empty()) {
    headers[QvoStrUtil::toPtr(QvfsStoreContext::USER_AGENT_MODULE_KEY)] = QvoStrUtil::toPtr(module);
    headers[QvoStrUtil::toPtr(QvfsStoreContext::USER_AGENT_FEATURES_KEY)] = QvoStrUtil::toPtr(features);
  }
  if (!extended.empty()) {
    headers[QvoStrUtil::toPtr(QvfsStoreContext::USER_AGENT_EXTENDED_KEY)] = QvoStrUtil::toPtr(extended);
  }
}

}  // namespace

QvfsStoreContext::QvfsStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : QvoStoreContext(std::move(config), std::move(uri)) {}

QvfsStoreContext::~QvfsStoreContext() = default;

bool QvfsStoreContext::hasCapOf(std::shared_ptr<QvoStoreHandleCtx>, int capId, std::shared_ptr<std::string>) {
  return _capSet != nullptr && _capSet->hasCapOf(capId);
}

void QvfsStoreContext::destroy(std::shared_ptr<QvoStoreHandleCtx>) { VLOG(49) << "Destroy QvfsStoreContext"; }

bool QvfsStoreContext::isAsync() const { return _config != nullptr && _config->isAsyncEnable(); }

bool QvfsStoreContext::isReaderVerifyChecksum() const { return _config != nullptr && _config->isVerifyChecksum(); }

bool QvfsStoreContext::unregisterOpenedOutputStream() {
  int32_t current = _openedOutputStreams.load();
  while (current > 0 && !_openedOutputStreams.compare_exchange_weak(current, current - 1)) {
  }
  return current <= 1;
}

QvoStringPairMapPtr QvfsStoreContext::getHttpRequestHeaders(const std::shared_ptr<QvoOperationOptions>& options) {
  auto headers = std::make_shared<QvoStringPairMap>();
  if (_config != nullptr) {
    putUserAgent(*headers, *_config->getUserAgentModule(), *_config->getUserAgentFeatures(),
                 *_config->getUserAgentExtended());
  }
  if (options != nullptr) {
    putUserAgent(*headers, options->getString(USER_AGENT_MODULE_KEY, ""), options->getString(USER_AGENT_FEATURES_KEY, ""),
                 options->getString(USER_AGENT_EXTENDED_KEY, ""));
  }
  return headers;
}

// The store's members the HTTP options are made of. Every change replaces a member's object, so
// comparing addresses finds it; the cache holds the objects, so no address is reused meanwhile.
struct QvfsStoreContext::HttpOptionsCache {
  static constexpr size_t kInputs = 13;
  std::array<std::shared_ptr<const void>, kInputs> inputs;
  int32_t signerVersion = 0;
  std::shared_ptr<const QvfsHttpOptions> options;

  static std::array<std::shared_ptr<const void>, kInputs> inputsOf(const QvfsStoreContext& c) {
    return {c._config,         c._serviceEndpoint, c._providerOptions, c._secondaryProviderOptions, c._namespaceInfo,
            c._region,         c._serviceCode,     c._bucket,          c._nsName,                   c._loginUserName,
            c._vosUser,        c._clientAddress,   c._clientName};
  }
  bool isFor(const QvfsStoreContext& c) const {
    const std::array<const void*, kInputs> now = {
        c._config.get(),  c._serviceEndpoint.get(), c._providerOptions.get(), c._secondaryProviderOptions.get(),
        c._namespaceInfo.get(), c._region.get(),    c._serviceCode.get(),     c._bucket.get(),
        c._nsName.get(),  c._loginUserName.get(),   c._vosUser.get(),         c._clientAddress.get(),
        c._clientName.get()};
    if (signerVersion != c._signerVersion) return false;
    for (size_t i = 0; i < kInputs; ++i) {
      if (inputs[i].get() != now[i]) return false;
    }
    return true;
  }
};

std::shared_ptr<const QvfsHttpOptions> QvfsStoreContext::storeHttpOptions(bool gateway) {
  {
    std::lock_guard<std::mutex> lock(_httpOptionsMutex);
    const auto& cached = _httpOptionsCache[gateway ? 1 : 0];
    if (cached != nullptr && cached->isFor(*this)) return cached->options;
  }
  // The inputs are taken before the build: a member replaced meanwhile makes the entry stale.
  auto fresh = std::make_shared<HttpOptionsCache>();
  fresh->inputs = HttpOptionsCache::inputsOf(*this);
  fresh->signerVersion = _signerVersion;
  fresh->options = buildStoreHttpOptions(gateway);
  std::lock_guard<std::mutex> lock(_httpOptionsMutex);
  _httpOptionsCache[gateway ? 1 : 0] = fresh;
  return fresh->options;
}

std::shared_ptr<QvfsHttpOptions> QvfsStoreContext::getQvfsHttpOptions(const std::shared_ptr<QvoOperationOptions>& options,
                                                                      bool gateway) {
  auto http = std::make_shared<QvfsHttpOptions>(*storeHttpOptions(gateway));
  applyCallOptions(*http, options);
  return http;
}

std::shared_ptr<const QvfsHttpOptions> QvfsStoreContext::sharedQvfsHttpOptions(
    const std::shared_ptr<QvoOperationOptions>& options, bool gateway) {
  auto shared = storeHttpOptions(gateway);
  if (options == nullptr || (options->getProviderOptions() == nullptr && !options->contains(USER_AGENT_MODULE_KEY) &&
                             !options->contains(USER_AGENT_FEATURES_KEY) && !options->contains(USER_AGENT_EXTENDED_KEY) &&
                             !options->contains(CALLER_CONTEXT_KEY) && !options->contains(CALLER_SIGNATURE_KEY))) {
    return shared;
  }
  auto http = std::make_shared<QvfsHttpOptions>(*shared);
  applyCallOptions(*http, options);
  return http;
}

void QvfsStoreContext::applyCallOptions(QvfsHttpOptions& http, const std::shared_ptr<QvoOperationOptions>& options) {
  if (options == nullptr) return;
  if (options->getProviderOptions() != nullptr) http.setCredentialProviderOptions(options->getProviderOptions());
  if (options->contains(USER_AGENT_MODULE_KEY) || options->contains(USER_AGENT_EXTENDED_KEY)) {
    http.setRequestHeaders(getHttpRequestHeaders(options));
  }
  for (const char* key : {CALLER_CONTEXT_KEY, CALLER_SIGNATURE_KEY}) {
    if (options->contains(key)) http.setString(key, options->getString(key, ""));
  }
}

std::shared_ptr<QvfsHttpOptions> QvfsStoreContext::buildStoreHttpOptions(bool gateway) {
  const QvfsStoreConfig* config = _config.get();
  const QvoSharedString configuredAddress = config ? config->getHttpAddress() : QvoStrUtil::toPtr();

  QvoSharedString endpoint = QvoStrUtil::toPtr(_serviceEndpoint);
  if (!gateway && QvoStrUtil::isEmpty(endpoint)) endpoint = QvoStrUtil::toPtr(configuredAddress);
  auto http = std::make_shared<QvfsHttpOptions>(endpoint, _providerOptions);
  http->setDataKeysOwn(isQvofsHasUid());

  if (gateway) {
    http->setAccessMethod(QvoStrUtil::toPtr("ENDPOINT"));
  } else if (!QvoStrUtil::isEmpty(configuredAddress)) {
    http->setHttpAddress(configuredAddress);
    http->setAccessMethod(QvoStrUtil::toPtr("HTTP"));
  } else if (_namespaceInfo != nullptr && QvoStrUtil::contains(_namespaceInfo->connectionSupportMode, "HTTP") &&
             !QvoStrUtil::isEmpty(_namespaceInfo->httpAddress)) {
    http->setHttpAddress(QvoStrUtil::toPtr(_namespaceInfo->httpAddress));
    http->setAccessMethod(QvoStrUtil::toPtr("HTTP"));
  } else {
    http->setAccessMethod(QvoStrUtil::toPtr("ENDPOINT"));
  }

  if (config != nullptr) {
    http->setMaxConnsPerHost(config->getMaxConnsPerHost());
    http->setRetryCount(config->getRetryCount());
    http->setRetryInterval(config->getRetryInterval());
    http->setConnectionTimeout(config->getConnectionTimeout());
    http->setTimeout(config->getTimeout());
    http->setIdleTimeout(config->getIdleConnectionTimeout());
    http->setEnableHttps(config->isWykeEnableHttps());
    http->setEnableMd5(config->isWykeEnableMd5());
    http->setEnableCrc64(config->isWykeEnableCrc64());
    http->setSecondLevelDomain(config->isWykeUseSecondLevelDomain());

    http->setHttpLib(QvoHttpClientOptions::libOf(*config->getHttpImpl()));
    if (http->getHttpLib() == QVO_HTTP_LIB_CORO) {
      http->setDownloadAsyncEnable(config->isDownloadAsyncEnable());
      http->setUploadAsyncEnable(config->isUploadAsyncEnable());
      if (http->getUploadAsyncEnable()) http->setUploadSendFileEnable(config->isUploadSendFileEnable());
    }
  }

  const int32_t signer = config ? config->getWykeSignerVersion() : 0;
  http->setSignerVersion(signer != 0 ? signer : _signerVersion);
  const auto region = config ? config->getRegion() : QvoStrUtil::toPtr();
  http->setRegion(QvoStrUtil::toPtr(!QvoStrUtil::isEmpty(region) ? region : _region));
  const auto service = config ? config->getServiceCode() : QvoStrUtil::toPtr();
  http->setService(QvoStrUtil::toPtr(!QvoStrUtil::isEmpty(service) ? service : _serviceCode));

  http->setSecondaryCredentialProviderOptions(_secondaryProviderOptions);
  http->setSecondaryEndpoint(config ? config->getSecondaryWykeEndpoint() : QvoStrUtil::toPtr());
  http->setSecondarySecondLevelDomain(config != nullptr && config->isWykeUseSecondLevelDomain());

  http->setBucket(QvoStrUtil::toPtr(_bucket));
  http->setNsName(QvoStrUtil::toPtr(_nsName));
  http->setRequestUser(QvoStrUtil::toPtr(_loginUserName));
  http->setVosUser(QvoStrUtil::toPtr(_vosUser));
  http->setClientAddress(QvoStrUtil::toPtr(_clientAddress));
  http->setClientName(QvoStrUtil::toPtr(_clientName));
  http->setUseNewClientVersion(config == nullptr || config->isUseNewClientVersion());
  http->setRequestHeaders(getHttpRequestHeaders(nullptr));
  return http;
}

void QvfsStoreContext::resetTimeout(const std::shared_ptr<QvfsHttpOptions>& httpOptions,
                                    const QvoSharedString& requestType) {
  if (httpOptions == nullptr || _config == nullptr) return;
  httpOptions->setTimeout(_config->getOperationTimeout(QvoStrUtil::toStrAllowingEmtpy(requestType)));
}
