// Back-end resolution and the back-end cache of the unified store context.
#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "auth/client/qvauth_store_config.h"
#include "ccapi/common/qvdc_store_config.h"
#include "core/qvdc_utils.h"
#include "core/common/unified_backend_factory.h"
#include "core/common/unified_path_util.h"
#include "core/common/unified_store_config.h"
#include "core/common/unified_store_context.h"
#include "core/qvcom_fast_url.h"
#include "core/qvcom_uri.h"
#include "core/qvo_login_user.h"
#include "core/qvo_status.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr int8_t kCreationActionType = 100;
constexpr const char* kNoEndpointMessage = "the endpoint should be non-empty, please check your configuration.";

std::string printableUri(const UnifiedStoreContext::StrPtr& uri) {
  return uri ? unified_path::printable(*uri) : std::string("<null>");
}

// Values of keys that name credentials, or provider endpoints that may carry them, are never
// logged.
bool isSensitiveKey(const std::string& key) {
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* part : {"secret", "token", "key", "password", "credential", "provider.endpoint"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

bool isFalse(const std::shared_ptr<QvoStoreConfig>& config, const std::string& key) {
  return !config->getBool(key, true);
}

// Appends the prefix of the settings of one bucket, or of one namespace for "wyke".
void appendBucketPrefix(std::string& key, const std::string& scheme, const std::string& bucket) {
  if (scheme == "wyke") {
    key.append("fs.wyke.namespace.").append(bucket);
  } else {
    key.append("fs.").append(scheme).append(".bucket.").append(bucket);
  }
}

std::string bucketPrefixOf(const std::string& scheme, const std::string& bucket) {
  std::string prefix;
  appendBucketPrefix(prefix, scheme, bucket);
  return prefix;
}

// A "vos" or "wyke" path at this endpoint is served by the namespace service.
bool isDataLake(const QvoStoreConfig& config, const std::string& scheme, const std::string& bucket,
                const std::string& endpoint) {
  constexpr const char* kKey = "data.lake.storage.enable";
  return endpoint.find("wyke") != std::string::npos ||
         config.getBool(UnifiedStoreContext::settingKey(scheme, bucket, kKey, true), false) ||
         config.getBool(UnifiedStoreContext::settingKey(scheme, bucket, kKey, false), false);
}

// The bucket of a path served by the object store: its host as the store's own parser splits it.
std::string objectStoreBucketOf(const QvcomFastUrl& url) {
  QvoSharedString bucket;
  QvoSharedString endpoint;
  QvdcUtils::parseAuthority(std::make_shared<std::string>(url.getHost()), bucket, endpoint);
  return bucket ? *bucket : std::string();
}

// Calls `visit` with the value of each setting a bucket's endpoint is configured under, in the
// order they are read, until it returns true: for the object store the keys its own settings
// read, then, where the path's scheme names other keys than its store reads ("s3a" reads
// "fs.s3."), the bucket's and the scheme's under the path's own scheme; for "wyke" the
// namespace's and the scheme's.
template <class Visit>
bool visitEndpointSettings(const QvoStoreConfig& config, const std::string& scheme, const std::string& bucket,
                           Visit visit) {
  const bool wyke = scheme == "wyke";
  if (!wyke) {
    for (const std::string& prefix : QvdcStoreConfig::lookupPrefixesOf(scheme, bucket)) {
      if (visit(config.getString(prefix + "endpoint", ""))) return true;
    }
    if (QvdcStoreConfig::schemePrefixOf(scheme) == "fs." + scheme + ".") return false;
  }
  for (bool perBucket : {true, false}) {
    if (visit(config.getString(UnifiedStoreContext::settingKey(scheme, bucket, "endpoint", perBucket), ""))) {
      return true;
    }
  }
  return false;
}

// The endpoint of a path: its host's own endpoint (never for "s3"); else, for the object store,
// the setting its store reads (the first of its keys present, so an empty one there is the
// store's endpoint too, and `emptyKey` names it); else the first non-empty of the other settings
// of its bucket's endpoint; empty when none.
std::string endpointOf(const QvoStoreConfig& config, const QvcomFastUrl& url, std::string* emptyKey = nullptr) {
  const std::string scheme = url.getScheme();
  std::string endpoint = scheme == "s3" ? std::string() : url.getEndpoint();
  if (!endpoint.empty()) return endpoint;
  const std::string bucket = UnifiedStoreContext::servedBucketOf(url);
  if (scheme != "wyke") {
    const auto& all = config.getAll();
    const auto read = QvdcStoreConfig::lookup(all, QvdcStoreConfig::lookupPrefixesOf(scheme, bucket), "endpoint");
    if (read != all.end()) {
      if (read->second.empty() && emptyKey != nullptr) *emptyKey = read->first;
      return read->second;
    }
  }
  visitEndpointSettings(config, scheme, bucket, [&](std::string value) {
    endpoint = std::move(value);
    return !endpoint.empty();
  });
  return endpoint;
}

}  // namespace

const std::string& UnifiedStoreContext::settingKey(const std::string& scheme, const std::string& bucket,
                                                   const char* suffix, bool perBucket) {
  thread_local std::string key;
  key.clear();
  if (perBucket) {
    appendBucketPrefix(key, scheme, bucket);
  } else {
    key.append("fs.").append(scheme);
  }
  return key.append(".").append(suffix);
}

UnifiedStoreContext::BackendKind UnifiedStoreContext::backendKindOf(const QvoStoreConfig& config,
                                                                   const QvcomFastUrl& url) {
  const std::string scheme = url.isValid() ? url.getScheme() : std::string();
  if (scheme == "vos" || scheme == "wyke") {
    if (isDataLake(config, scheme, url.getBucket(), endpointOf(config, url))) return BackendKind::kNamespace;
    return scheme == "vos" ? BackendKind::kObjectStore : BackendKind::kVolume;
  }
  if (scheme == "s3" || scheme == "s3a" || scheme == "cos" || scheme == "obs") return BackendKind::kObjectStore;
  return BackendKind::kOther;
}

std::string UnifiedStoreContext::servedBucketOf(const QvcomFastUrl& url) {
  if (!url.isValid()) return std::string();
  return url.getScheme() == "s3" ? objectStoreBucketOf(url) : url.getBucket();
}

UnifiedStoreContext::StrPtr UnifiedStoreContext::servedBucketOfPath(const StrPtr& path) {
  return std::make_shared<std::string>(servedBucketOf(QvcomFastUrl(QvoStrUtil::toCStr(path))));
}

std::string UnifiedStoreContext::backendCacheKey(const std::string& uri) {
  QvcomFastUrl url(uri);
  if (!url.isValid()) return "://";
  std::string key = url.getScheme() + "://" + url.getHost();
  if (url.getPort() != -1) key += ":" + std::to_string(url.getPort());
  return key;
}

std::shared_ptr<QvoStore> UnifiedStoreContext::getOrCreateRealSystem(const HandleCtxPtr& ctx, const StrPtr& uri) {
  // The key is parsed before the lock: calls of other threads wait only for the look-up.
  const std::string key = backendCacheKey(QvoStrUtil::toCStr(uri));
  std::lock_guard<std::recursive_mutex> lock(contextMutex);
  if (tornDown) {
    HandleError(ctx, QvoStatusCode::NOT_SUPPORTED, kClosingMessage);
    return nullptr;
  }
  auto it = realSystems.find(key);
  if (it != realSystems.end()) return it->second;

  if (uri && isQvfsxPath(uri->c_str())) {
    auto fsx = getFsxSystem(ctx);
    if (!fsx) {
      HandleError(ctx, QvoStatusCode::CREATE_SYSTEM_FAILED,
                  ("create real system failed for path " + printableUri(uri) + ": cache client is not available")
                      .c_str());
    }
    return fsx;
  }

  auto store = resolveLocked(ctx, uri);
  if (store) realSystems.emplace(key, store);
  return store;
}

std::shared_ptr<QvoStore> UnifiedStoreContext::resolveLocked(const HandleCtxPtr& ctx, const StrPtr& uri) {
  auto copy = cloneInitConfig();
  QvcomFastUrl url(QvoStrUtil::toCStr(uri));
  const std::string scheme = url.isValid() ? url.getScheme() : std::string();
  const std::string bucket = servedBucketOf(url);
  const bool createForPath = QvoStrUtil::startsWith(getUri(), "tarvo") || xengineEnabled || rootPolicyEnabled;
  // A back end cannot start on a root of another scheme: a path of another scheme gets one made
  // for its own scheme and bucket.
  StrPtr creationUri = createForPath ? uri : getUri();
  if (!createForPath && url.isValid() && scheme != rootScheme) {
    creationUri = std::make_shared<std::string>(url.getRoot() + "/");
  }
  const std::string creation = printableUri(creationUri);

  if (scheme == "hdfs") {
    return createBackend(ctx, UnifiedBackendFactory::kHdfsStore, copy, creationUri, nullptr, "",
                         "hdfs_createSystem " + creation, "create hdfs system, uri: ", "hdfs_init failed. ");
  }

  if (scheme == "vos" || scheme == "wyke") {
    if (!checkHostEndpoint(ctx, copy, uri)) return nullptr;
    const bool vos = scheme == "vos";
    if (vos && (scheme != rootScheme || bucket != rootBucket)) {
      remixRootCredentials(copy, scheme, bucket, url.getEndpoint());
    }
    StrPtr provider = getProviderEndpoint(ctx, copy, uri);
    if (ctx && !ctx->isOk()) return nullptr;
    StrPtr endpoint = getEndpoint(ctx, copy, uri);
    if (ctx && !ctx->isOk()) return nullptr;
    const std::string e = QvoStrUtil::toCStr(endpoint);
    const std::string bucketPrefix = bucketPrefixOf(scheme, bucket);
    copy->setString(vos ? "fs.vos.endpoint" : "fs.wyke.endpoint", e);
    if (!QvoStrUtil::isEmpty(provider)) copy->setString(bucketPrefix + ".provider.endpoint", *provider);
    clearServerModeIfOff(copy, bucketPrefix + ".content.summary.servermode.enable",
                         "fs." + scheme + ".content.summary.servermode.enable");
    if (isDataLake(*copy, scheme, bucket, e)) {
      return createBackend(ctx, UnifiedBackendFactory::kFsServiceStore, copy, creationUri, creationUri, bucketPrefix,
                           "qvfs_createSystem " + creation, "create wyke system, uri: ", "qvfs_init failed. ");
    }
    if (vos) {
      return createBackend(ctx, UnifiedBackendFactory::kObjectStore, copy, creationUri, nullptr, "",
                           "qvobj_createSystem " + creation, "create qvobj system, uri: ", "qvobj_init failed. ");
    }
    VLOG(99) << "marsk_volume_createSystem " << creation;
    StrPtr dataProvider = getDataProviderEndpoint(ctx, copy, uri);
    if (ctx && !ctx->isOk()) return nullptr;
    copy->setString("fs.wyke.data.provider.endpoint", QvoStrUtil::toCStr(dataProvider));
    return createBackend(ctx, UnifiedBackendFactory::kVolumeStore, copy, creationUri, creationUri, "fs.wyke", "",
                         "create marsk volume system, uri: ", "marsk_volume_init failed. ");
  }

  if (scheme == "s3" || scheme == "s3a" || scheme == "cos" || scheme == "obs") {
    VLOG(99) << "qvobj_createSystem " << creation << ", formerScheme: " << rootScheme;
    if (!checkHostEndpoint(ctx, copy, uri)) return nullptr;
    getProviderEndpoint(ctx, copy, uri);
    if (ctx && !ctx->isOk()) return nullptr;
    StrPtr endpoint = getEndpoint(ctx, copy, uri);
    if (ctx && !ctx->isOk()) return nullptr;
    copy->setString("fs." + scheme + ".endpoint", QvoStrUtil::toCStr(endpoint));
    // The object store reads the settings of a scheme such as s3a under "fs.s3.": the endpoint
    // resolved here goes where it looks first.
    const std::string storePrefix = QvdcStoreConfig::schemePrefixOf(scheme);
    if (storePrefix != "fs." + scheme + ".") {
      copy->setString(storePrefix + "bucket." + bucket + ".endpoint", QvoStrUtil::toCStr(endpoint));
    }
    return createBackend(ctx, UnifiedBackendFactory::kObjectStore, copy, creationUri, nullptr, "", "",
                         "create qvobj system, uri: ", "qvobj_init " + creation + " failed. ");
  }

  if (scheme == "local") {
    return createBackend(ctx, UnifiedBackendFactory::kLocalStore, copy, creationUri, nullptr, "",
                         "local_createSystem " + creation, "create local system, uri: ", "LocalSystem init failed. ");
  }

  const std::string message = "create real system failed for path " + printableUri(uri);
  LOG(ERROR) << message;
  HandleError(ctx, QvoStatusCode::CREATE_SYSTEM_FAILED, message.c_str());
  return nullptr;
}

std::shared_ptr<QvoStore> UnifiedStoreContext::createBackend(const HandleCtxPtr& ctx, const std::string& type,
                                                            const std::shared_ptr<QvoStoreConfig>& copy,
                                                            const StrPtr& creationUri, const StrPtr& prehookUri,
                                                            const std::string& credentialPrefix,
                                                            const std::string& creationLine,
                                                            const std::string& successLine,
                                                            const std::string& failureText) {
  if (!creationLine.empty()) VLOG(99) << creationLine;
  UnifiedBackendCreator creator = UnifiedBackendFactory::getInstance().find(type);
  if (!creator) {
    const std::string message = failureText + "store type " + type + " is not available";
    LOG(ERROR) << message;
    HandleError(ctx, QvoStatusCode::CREATE_SYSTEM_FAILED, message.c_str());
    return nullptr;
  }
  auto config = creator.makeConfig();
  for (const auto& [key, value] : copy->getAll()) config->setString(key, value);
  if (prehookUri) {
    ProviderOptionsPtr options = checkPermissionPreHook(ctx, prehookUri, kCreationActionType);
    updateProviderOptions(config, credentialPrefix, options);
  }
  auto store = creator.makeStore(config, creationUri ? std::make_shared<std::string>(*creationUri) : nullptr);
  if (!store) {
    const std::string message = failureText + "store type " + type + " could not be constructed";
    LOG(ERROR) << message;
    HandleError(ctx, QvoStatusCode::CREATE_SYSTEM_FAILED, message.c_str());
    return nullptr;
  }
  auto storeCtx = createRealHandleCtx(store, nullptr);
  store->init(storeCtx, loginUser);
  if (storeCtx && storeCtx->isOk()) {
    VLOG(3) << successLine << printableUri(getUri());
    return store;
  }
  LOG(ERROR) << failureText << ctxToString(storeCtx);
  copyHandleCtxError(storeCtx, ctx);
  return nullptr;
}

void UnifiedStoreContext::remixRootCredentials(const std::shared_ptr<QvoStoreConfig>& copy, const std::string& scheme,
                                               const std::string& bucket, const std::string& hostEndpoint) {
  VLOG(1) << "Root policy credential re-mix";
  const std::string root = "fs." + rootScheme + ".";
  const std::string rootBucketPrefix = root + (rootScheme == "wyke" ? "namespace." : "bucket.") + rootBucket + ".";
  const std::string target = "fs." + scheme + ".";
  const std::string targetBucket = target + "bucket." + bucket + ".";

  // The root's settings (its credentials among them) never follow an endpoint that only the
  // caller's path names: a host endpoint must be one the options configure for the bucket, the
  // scheme or the root.
  if (!hostEndpoint.empty()) {
    auto same = [&](const std::string& configured) { return configured == hostEndpoint; };
    bool configured = visitEndpointSettings(*copy, scheme, bucket, same);
    for (const std::string& key : {rootBucketPrefix + "endpoint", root + "endpoint"}) {
      if (same(copy->getString(key, ""))) configured = true;
    }
    if (!configured) {
      LOG(WARNING) << "Root policy credential re-mix skipped: endpoint " << hostEndpoint << " of bucket " << bucket
                   << " is not configured";
      return;
    }
  }

  std::vector<std::pair<std::string, std::string>> remixed;
  for (const auto& [key, value] : copy->getAll()) {
    if (key.rfind(rootBucketPrefix, 0) == 0) {
      remixed.emplace_back(targetBucket + key.substr(rootBucketPrefix.size()), value);
    } else if (scheme != rootScheme && key.rfind(root, 0) == 0) {
      remixed.emplace_back(target + key.substr(root.size()), value);
    }
  }
  if (remixed.empty()) return;
  auto current = getUnifiedConfig();
  auto next = current ? std::make_shared<UnifiedStoreConfig>(*current) : std::make_shared<UnifiedStoreConfig>();
  for (const auto& [key, value] : remixed) {
    copy->setString(key, value);
    next->setString(key, value);
    VLOG(99) << "Putting new " << key << " as " << (isSensitiveKey(key) ? std::string("***") : value);
  }
  setUnifiedConfig(std::move(next));
}

void UnifiedStoreContext::clearServerModeIfOff(const std::shared_ptr<QvoStoreConfig>& copy,
                                               const std::string& bucketKey, const std::string& schemeKey) {
  if (isFalse(copy, bucketKey) || isFalse(copy, schemeKey)) contentSummaryServerMode.store(false);
}

UnifiedStoreContext::StrPtr UnifiedStoreContext::getEndpoint(const HandleCtxPtr& ctx,
                                                             const std::shared_ptr<QvoStoreConfig>& config,
                                                             const StrPtr& uri) {
  QvcomFastUrl url(QvoStrUtil::toCStr(uri));
  std::string emptyKey;
  std::string endpoint = endpointOf(*config, url, &emptyKey);
  if (!endpoint.empty()) return QvoStrUtil::moveToPtr(std::move(endpoint));
  if (url.getScheme() == "wyke") {
    LOG(INFO) << "endpoint is empty for wyke uri: " << printableUri(getUri());
    return QvoStrUtil::toPtr();
  }
  const std::string message =
      emptyKey.empty() ? std::string(kNoEndpointMessage) : kNoEndpointMessage + (" " + emptyKey + " is set empty.");
  LOG(ERROR) << message;
  HandleError(ctx, -1, message.c_str());
  return nullptr;
}

bool UnifiedStoreContext::checkHostEndpoint(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config,
                                            const StrPtr& uri) {
  QvcomFastUrl url(QvoStrUtil::toCStr(uri));
  const std::string scheme = url.getScheme();
  // An s3 path's host is its bucket, never an endpoint.
  const std::string host = scheme == "s3" ? std::string() : url.getEndpoint();
  if (host.empty()) return true;
  const std::string bucket = url.getBucket();
  const std::string withPort = url.getPort() == -1 ? host : host + ":" + std::to_string(url.getPort());
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
             return std::tolower(x) == std::tolower(y);
           });
  };
  if (visitEndpointSettings(*config, scheme, bucket, [&](const std::string& configured) {
        return !configured.empty() && (same(configured, withPort) || same(configured, host));
      })) {
    return true;
  }
  if (unified_path::isVendorEndpoint(host)) return true;
  const std::string message = "endpoint " + withPort + " of path " + printableUri(uri) +
                              " is neither configured for bucket " + bucket + " or scheme " + scheme +
                              " nor an endpoint of the object store service";
  LOG(ERROR) << message;
  HandleError(ctx, QvoStatusCode::INVALID_PATH, message.c_str());
  return false;
}

