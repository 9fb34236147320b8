// Permission pre-hook of the unified store: from the authorization method configured for a path,
// the credential-provider options its back-end call runs with.
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ccapi/qvfs_url.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/auth/unified_java_credential_provider_helper.h"
#include "core/common/unified_path_util.h"
#include "core/common/unified_store_config.h"
#include "core/common/unified_store_context.h"
#include "core/qvcom_base64.h"
#include "core/qvcom_fast_url.h"
#include "core/qvo_auth_operation.h"
#include "core/qvo_login_user.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kAssumeRoleEndpoint = "provider://ASSUME_ROLE";
constexpr const char* kRangerRoleEndpointPrefix = "provider://TARVO_RANGER_ROLE";
constexpr const char* kCatalogPrefix = "clg-paimon-";

const std::string& textOf(const std::shared_ptr<std::string>& s) {
  static const std::string kEmpty;
  return s ? *s : kEmpty;
}

// userinfo@host[:port], as compared with bucket names and catalog prefixes (never printed).
std::string authorityOf(const QvcomFastUrl& url) {
  std::string out;
  if (!url.getUserInfo().empty()) out = url.getUserInfo() + "@";
  out += url.getHost();
  if (url.getPort() != -1) out += ":" + std::to_string(url.getPort());
  return out;
}

std::string standardBase64(const std::string& text) {
  std::string out(QvcomBase64Util::base64EncodeMaxLength(text.size()), '\0');
  size_t n = QvcomBase64Util::base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data());
  out.resize(n);
  return out;
}

// The authorization method configured for the parsed path's bucket (or its scheme).
std::string authMethodOf(const std::shared_ptr<QvoStoreConfig>& config, const QvcomFastUrl& url) {
  std::string scheme = url.getScheme();
  std::string method;
  if (config) {
    const std::string bucket = UnifiedStoreContext::servedBucketOf(url);
    const auto& entries = std::as_const(*config).getAll();
    // A per-bucket key that is present but empty turns the method off for that bucket.
    auto it = config->find(UnifiedStoreContext::settingKey(scheme, bucket, "authorization.method", true));
    if (it == entries.end()) {
      it = config->find(UnifiedStoreContext::settingKey(scheme, bucket, "authorization.method", false));
    }
    if (it != entries.end()) method = it->second;
  }
  if (!method.empty()) VLOG(99) << "find scheme " << scheme << " with authorization method " << method;
  return method;
}

// The provider endpoint configured for the parsed path's bucket (or its scheme), as configured.
std::string providerEndpointOf(const std::shared_ptr<QvoStoreConfig>& config, const QvcomFastUrl& url) {
  std::string scheme = url.getScheme();
  std::string endpoint;
  if (config) {
    const std::string bucket = UnifiedStoreContext::servedBucketOf(url);
    const auto& entries = std::as_const(*config).getAll();
    auto it = config->find(UnifiedStoreContext::settingKey(scheme, bucket, "provider.endpoint", true));
    if (it != entries.end()) endpoint = it->second;
    if (endpoint.empty()) {
      it = config->find(UnifiedStoreContext::settingKey(scheme, bucket, "provider.endpoint", false));
      if (it != entries.end()) endpoint = it->second;
    }
  }
  // Only the endpoint as configured is logged; its assume-role form carries encoded keys.
  VLOG(99) << "find scheme " << scheme << " with provider endpoint " << unified_path::printable(endpoint);
  return endpoint;
}

bool isCheckedUrl(const QvcomFastUrl& url, const std::string& method, const std::string& endpoint) {
  if (!url.isValid() || url.getScheme().empty()) return false;
  // Every scheme is checked: object-store paths reach the same buckets under several schemes.
  return method == "ranger" || endpoint.rfind(kRangerRoleEndpointPrefix, 0) == 0;
}

}  // namespace

UnifiedStoreContext::StrPtr UnifiedStoreContext::getAuthMethod(const HandleCtxPtr& ctx,
                                                               const std::shared_ptr<QvoStoreConfig>& config,
                                                               const StrPtr& uri) {
  return std::make_shared<std::string>(authMethodOf(config, QvcomFastUrl(textOf(uri))));
}

UnifiedStoreContext::StrPtr UnifiedStoreContext::getProviderEndpoint(const HandleCtxPtr& ctx,
                                                                     const std::shared_ptr<QvoStoreConfig>& config,
                                                                     const StrPtr& uri) {
  auto endpoint = std::make_shared<std::string>(providerEndpointOf(config, QvcomFastUrl(textOf(uri))));
  auto result = updateAssumeRoleProviderEndpoint(ctx, config, endpoint);
  if (ctx && !ctx->isOk()) return nullptr;
  return result;
}

