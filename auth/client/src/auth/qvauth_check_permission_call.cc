/*
 * Decides whether the login user may act on a path, and leaves the verdict in the status of the
 * handle context passed in. A run checks its context and path, settles the user name and login
 * method, then asks the backend service which credentials the path's bucket is configured with.
 * That answer picks one of two routes: a cached credential provider whose successful fetch stands
 * for an allow, or a request to the authorization servers through a separate client context. On
 * both routes the options are handed out only after an allow.
 */
#include "auth/client/qvauth_check_permission_call.h"

#include "auth/client/qvauth_client_backend_service.h"
#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/client/qvauth_ranger_provider.h"
#include "auth/client/qvauth_store_config.h"
#include "auth/client/qvauth_store_context.h"
#include "auth/common/qvauth_common_util.h"
#include "auth/common/qvauth_path.h"
#include "auth/common/qvox_check_perm_protos.h"
#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_login_user.h"
#include "core/qvo_options.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using C = QvauthRangerProviderConstants;

StrPtr text(std::string s) { return std::make_shared<std::string>(std::move(s)); }

}  // namespace

// Static-key options and null both fail the cast and give false, which sends the check to the
// authorization servers. So does a token-service endpoint that names another provider.
bool QvauthCheckPermissionCall::isGetSecurityToken(const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options) {
  auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(options);
  return sts && QvauthRangerProviderUtils::isGetSecurityToken(sts->getProviderEndpoint());
}