UnifiedStoreContext::StrPtr UnifiedStoreContext::getDataProviderEndpoint(const HandleCtxPtr& ctx,
                                                                         const std::shared_ptr<QvoStoreConfig>& config,
                                                                         const StrPtr& uri) {
  QvcomFastUrl url(QvoStrUtil::toCStr(uri));
  const std::string scheme = url.getScheme();
  if (scheme != "wyke") return QvoStrUtil::toPtr();
  std::string value = config->getString("fs.wyke.data.provider.endpoint", "");
  VLOG(99) << "find scheme " << scheme << " with data provider endpoint " << QvcomUri::printableEndpoint(value);
  StrPtr updated = updateAssumeRoleProviderEndpoint(ctx, config, QvoStrUtil::toPtr(value));
  if (ctx && !ctx->isOk()) return nullptr;
  return updated;
}

std::shared_ptr<QvoStore> UnifiedStoreContext::getFsxSystem(const HandleCtxPtr& ctx) {
  std::lock_guard<std::recursive_mutex> lock(contextMutex);
  if (fsxSystem) {
    if (fsxInitFailure && ctx) copyHandleCtxError(fsxInitFailure, ctx);
    return fsxSystem;
  }
  VLOG(99) << "qvfsx_createSystem " << printableUri(getUri());
  UnifiedBackendCreator creator = UnifiedBackendFactory::getInstance().find(UnifiedBackendFactory::kCacheClientStore);
  if (!creator) {
    LOG(ERROR) << "qvfsx_init failed, cache client is not available";
    return nullptr;
  }
  auto config = creator.makeConfig();
  if (auto unified = getUnifiedConfig()) {
    for (const auto& [key, value] : unified->getAll()) config->setString(key, value);
  }
  auto store = creator.makeStore(config, std::make_shared<std::string>(QvoStrUtil::toCStr(getUri())));
  if (!store) {
    LOG(ERROR) << "qvfsx_init failed, cache client could not be constructed";
    return nullptr;
  }
  auto storeCtx = createRealHandleCtx(store, nullptr);
  store->init(storeCtx, loginUser);
  if (!storeCtx->isOk()) {
    LOG(ERROR) << "qvfsx_init failed, " << ctxToString(storeCtx);
    fsxInitFailure = std::make_shared<QvoHandleCtx>();
    copyHandleCtxError(storeCtx, fsxInitFailure);
    if (ctx) copyHandleCtxError(storeCtx, ctx);
  }
  fsxSystem = store;
  VLOG(3) << "create qvfsx system, uri: " << printableUri(getUri());
  return fsxSystem;
}

