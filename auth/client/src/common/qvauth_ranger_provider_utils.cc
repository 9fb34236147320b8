#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/client/qvauth_ranger_provider.h"
#include "auth/client/qvauth_store_config.h"
#include "auth/client/qvauth_store_context.h"
#include "auth/common/qvauth_client_plugin.h"
#include "auth/common/qvox_auth_token_protos.h"
#include "core/auth/qvo_auth_sts_credentials_provider.h"
#include "core/auth/qvo_auth_sts_utils.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using C = QvauthRangerProviderConstants;

constexpr int32_t kFinalFailure = 5002;

std::string pluginEndpoint() { return std::string(C::PLUGIN_COMMON_PREFIX) + C::PLUGIN_NAME; }

// Removes every occurrence of `what`; true when something was removed.
bool removeAll(std::string& text, const std::string& what) {
  bool removed = false;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
    removed = true;
  }
  return removed;
}

// Who the registered callback asks: the server list and login user of its store.
std::string registrantOf(const std::shared_ptr<QvauthStoreContext>& context) {
  std::string servers;
  if (auto config = context ? context->getConfig() : nullptr) servers = QvoStrUtil::toPrint(config->getServerAddresses());
  auto user = context ? context->getLoginUser() : nullptr;
  std::string name = user ? QvoStrUtil::toPrint(user->getUserName()) : "<local user>";
  return "servers " + servers + ", user " + name;
}

struct Registration {
  std::mutex mutex;
  bool ours = false;
  std::string registrant;
  std::set<std::string> warned;
};

Registration& registration() {
  static Registration r;
  return r;
}

std::shared_ptr<QvoAuthCredentials> fail(const std::shared_ptr<QvoHandleCtx>& ctx, const std::string& text) {
  ctx->setError(kFinalFailure, std::make_shared<std::string>(text));
  return nullptr;
}

const char* envOrNull(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "<null>";
}

bool emptyKeys(const StrPtr& id, const StrPtr& secret) { return QvoStrUtil::isEmpty(id) || QvoStrUtil::isEmpty(secret); }

std::shared_ptr<QvoAuthCredentials> fromPlugin(const std::shared_ptr<QvauthStoreContext>& context,
                                               const std::shared_ptr<QvoHandleCtx>& ctx,
                                               const std::shared_ptr<QvoLoginUser>& user, const StrPtr& username,
                                               const StrPtr& authMethod, const StrPtr& actionPath, int32_t actionType,
                                               const std::shared_ptr<QvoAuthCredentials>& previous, bool forceUpdate,
                                               const std::string& ip) {
  LOG(INFO) << "authMethod: " << *authMethod << ", KRB5_CONFIG: " << envOrNull("KRB5_CONFIG")
            << ", KRB5CCNAME: " << envOrNull("KRB5CCNAME");
  auto plugin = QvauthClientPlugin::getInstance();
  auto pluginCtx = std::make_shared<QvauthClientHandleCtx>(context, user, actionPath, actionType);
  std::shared_ptr<QvauthClientPluginHandleCtx> asPluginCtx = pluginCtx;
  auto initRequest = std::make_shared<QvoInitAuthRequest>();
  initRequest->username = username;
  initRequest->authMethod = authMethod;
  std::shared_ptr<QvoInitAuthResult> initResult;
  plugin->initAuth(asPluginCtx, initRequest, initResult);
  if (pluginCtx->isOk()) {
    VLOG(1) << "Login with SASL Session successfully.";
  } else {
    // A failed login does not stop the token request.
    VLOG(1) << "Login with SASL Session failed: " << QvoStrUtil::toPrint(pluginCtx->getErrMsg());
    pluginCtx->clear();
  }
  auto request = std::make_shared<QvoGetAuthTokenRequest>();
  request->authMethod = authMethod;
  request->username = username;
  request->actionType = actionType;
  request->actionPath = actionPath;
  request->oldToken = previous;
  request->forceUpdate = forceUpdate;
  request->clientIp = std::make_shared<std::string>(ip);
  std::shared_ptr<QvoGetAuthTokenResult> result;
  plugin->getAuthToken(asPluginCtx, request, result);
  if (!pluginCtx->isOk()) {
    std::string text = "Get security token failed, " + std::string(QvoStrUtil::toPrint(pluginCtx->getErrMsg()));
    VLOG(1) << text;
    return fail(ctx, text);
  }
  VLOG(1) << "Get security token successfully.";
  if (!result || !result->credentials) {
    VLOG(1) << "Get security token failed, token is nullptr.";
    return fail(ctx, "Get security token failed, token is nullptr.");
  }
  const auto& c = result->credentials;
  if (emptyKeys(c->getAccessKeyId(), c->getAccessKeySecret())) {
    LOG(INFO) << "GetSecurityToken failed with none ak : " << " ak " << QvoStrUtil::toPrint(c->getAccessKeyId());
    return fail(ctx, "Get invalid sts token, maybe data corruption.");
  }
  auto credentials =
      std::make_shared<QvoAuthCredentials>(c->getAccessKeyId(), c->getAccessKeySecret(), c->getSecurityToken());
  credentials->setExpiration(c->getExpiration());
  return credentials;
}