UnifiedStoreContext::StrPtr UnifiedStoreContext::updateAssumeRoleProviderEndpoint(
    const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config, const StrPtr& endpoint) {
  if (textOf(endpoint) != kAssumeRoleEndpoint) return endpoint;
  auto read = [&config](const char* key) { return config ? config->getString(key, "") : std::string(); };
  std::string accessKeyId = read("assume.role.sts.accessKeyId");
  std::string accessKeySecret = read("assume.role.sts.accessKeySecret");
  std::string stsEndpoint = read("assume.role.sts.endpoint");
  std::string roleArn = read("assume.role.roleArn");
  std::string sessionName = read("assume.role.roleSessionName");
  const char* failure = nullptr;
  if (accessKeyId.empty() || accessKeySecret.empty()) {
    failure = "assume role access key id or secret is empty";
  } else if (stsEndpoint.empty()) {
    failure = "assume role endpoint is empty";
  } else if (roleArn.empty()) {
    failure = "assume role arn is empty";
  } else if (sessionName.empty()) {
    failure = "assume role session name is empty";
  }
  if (failure != nullptr) {
    HandleError(ctx, 4120, failure);
    return nullptr;
  }
  std::string out = std::string(kAssumeRoleEndpoint) + "?";
  out += "assume.role.sts.accessKeyId=" + standardBase64(accessKeyId);
  out += "&assume.role.sts.accessKeySecret=" + standardBase64(accessKeySecret);
  out += "&assume.role.sts.endpoint=" + stsEndpoint;
  out += "&assume.role.roleArn=" + roleArn;
  out += "&assume.role.roleSessionName=" + sessionName;
  for (const char* key : {"assume.role.policy", "assume.role.durationSeconds", "assume.role.assumeRoleFor"}) {
    std::string value = read(key);
    if (!value.empty()) out += std::string("&") + key + "=" + value;
  }
  return std::make_shared<std::string>(std::move(out));
}

UnifiedStoreContext::StrPtr UnifiedStoreContext::encodeWithBase64UrlNoPadding(const StrPtr& text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string& in = textOf(text);
  auto out = std::make_shared<std::string>();
  out->reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(in[i]) << 16) | (static_cast<uint8_t>(in[i + 1]) << 8) |
                 static_cast<uint8_t>(in[i + 2]);
    out->push_back(kAlphabet[(v >> 18) & 0x3f]);
    out->push_back(kAlphabet[(v >> 12) & 0x3f]);
    out->push_back(kAlphabet[(v >> 6) & 0x3f]);
    out->push_back(kAlphabet[v & 0x3f]);
  }
  size_t rest = in.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    out->push_back(kAlphabet[(v >> 18) & 0x3f]);
    out->push_back(kAlphabet[(v >> 12) & 0x3f]);
    if (rest == 2) out->push_back(kAlphabet[(v >> 6) & 0x3f]);
  }
  return out;
}

std::string UnifiedStoreContext::checkedPathOf(const std::shared_ptr<QvoStoreConfig>& config, const std::string& path) {
  return checkedPathOf(config, QvcomFastUrl(path), path);
}

std::string UnifiedStoreContext::checkedPathOf(const std::shared_ptr<QvoStoreConfig>& config, const QvcomFastUrl& url,
                                               const std::string& path) {
  if (!url.isValid()) return path;
  const BackendKind kind = config ? backendKindOf(*config, url) : BackendKind::kOther;
  return checkedPathOf(kind, kind == BackendKind::kObjectStore ? servedBucketOf(url) : std::string(), url, path);
}

std::string UnifiedStoreContext::checkedPathOf(BackendKind kind, const std::string& servedBucket,
                                               const QvcomFastUrl& url, const std::string& path) {
  if (!url.isValid()) return path;
  const std::string root = url.getScheme() + "://";
  const std::string rawPath = url.getRawPath();
  switch (kind) {
    case BackendKind::kObjectStore:
      return root + servedBucket + rawPath;
    case BackendKind::kNamespace: {
      // The namespace service's standard form: "." and ".." resolved, "/" collapsed.
      auto standard = QvfsUrl::getStandardPath(nullptr, std::make_shared<std::string>(rawPath));
      return root + url.getBucket() + (standard ? *standard : rawPath);
    }
    case BackendKind::kVolume: {
      // A volume names its catalog by the whole host and drops empty and blank-padded components.
      std::string out = root + url.getHost();
      const QvoStringsPtr pieces = QvoStrUtil::splitString(rawPath, "/");
      for (const auto& piece : *pieces) out.append("/").append(*piece);
      if (out.size() == root.size() + url.getHost().size()) out += '/';
      return out;
    }
    case BackendKind::kOther:
      break;
  }
  return root + url.getHost() + rawPath;
}