// No path through here clears the context, so it must arrive without an error: an older one would
// read as a denial or as a provider failure. Each early return leaves the result unset.
void QvauthCheckPermissionCall::execute(std::shared_ptr<QvoStoreHandleCtx> baseCtx) {
  auto ctx = std::dynamic_pointer_cast<QvauthStoreHandleCtx>(baseCtx);
  auto storeContext = ctx ? ctx->getQvauthStoreContext() : nullptr;
  if (!storeContext) {
    if (ctx) {
      ctx->setStatus(1001, text("qvauth store context is NULL"));
    } else if (baseCtx) {
      // This context type lacks the store's own status rule, so the prefix that setStatus adds to
      // codes up to 10000 is written out here.
      baseCtx->setError(1001, "ErrorCode=1001, ErrorMsg: qvauth store context is NULL");
    }
    return;
  }
  StrPtr path = _options ? _options->getPath() : nullptr;
  if (!path) {
    ctx->setStatus(1001, text("qvauth path is NULL"));
    return;
  }
  const int32_t actionType = _options->getActionType();
  auto parsed = std::make_shared<QvauthPath>(path);
  if (!parsed->isValid()) {
    // Being above 10000, 14112 keeps this message as it is, while the 1001 cases above get the
    // "ErrorCode=1001, ErrorMsg: " prefix.
    ctx->setStatus(14112, text("Url error for the path: " + *path));
    return;
  }
  auto loginUser = storeContext->getLoginUser();
  StrPtr username;
  StrPtr authMethod;
  if (loginUser) {
    username = loginUser->getUserName();
    authMethod = loginUser->getAuthenticationMethod();
  } else {
    std::shared_ptr<QvoStatus> failure;
    username = QvauthCommonUtil::getLocalUser(&failure);
    if (!username) {
      ctx->setStatus(failure);
      return;
    }
    authMethod = text("SIMPLE");
  }
  auto backend = storeContext->getBackendService();
  if (!backend) {
    ctx->setStatus(11002, text("backendService is nullptr"));
    return;
  }
  auto providerOptions = backend->getProviderOptions(parsed);

  if (isGetSecurityToken(providerOptions)) {
    // Provider mode: the provider's own identity names user, method, path and action type.
    if (QvoStrUtil::isEmpty(username)) {
      // Also guards the dereference of the name just below.
      ctx->setStatus(1001, text("qvauth user name is NULL"));
      return;
    }
    auto properties = std::make_shared<QvoOptions>();
    properties->setString(C::USER_KEY, *username);
    properties->setString(C::AUTH_METHOD_KEY, QvoStrUtil::toPrint(authMethod));
    properties->setString(C::PATH_KEY, *path);
    properties->setString(C::ACTION_TYPE, std::to_string(actionType));
    // The backend gives the same options object to every path of a bucket, so this check's user,
    // path and action go on an object of their own. The static cast holds because
    // isGetSecurityToken has already passed the dynamic one.
    auto options = std::make_shared<QvauthRangerProviderOptions>(
        std::static_pointer_cast<QvoAuthStsCredentialsProviderOptions>(providerOptions));
    options->setProperties(properties);
    auto service = QvoStoreCore::getInstance().getCloudAuthService();
    auto provider = service->getCredentialProvider(ctx, options);
    if (!ctx->isOk() || !provider) {
      // An untouched status would mean allowed, so a missing provider has to become an error.
      if (ctx->isOk()) ctx->setError(4120, "Credential provider is null");
      LOG(WARNING) << "Failed to getCredentialProvider, ErrorCode: " << ctx->getErrCode()
                   << " , ErrorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
      return;
    }
    auto credentials = provider->getCredentials(ctx, nullptr);
    if (ctx->isOk()) {
      auto config = storeContext->getConfig();
      // The fallback equals the configuration's default of 300 s.
      const int64_t recheck = config ? config->getProviderRecheckMillis() : 300000;
      // With no expiry and a recheck of 300000 ms, credentials fetched at 1000000 still serve at
      // 1300000 and are due from 1300001.
      if (QvauthRangerProviderUtils::isAllowDue(credentials, recheck, QvoAuthStsCredentialsProvider::now())) {
        // The cached provider's allow is due: a new provider asks the service again and, when
        // allowed, takes the cached one's place.
        auto fresh = QvoAuthStsCredentialsProvider::create(ctx, options);
        // Returning before putCache means a refused or failed renewal is this check's verdict and
        // never replaces the cached provider.
        if (!ctx->isOk()) {
          LOG(WARNING) << "Failed to getCredentials, ErrorCode: " << ctx->getErrCode()
                       << " , ErrorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
          return;
        }
        service->getCloudAuthRepository()->putCache(QvoAuthStsCredentialsProvider::identify(ctx, options), fresh);
      }
      _result = options;
      return;
    }
    LOG(WARNING) << "Failed to getCredentials, ErrorCode: " << ctx->getErrCode()
                 << " , ErrorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }

  VLOG(99) << "checkPerm username: " << QvoStrUtil::toPrint(username) << ", authMethod: "
           << QvoStrUtil::toPrint(authMethod) << ", actionPath: " << *path;
  StrPtr ip = QvauthClientHandleCtx::lookupIpv4Text();
  if (!ip) {
    LOG(WARNING) << "Cannot get my IP address.";
    ip = text("localhost");
  }
  QvoxCheckPermRequestProto request;
  request.setUsername(username);
  request.setActionType(actionType);
  request.setActionPath(path);
  request.setClientIp(std::move(ip));
  auto data = request.encode();
  QvauthClientHandleCtx clientCtx(storeContext, loginUser, path, actionType);
  StrPtr reply;
  clientCtx.sendAuthRequest(QvauthClientHandleCtx::kCheckPermission, data, reply);
  // The client context keeps its own status, so its failure must be carried over. The caller sees
  // 5000 whatever the inner code was, for example 13008 when there is no connector.
  if (!clientCtx.isOk()) {
    std::string message = std::string("checkPerm sendAuthRequest failed") + QvoStrUtil::toPrint(clientCtx.getErrMsg());
    LOG(ERROR) << message;
    ctx->setError(5000, text(message));
    return;
  }
  auto decoded = QvoxCheckPermReplyProto::fromData(reply);
  if (!decoded) {
    LOG(ERROR) << "checkPerm authResult decoding failed";
    ctx->setError(5000, "Failed to get check permission response.");
    return;
  }
  const bool allowed = decoded->getAuthResult();
  auto message = decoded->getAuthMessage();
  if (!allowed) ctx->setError(5002, message);
  VLOG(99) << "checkPerm successfully with isAllowed: " << (allowed ? 1 : 0)
           << ", authMessage: " << QvoStrUtil::toPrint(message);
  // Credentials go with an allowed answer only.
  if (allowed && std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(providerOptions)) {
    // This is the bucket's shared object, not a copy. An allow for a path without static-key
    // options leaves the result null.
    _result = providerOptions;
  }
}

// The context is not needed yet, since execute receives its own. A new call each time keeps one
// check's result apart from another's.
std::shared_ptr<QvoCheckPermissionCall> QvauthOperation::checkPermissionCall(
    std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCheckPermissionOptions> options) {
  return std::make_shared<QvauthCheckPermissionCall>(std::move(options));
}