std::shared_ptr<QvoAuthCredentials> fromServers(const std::shared_ptr<QvauthStoreContext>& context,
                                                const std::shared_ptr<QvoHandleCtx>& ctx,
                                                const std::shared_ptr<QvoLoginUser>& user, const StrPtr& username,
                                                const StrPtr& authMethod, const StrPtr& actionPath,
                                                int32_t actionType, const std::shared_ptr<QvoAuthCredentials>& previous,
                                                bool forceUpdate, const std::string& ip) {
  VLOG(99) << "getAuthToken username: " << *username << ", authMethod: " << *authMethod
           << ", actionType: " << actionType << ", actionPath: " << *actionPath
           << ", forceUpdate: " << (forceUpdate ? "true" : "false");
  QvoxGetAuthTokenRequestProto request;
  request.setActionPath(actionPath);
  request.setActionType(actionType);
  request.setUsername(username);
  request.setAuthMethod(authMethod);
  request.setForceUpdate(forceUpdate);
  request.setClientIp(std::make_shared<std::string>(ip));
  if (previous) {
    QvoxCloudCredentialTokenProto old;
    old.setAccessKeyId(previous->getAccessKeyId());
    old.setAccessKeySecret(previous->getAccessKeySecret());
    old.setAccessKeyToken(previous->getSecurityToken());
    request.setOldTokenData(old.encode());
  }
  auto data = request.encode();
  QvauthClientHandleCtx clientCtx(context, user, actionPath, actionType);
  StrPtr reply;
  clientCtx.sendAuthRequest(QvauthClientHandleCtx::kGetSecurityToken, data, reply);
  if (!clientCtx.isOk()) {
    std::string text = "getAuthToken failed, " + std::string(QvoStrUtil::toPrint(clientCtx.getErrMsg()));
    VLOG(1) << text;
    return fail(ctx, text);
  }
  auto decoded = QvoxGetAuthTokenReplyProto::fromData(reply);
  if (!decoded) {
    VLOG(1) << "getAuthToken authResult decoding failed";
    return fail(ctx, "getAuthToken authResult decoding failed");
  }
  auto id = decoded->getAccessKeyId();
  auto secret = decoded->getAccessKeySecret();
  if (emptyKeys(id, secret)) {
    std::string text = "GetAuthToken failed with none ak : " + std::string(" sessionId ") +
                       QvoStrUtil::toPrint(clientCtx.getSessionId()) + " ak " + QvoStrUtil::toPrint(id);
    VLOG(1) << text;
    return fail(ctx, text);
  }
  VLOG(99) << "getAuthToken successfully.";
  return std::make_shared<QvoAuthCredentials>(id, secret, decoded->getSecurityToken());
}

}  // namespace

bool QvauthRangerProviderUtils::isGetSecurityToken(const StrPtr& endpoint) {
  return !QvoStrUtil::isEmpty(endpoint) && endpoint->rfind(pluginEndpoint(), 0) == 0;
}

std::shared_ptr<QvoHandleCtx> QvauthRangerProviderUtils::init(
    std::shared_ptr<QvauthStoreContext> context, std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
  auto result = std::make_shared<QvoHandleCtx>();
  if (!options) {
    result->setError(11002, "credential provider info is empty");
    return result;
  }
  auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(options);
  if (!sts || QvoStrUtil::isEmpty(sts->getProviderEndpoint())) {
    result->setError(11002, "credential provider endpoint is empty.");
    return result;
  }
  std::string rest = *sts->getProviderEndpoint();
  if (!removeAll(rest, C::PLUGIN_COMMON_PREFIX)) {
    LOG(INFO) << "Credential provider is not a plugin. Do not need register.";
    return result;
  }
  if (rest.substr(0, rest.find('?')) != C::PLUGIN_NAME) {
    result->setError(14001, std::string("The plugin name is not equal to ") + C::PLUGIN_NAME);
    return result;
  }
  const std::string registrant = registrantOf(context);
  Registration& r = registration();
  std::lock_guard<std::mutex> lock(r.mutex);
  const bool added = QvoCorvaneMetaClient::registerPlugin(
      C::PLUGIN_NAME, [context](std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthStsCredentialsProviderOptions> o,
                                std::shared_ptr<QvoAuthCredentials> previous, bool force) {
        return getSecurityToken(context, ctx, o, previous, force);
      });
  if (added) {
    r.ours = true;
    r.registrant = registrant;
  } else if (r.ours && registrant != r.registrant && r.warned.insert(registrant).second) {
    LOG(WARNING) << "Credential provider " << C::PLUGIN_NAME << " keeps serving through the first authorization store ("
                 << r.registrant << "); this store (" << registrant << ") is not used for security tokens.";
  }
  VLOG(99) << "Register plugin successfully.";
  return result;
}