bool UnifiedStoreContext::isCheckPermission(const StrPtr& path, const StrPtr& method, const StrPtr& endpoint) {
  if (QvoStrUtil::isEmpty(path)) return false;
  return isCheckedUrl(QvcomFastUrl(*path), textOf(method), textOf(endpoint));
}

void UnifiedStoreContext::updateProviderOptions(const std::shared_ptr<QvoStoreConfig>& config,
                                                const std::string& prefix, const ProviderOptionsPtr& options) {
  if (!options || !config) return;
  if (options->type() == "STS") {
    auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(options);
    if (!sts) return;
    config->setString(prefix + ".provider.endpoint", textOf(sts->getProviderEndpoint()));
    config->setString(prefix + ".provider.format", textOf(sts->getTokenFormat()));
    return;
  }
  auto simple = std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(options);
  if (!simple || !simple->getCredentials()) return;
  const auto& credentials = simple->getCredentials();
  config->setString(prefix + ".accessKeyId", textOf(credentials->getAccessKeyId()));
  config->setString(prefix + ".accessKeySecret", textOf(credentials->getAccessKeySecret()));
  config->setString(prefix + ".securityToken", textOf(credentials->getSecurityToken()));
}

struct UnifiedStoreContext::CheckScope {
  std::string key;  // scheme "://" host; empty when not kept
  std::shared_ptr<QvoStoreConfig> config;
  std::string method;
  StrPtr endpoint;  // null when its assume-role form could not be made
  BackendKind kind = BackendKind::kOther;
  std::string servedBucket;
  std::shared_ptr<QvoStore> authStore;
};

namespace {

constexpr std::size_t kCheckScopeLimit = 1024;

}  // namespace

std::shared_ptr<const UnifiedStoreContext::CheckScope> UnifiedStoreContext::checkScopeOf(
    const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config, const QvcomFastUrl& url) {
  // Everything below depends on the settings and on the path's scheme and host only.
  std::string key;
  if (config && url.isValid()) key.append(url.getScheme()).append("://").append(url.getHost());
  if (!key.empty()) {
    std::lock_guard<std::mutex> lock(checkScopesMutex);
    if (checkScopesConfig == config) {
      if (auto it = checkScopes.find(key); it != checkScopes.end()) return it->second;
    }
  }
  auto scope = std::make_shared<CheckScope>();
  scope->config = config;
  scope->method = authMethodOf(config, url);
  scope->endpoint =
      updateAssumeRoleProviderEndpoint(ctx, config, std::make_shared<std::string>(providerEndpointOf(config, url)));
  scope->kind = config ? backendKindOf(*config, url) : BackendKind::kOther;
  if (scope->kind == BackendKind::kObjectStore) scope->servedBucket = servedBucketOf(url);
  // A failure is worked out again by the next check, and reported to it.
  if (key.empty() || !scope->endpoint) return scope;
  scope->key = std::move(key);
  std::lock_guard<std::mutex> lock(checkScopesMutex);
  if (checkScopesClosed) return scope;
  if (checkScopesConfig != config) {
    checkScopes.clear();
    checkScopesConfig = config;
  }
  if (checkScopes.size() >= kCheckScopeLimit) checkScopes.clear();
  checkScopes[scope->key] = scope;
  return scope;
}

void UnifiedStoreContext::keepCheckStore(const std::shared_ptr<const CheckScope>& scope,
                                         const std::shared_ptr<QvoStore>& store) {
  if (scope->key.empty() || !store) return;
  auto kept = std::make_shared<CheckScope>(*scope);
  kept->authStore = store;
  std::lock_guard<std::mutex> lock(checkScopesMutex);
  if (checkScopesClosed || checkScopesConfig != scope->config) return;
  auto it = checkScopes.find(scope->key);
  if (it != checkScopes.end() && it->second == scope) it->second = std::move(kept);
}

std::size_t UnifiedStoreContext::checkScopeCount() {
  std::lock_guard<std::mutex> lock(checkScopesMutex);
  return checkScopes.size();
}