std::shared_ptr<QvoStore> UnifiedStoreContext::getTarvoAuthSystem(const HandleCtxPtr& ctx, const StrPtr& uri) {
  // A store reads its settings under the path's scheme and bucket: paths whose settings are the
  // same share one store, and no path is checked with another's servers.
  const QvcomFastUrl url(QvoStrUtil::toCStr(uri));
  const std::string scope = url.getScheme() + "://" + url.getBucket();
  std::lock_guard<std::recursive_mutex> lock(contextMutex);
  auto known = tarvoAuthIdentities.find(scope);
  if (known == tarvoAuthIdentities.end()) {
    auto unified = getUnifiedConfig();
    known = tarvoAuthIdentities
                .emplace(scope, QvauthStoreConfig::settingsIdentityOf(unified ? *unified : QvoStoreConfig(),
                                                                      url.getScheme(), url.getBucket()))
                .first;
  }
  const std::string& identity = known->second;  // elements of the map stay where they are
  if (auto it = tarvoAuthSystems.find(identity); it != tarvoAuthSystems.end()) return it->second;
  VLOG(99) << "qvauth_createSystem " << printableUri(uri);
  UnifiedBackendCreator creator = UnifiedBackendFactory::getInstance().find(UnifiedBackendFactory::kAuthClientStore);
  const char* unavailable = nullptr;
  std::shared_ptr<QvoStore> store;
  if (!creator) {
    unavailable = "qvauth_init failed, authorization client is not available";
  } else {
    auto config = creator.makeConfig();
    if (auto unified = getUnifiedConfig()) {
      for (const auto& [key, value] : unified->getAll()) config->setString(key, value);
    }
    store = creator.makeStore(config, uri ? std::make_shared<std::string>(*uri) : nullptr);
    if (!store) unavailable = "qvauth_init failed, authorization client could not be constructed";
  }
  if (unavailable != nullptr) {
    LOG(ERROR) << unavailable;
    HandleError(ctx, QvoStatusCode::CREATE_SYSTEM_FAILED, unavailable);
    return nullptr;
  }
  auto storeCtx = createRealHandleCtx(store, nullptr);
  store->init(storeCtx, loginUser);
  if (!storeCtx->isOk()) {
    LOG(ERROR) << "qvauth_init failed " << ctxToString(storeCtx);
    copyHandleCtxError(storeCtx, ctx);
  }
  tarvoAuthSystems.emplace(identity, store);
  VLOG(3) << "create qvauth system, uri: " << printableUri(getUri());
  return store;
}