std::shared_ptr<QvoAuthCredentials> QvauthRangerProviderUtils::getSecurityToken(
    const std::shared_ptr<QvauthStoreContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx,
    const std::shared_ptr<QvoAuthStsCredentialsProviderOptions>& options,
    const std::shared_ptr<QvoAuthCredentials>& previous, bool forceUpdate) {
  if (!options) return fail(ctx, std::string("provider") + " is nullptr");
  const auto& properties = options->getProperties();
  if (!properties) return fail(ctx, std::string("property") + " is nullptr");
  struct Required {
    const char* key;
    const char* name;
  };
  static const Required kRequired[] = {
      {C::USER_KEY, "QvauthRangerProviderConstants::USER_KEY"},
      {C::AUTH_METHOD_KEY, "QvauthRangerProviderConstants::AUTH_METHOD_KEY"},
      {C::PATH_KEY, "QvauthRangerProviderConstants::PATH_KEY"},
      {C::ACTION_TYPE, "QvauthRangerProviderConstants::ACTION_TYPE"},
  };
  for (const auto& r : kRequired) {
    if (properties->getString(r.key, "").empty()) return fail(ctx, std::string(r.name) + " not provided");
  }
  auto username = std::make_shared<std::string>(properties->getString(C::USER_KEY, ""));
  auto authMethod = std::make_shared<std::string>(properties->getString(C::AUTH_METHOD_KEY, ""));
  auto actionPath = std::make_shared<std::string>(properties->getString(C::PATH_KEY, ""));
  int32_t actionType = 0;
  if (!QvoStrUtil::stoi(std::make_shared<std::string>(properties->getString(C::ACTION_TYPE, "")), actionType)) {
    return fail(ctx, "Access data corrupted");
  }
  std::string ip = QvauthClientHandleCtx::lookupIpv4();
  if (ip.empty()) {
    LOG(WARNING) << "Cannot get my IP address.";
    ip = "localhost";
  }
  auto user = std::make_shared<QvoLoginUser>(username, authMethod);
  auto credentials =
      *authMethod == "KERBEROS"
          ? fromPlugin(context, ctx, user, username, authMethod, actionPath, actionType, previous, forceUpdate, ip)
          : fromServers(context, ctx, user, username, authMethod, actionPath, actionType, previous, forceUpdate, ip);
  // When the allow was given: a check that a cached provider serves asks again once it is due.
  if (credentials) credentials->setLastUpdatedTime(QvoAuthStsCredentialsProvider::now());
  return credentials;
}

bool QvauthRangerProviderUtils::isAllowDue(const std::shared_ptr<QvoAuthCredentials>& credentials,
                                           int64_t recheckMillis, int64_t nowMillis) {
  if (!credentials) return true;
  if (!QvoStrUtil::isEmpty(credentials->getExpiration())) {
    int64_t seconds = INT64_MIN;
    QvoAuthStsUtils::fast_convertGMTtoTimeStamp(*credentials->getExpiration(), "%Y-%m-%dT%H:%M:%SZ", seconds);
    if (seconds != INT64_MIN) return nowMillis >= seconds * 1000;
  }
  return nowMillis - credentials->getLastUpdatedTime() > recheckMillis;
}

std::shared_ptr<std::string> QvauthRangerProviderOptions::getCacheKey() const {
  auto base = QvoAuthStsCredentialsProviderOptions::getCacheKey();
  std::string key = base ? *base : std::string();
  key += ";CHECK";
  // Length-prefixed, so that no two sets of values give the same text.
  for (const char* name : {C::USER_KEY, C::AUTH_METHOD_KEY, C::PATH_KEY, C::ACTION_TYPE}) {
    std::string value = getProperties() ? getProperties()->getString(name, "") : std::string();
    key += ";" + std::to_string(value.size()) + ":" + value;
  }
  return std::make_shared<std::string>(std::move(key));
}