UnifiedStoreContext::ProviderOptionsPtr UnifiedStoreContext::checkPermissionPreHook(const HandleCtxPtr& ctx,
                                                                                    const StrPtr& path,
                                                                                    int8_t actionType) {
  auto config = getConfig();
  if (!config) config = getInitConfig();
  const std::string& p = textOf(path);
  // The path is parsed once for the method, the endpoint and whether it is checked.
  QvcomFastUrl url(p);
  const auto scope = checkScopeOf(ctx, config, url);
  if (ctx && !ctx->isOk()) return nullptr;
  const std::string& m = scope->method;
  const std::string& e = textOf(scope->endpoint);
  std::string userName = loginUser ? textOf(loginUser->getUserName()) : std::string();

  if (m == "cachefile") {
    std::string entryRoot = e;
    if (entryRoot.empty() || entryRoot.back() != '/') entryRoot += '/';
    std::string catalogId = config ? config->getString("fs.wyke.catalog.id", "") : std::string();
    if (catalogId.empty()) {
      std::string authority = authorityOf(url);
      if (authority.rfind(kCatalogPrefix, 0) == 0) {
        std::string rest = authority.substr(std::strlen(kCatalogPrefix));
        catalogId = rest.substr(0, rest.find('-'));
        LOG(INFO) << "fs.wyke.catalog.id not set, using " << catalogId << " from path";
      } else {
        LOG(WARNING) << "Failed to get wyke catalog id from config and url";
      }
    }
    std::string subject = userName + ":" + catalogId;
    std::string pathPart = url.getRawPath();
    if (!pathPart.empty()) {
      auto pieces = unified_path::splitTrimmed(pathPart.substr(1), '/');
      if (pieces.size() > 1) subject += ":" + pieces[1];
      if (pieces.size() > 3) subject += ":" + pieces[3];
    }
    auto entry = encodeWithBase64UrlNoPadding(std::make_shared<std::string>(subject));
    return std::make_shared<QvoAuthStsCredentialsProviderOptions>(std::make_shared<std::string>(entryRoot + *entry),
                                                                  std::make_shared<std::string>("JSON"));
  }

  if (m.rfind("java-", 0) == 0) {
    auto providerName = std::make_shared<std::string>(m.substr(5));
    VLOG(10) << "Fetching credentials from java with auth method " << m
             << ", realPath: " << unified_path::printable(p) << ", formerNs: " << rootBucket
             << ", userName: " << userName;
    auto javaPath = path ? path : std::make_shared<std::string>();
    if (!rootBucket.empty() && rootBucket != authorityOf(url)) {
      javaPath = std::make_shared<std::string>(rootScheme + "://" + rootBucket + url.getRawPath());
    }
    auto* helper = javaCredentialHelper != nullptr ? javaCredentialHelper
                                                   : UnifiedJavaCredentialProviderHelper::getInstance();
    return helper->getSimpleProviderFromJava(providerName, javaPath, std::make_shared<std::string>(userName));
  }

  if (p.empty() || !isCheckedUrl(url, m, e)) return nullptr;

  // The service decides on what the call will act on, whatever the spelling of the path.
  auto checked = std::make_shared<std::string>(checkedPathOf(scope->kind, scope->servedBucket, url, p));
  VLOG(99) << "start check permission for the path " << unified_path::printable(*checked) << " with action type "
           << static_cast<int>(actionType);
  auto authStore = scope->authStore;
  if (!authStore) {
    authStore = getTarvoAuthSystem(ctx, checked);
    if (ctx && !ctx->isOk()) return nullptr;
    keepCheckStore(scope, authStore);
  }
  if (!authStore) {
    HandleError(ctx, 11002, "backendService is nullptr");
    return nullptr;
  }
  auto options = std::make_shared<QvoCheckPermissionOptions>();
  options->setPath(checked);
  options->setActionType(actionType);
  auto authCtx = createRealHandleCtx(authStore, nullptr);
  auto group = std::dynamic_pointer_cast<QvoAuthOperation>(authStore->getStoreOperation(QvoAuthOperation::kFamily));
  std::shared_ptr<QvoCheckPermissionCall> call;
  if (group) {
    call = group->checkPermissionCall(authCtx, options);
  } else {
    authCtx->setError(4001, "current store not support check permission yet.");
  }
  // A check that cannot run denies: the call fails rather than reach the back end unchecked.
  if (call && authCtx->isOk()) authStore->perform(authCtx, call);
  if (!call && authCtx->isOk()) authCtx->setError(5000, "Failed to get check permission response.");
  if (!authCtx->isOk()) {
    copyHandleCtxError(authCtx, ctx);
    return nullptr;
  }
  auto result = call->getResult();
  if (!result) {
    HandleError(ctx, 1000, "qvauth_checkPermission success, but credential is null");
    return nullptr;
  }
  VLOG(99) << "finish check permission for the path " << unified_path::printable(*checked) << " with action type "
           << static_cast<int>(actionType);
  return result;
}