std::shared_ptr<QvoStore> UnifiedStoreContext::createWykeDiscoverySystem(const HandleCtxPtr& ctx, const StrPtr& uri) {
  VLOG(99) << "createWykeDiscoverySystem with realPath " << printableUri(uri);
  auto copy = cloneInitConfig();
  QvcomFastUrl url(QvoStrUtil::toCStr(uri));
  const std::string scheme = url.isValid() ? url.getScheme() : std::string();
  const std::string bucket = url.isValid() ? url.getBucket() : std::string();
  if (scheme != "vos" && scheme != "wyke") {
    const char* message = "The discovery endpoint should be configured to an VOS or WYKE bucket";
    LOG(ERROR) << message;
    HandleError(ctx, QvoStatusCode::INVALID_PATH, message);
    return nullptr;
  }
  const bool vos = scheme == "vos";
  if (!checkHostEndpoint(ctx, copy, uri)) return nullptr;
  StrPtr provider = getProviderEndpoint(ctx, copy, uri);
  if (ctx && !ctx->isOk()) return nullptr;
  StrPtr endpoint = getEndpoint(ctx, copy, uri);
  if (ctx && !ctx->isOk()) return nullptr;
  const std::string e = QvoStrUtil::toCStr(endpoint);
  const std::string bucketPrefix = bucketPrefixOf(scheme, bucket);
  copy->setString(vos ? "fs.vos.endpoint" : "fs.wyke.endpoint", e);
  if (!QvoStrUtil::isEmpty(provider)) copy->setString(bucketPrefix + ".provider.endpoint", *provider);
  clearServerModeIfOff(copy, bucketPrefix + ".content.summary.servermode.enable",
                       "fs." + scheme + ".content.summary.servermode.enable");
  if (!isDataLake(*copy, scheme, bucket, e)) {
    VLOG(99) << "Try client side root policy for " << printableUri(uri);
    return nullptr;
  }
  return createBackend(ctx, UnifiedBackendFactory::kFsServiceStore, copy, uri, uri, bucketPrefix,
                       "qvfs_createSystem " + printableUri(uri), "create wyke discovery system, uri: ",
                       "qvfs_init failed. ");
}

std::shared_ptr<QvoStoreType> UnifiedStoreContext::getStoreType(const HandleCtxPtr& ctx, const StrPtr& uri) {
  if (!checkLegalUri(ctx, uri)) return nullptr;
  std::string real = pathrewritePreHook(ctx, uri->c_str());
  if (ctx && !ctx->isOk()) return nullptr;
  auto type = std::make_shared<QvoStoreType>(QvoStrUtil::toPtr(), false);
  type->setXengineEnabled(xengineEnabled);
  auto store = getOrCreateRealSystem(ctx, QvoStrUtil::toPtr(real));
  if ((ctx && !ctx->isOk()) || !store) return nullptr;
  auto context = store->getStoreContext();
  if (context && context->getInitConfig()) type->setName(QvoStrUtil::toPtr(context->getInitConfig()->type()));
  return type;
}
