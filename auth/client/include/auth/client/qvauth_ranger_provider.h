// Credential-provider mode: the authorization client registers a credential callback under its
// plugin name with the process credential service; providers whose endpoint reads
// "provider://TARVO_RANGER_ROLE[?k=v&...]" then fetch security tokens through it, from the
// authorization servers or, for Kerberos users, from the client plugin.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/auth/qvo_auth_sts_credentials_provider_options.h"

class QvauthStoreContext;
class QvoAuthCredentials;
class QvoAuthCredentialsProviderOptions;
class QvoHandleCtx;

struct QvauthRangerProviderConstants {
  static constexpr const char* PLUGIN_COMMON_PREFIX = "provider://";
  static constexpr const char* PLUGIN_NAME = "TARVO_RANGER_ROLE";
  static constexpr const char* USER_KEY = "user";
  static constexpr const char* AUTH_METHOD_KEY = "auth.method";
  static constexpr const char* PATH_KEY = "path";
  static constexpr const char* ACTION_TYPE = "action.type";
};

class QvauthRangerProviderUtils {
 public:
  // Registers the credential callback (bound to the store context) under PLUGIN_NAME when the
  // endpoint names it; an endpoint without "provider://" registers nothing. The outcome is the
  // returned context: 11002 for missing options or endpoint, 14001 for another plugin name. The
  // first registration in the process keeps serving; a later store with another server list or
  // login user gets a warning.
  static std::shared_ptr<QvoHandleCtx> init(std::shared_ptr<QvauthStoreContext> context,
                                            std::shared_ptr<QvoAuthCredentialsProviderOptions> options);
  // The endpoint begins with "provider://TARVO_RANGER_ROLE" (a prefix test).
  static bool isGetSecurityToken(const std::shared_ptr<std::string>& endpoint);

  // The credential callback: the four properties of the options name user, method, path and
  // action type; failures are 5002 on ctx with a null result. The credentials it returns carry
  // the provider clock's time (QvoAuthStsCredentialsProvider::now) and the plugin's expiry.
  static std::shared_ptr<QvoAuthCredentials> getSecurityToken(
      const std::shared_ptr<QvauthStoreContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx,
      const std::shared_ptr<QvoAuthStsCredentialsProviderOptions>& options,
      const std::shared_ptr<QvoAuthCredentials>& previous, bool forceUpdate);

  // Whether the allow that these credentials stand for must be asked for again at `nowMillis`:
  // once their expiry has come when they carry one, else once more than `recheckMillis` have
  // passed since they were fetched.
  static bool isAllowDue(const std::shared_ptr<QvoAuthCredentials>& credentials, int64_t recheckMillis,
                         int64_t nowMillis);
};

// Token-service options of one permission check in provider mode: the four check properties are
// part of the provider's identity as they are, so a provider cached for one check never serves
// another user, method, path or action type.
class QvauthRangerProviderOptions : public QvoAuthStsCredentialsProviderOptions {
 public:
  using QvoAuthStsCredentialsProviderOptions::QvoAuthStsCredentialsProviderOptions;
  std::shared_ptr<std::string> getCacheKey() const override;
};
