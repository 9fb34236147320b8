// The credential fetcher: one per provider type, it obtains one set of credentials on request
// from the source its provider endpoint names (cluster credential service "PYX", instance role
// "GZR_ROLE", secrets files "secrets://", token-service assume role "ASSUME_ROLE", a plug-in
// "provider://NAME[?k=v&...]", or a credential URL). It caches no credentials.
//
// Every address the sources use is a setting (Settings) with the service's usual value as
// default, so that tests can point it at loopback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/qvo_auth_credentials.h"
#include "runtime/coro/lazy.h"

class QvoHandleCtx;
class QvoOptions;
class QvoAuthStsCredentialsProviderOptions;

class QvoCorvaneMetaClient {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using CredentialsPtr = std::shared_ptr<QvoAuthCredentials>;
  using OptionsPtr = std::shared_ptr<QvoAuthStsCredentialsProviderOptions>;
  using CtxPtr = std::shared_ptr<QvoHandleCtx>;
  // (handle context, provider options, previous credentials (may be null), force) -> credentials
  // or null with the reason in the context. Called synchronously; may block.
  using PluginFunc = std::function<CredentialsPtr(CtxPtr, OptionsPtr, CredentialsPtr, bool)>;

  struct Settings {
    // Cluster credential service on the local machine.
    std::string clusterHost = "127.0.0.1";
    int32_t clusterPort = 10011;
    // Ports scanned upwards from clusterPort; 1 trusts the configured port alone.
    int32_t clusterPortCount = 10;
    std::string clusterRegionDefault = "default";
    // Instance metadata service.
    std::string metadataBaseUrl = "http://169.254.169.254/latest/meta-data/";
    int64_t connectionTimeoutMillis = 1000;
    int64_t requestTimeoutMillis = 5000;
    // Attempts of the metadata and cluster requests, of the credential URL, and the first wait.
    int32_t serviceRetryCount = 3;
    int32_t urlRetryCount = 10;
    int64_t retryIntervalMillis = 100;
  };

  // Settings of fetchers created from now on (tests: before the first instance of a type).
  static void setDefaultSettings(const Settings& settings);
  static Settings getDefaultSettings();

  QvoCorvaneMetaClient();
  virtual ~QvoCorvaneMetaClient();

  // The process-wide fetcher of the key (the provider type), created on first use.
  static std::shared_ptr<QvoCorvaneMetaClient> instance(const std::string& key);
  // True when the name was new; a taken name keeps its first function.
  static bool registerPlugin(const std::string& name, PluginFunc func);

  Settings getSettings() const;
  void setSettings(const Settings& settings);

  // One fetch through the source the endpoint names; null with the reason in ctx on failure.
  // Only the plug-in source sees the previous credentials and the force flag.
  qvrt::coro::Lazy<CredentialsPtr> asyncGetCredentials(CtxPtr ctx, OptionsPtr options, CredentialsPtr previous,
                                                       bool force);

  static StrPtr getProviderProperty(const std::shared_ptr<QvoOptions>& properties, const StrPtr& key);
  // Standard base64 (RFC 4648) decoding; 23005 "Failed to decode credential provider property."
  // and the empty text on error.
  static StrPtr decodeProperty(const CtxPtr& ctx, const StrPtr& value);
  // Decodes the assume-role key id and secret of the options' properties in place.
  static void decodeCredential(const CtxPtr& ctx, const OptionsPtr& options);

  // Sources.
  qvrt::coro::Lazy<CredentialsPtr> getCredentialsFromPyxService(CtxPtr ctx);
  qvrt::coro::Lazy<CredentialsPtr> getCredentialsFromGzrService(CtxPtr ctx);
  CredentialsPtr getCredentialsFromSecrets(const CtxPtr& ctx, const OptionsPtr& options);
  qvrt::coro::Lazy<CredentialsPtr> getCredentialsFromSts(CtxPtr ctx, OptionsPtr options);
  qvrt::coro::Lazy<CredentialsPtr> getCredentialsFromPlugin(CtxPtr ctx, OptionsPtr options, CredentialsPtr previous,
                                                            bool force);
  qvrt::coro::Lazy<CredentialsPtr> getCredentialsFromUrl(CtxPtr ctx, StrPtr url);

  // Instance role: asks the metadata service for the role bound to the machine; a configured
  // name counts until the service answers. Reports through the log only.
  qvrt::coro::Lazy<void> setGzrRoleName(StrPtr roleName);
  StrPtr getGzrRoleName() const;

  // Cluster credential service.
  qvrt::coro::Lazy<StrPtr> trySend(CtxPtr ctx, std::string path, std::string defaultValue);
  qvrt::coro::Lazy<StrPtr> getRoleAccessKeyId();
  qvrt::coro::Lazy<StrPtr> getRoleAccessKeySecret();
  qvrt::coro::Lazy<StrPtr> getRoleSecurityToken();
  StrPtr getClusterRegionName();
  StrPtr getClusterNetworkType();

  // Whether a role name may go into the metadata URL: 1 to 128 of A-Z a-z 0-9 + = , . @ _ -.
  static bool isValidRoleName(const std::string& name);

  // The key fields of a JSON credential document (a secret file, the metadata service's reply):
  // the text of each string member "AccessKeyId", "AccessKeySecret" and "SecurityToken", null
  // when absent or not a string; all null for a text that is not a JSON object.
  struct JsonKeys {
    StrPtr accessKeyId;
    StrPtr accessKeySecret;
    StrPtr securityToken;
  };
  static JsonKeys readJsonKeys(std::string_view text);

 private:
  StrPtr cachedQuery(StrPtr& cached, const std::string& path, const std::string& defaultValue);

  mutable std::mutex _settingsLock;
  Settings _settings;

  const std::string _clusterRegionPath = "/cluster-region";
  const std::string _clusterNetworkTypePath = "/cluster-network-type";
  const std::string _clusterNetworkTypeDefault = "classical";
  const std::string _clusterRoleNamePath = "/cluster-role-name";
  const std::string _clusterRoleNameDefault = "unknown";
  const std::string _roleAccessKeyIdPath = "/role-access-key-id";
  const std::string _roleAccessKeySecretPath = "/role-access-key-secret";
  const std::string _roleSecurityTokenPath = "/role-security-token";
  const std::string _roleValueDefault = "unknown";
  const std::string _roleCredentialsPath = "kzm/security-credentials/";
  const std::string _metaNetworkType = "network-type";
  const std::string _metaRegionId = "region-id";
  const std::string _accessKeyIdName = "AccessKeyId";
  const std::string _accessKeySecretName = "AccessKeySecret";
  const std::string _securityTokenName = "SecurityToken";
  const std::string _defaultRoleName = "CorvaneGZRInstanceForPYXRole";

  mutable std::mutex _roleLock;
  StrPtr _currentRoleName;
  std::mutex _cacheLock;
  StrPtr _clusterRegion;
  StrPtr _clusterNetworkType;
};
