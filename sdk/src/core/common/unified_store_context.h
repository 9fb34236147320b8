// State of one unified store and of every unified call that runs on it: the options, the cache of
// back-end stores, the cache-client and authorization-client stores, the root access policies,
// the login user, the in-flight call count and the closing flag.
//
// The members are defined in several files:
//   unified_store_context.cc    construction, start-up, logging, capability query, close, helpers
//   unified_backend_resolver.cc back-end resolution and the back-end cache
//   unified_root_policy*.cc     root access policies
//   unified_permission*.cc      permission pre-hook and credential-provider options
//   unified_path*.cc            path resolution and rewriting
//   core/auth/*                 host-language credential bridge (needRegisterJava, registerJava)
//
// Locking: `contextMutex` (recursive) guards start-up, the back-end cache, the creation of the
// cache-client and authorization-client stores, and the teardown of the close sequence.
// `_entranceCount` and `closing` are atomic. The unified configuration is replaced, never changed
// in place, once start-up is over: read it through getUnifiedConfig/getConfig (a snapshot).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_context.h"

class QvcomFastUrl;
class QvoStore;
class QvoStoreHandleCtx;
class QvoHandleCtx;
class QvoLoginUser;
class QvoPath;
class QvoFileStatus;
class QvoIOContext;
class UnifiedStoreConfig;
class UnifiedEntranceCounter;
class UnifiedJavaCredentialProviderHelper;

class UnifiedStoreContext : public QvoStoreContext, public std::enable_shared_from_this<UnifiedStoreContext> {
 public:
  using HandleCtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
  using StrPtr = std::shared_ptr<std::string>;
  using ProviderOptionsPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;

  static constexpr const char* kClosingMessage = "UnifiedSystem is closing";

  UnifiedStoreContext(std::shared_ptr<QvoStoreConfig> config, StrPtr uri);
  // The virtual machine pointer is accepted and not kept.
  UnifiedStoreContext(std::shared_ptr<QvoStoreConfig> config, StrPtr uri, void* javaVm);
  // Runs the close sequence (once) with no handle context.
  ~UnifiedStoreContext() override;

  // ---- start-up, capability query, close ----------------------------------------------------
  void init(HandleCtxPtr ctx, std::shared_ptr<QvoLoginUser> user) override;
  bool hasCapOf(HandleCtxPtr ctx, int capId, StrPtr path) override;
  // Close sequence: closing flag, wait for calls in flight, teardown of every back end, release
  // of the logger hold. The teardown runs once; a later call only waits for calls in flight.
  void destroy(HandleCtxPtr ctx) override;
  // Starts the process logger for this store when "logger.appender" asks for it; a malformed
  // logger setting fails ctx with 1008 and starts nothing.
  void initLogging(const HandleCtxPtr& ctx);

  bool checkLegalUri(const HandleCtxPtr& ctx, const StrPtr& uri);
  static bool isLegalUri(const StrPtr& uri);
  // A handle context made by `store` with the stream context `io` (may be null).
  static HandleCtxPtr createRealHandleCtx(const std::shared_ptr<QvoStore>& store,
                                          const std::shared_ptr<QvoIOContext>& io);
  // Code, then message, of `from` into `to` (also a success); nothing when either is null.
  static void copyHandleCtxError(const std::shared_ptr<QvoHandleCtx>& from, const std::shared_ptr<QvoHandleCtx>& to);
  static void HandleError(const std::shared_ptr<QvoHandleCtx>& ctx, int32_t code, const char* message);
  static void HandleError(const std::shared_ptr<QvoHandleCtx>& ctx, int32_t code, const StrPtr& message);
  // "ok", or "code=<code>, msg=<message>".
  static std::string ctxToString(const std::shared_ptr<QvoHandleCtx>& ctx);
  // A plain configuration holding a copy of every option of the unified configuration.
  std::shared_ptr<QvoStoreConfig> cloneInitConfig() const;

  bool isClosing() const { return closing.load(); }
  bool isXengineEnable() const { return xengineEnabled; }
  bool isRootPolicyEnable() const { return rootPolicyEnabled; }
  bool isContentSummaryServerMode() const { return contentSummaryServerMode.load(); }
  bool isMarskStore() const { return marskStore; }
  bool isInitWithFsxSystem() const { return initWithFsxSystem; }
  bool isLoggingInited() const { return loggingInited; }
  // Snapshot of the unified configuration; null before init.
  std::shared_ptr<UnifiedStoreConfig> getUnifiedConfig() const;
  std::shared_ptr<QvoStoreConfig> getConfig() const;
  const std::shared_ptr<QvoLoginUser>& getLoginUser() const { return loginUser; }
  const std::string& getRootScheme() const { return rootScheme; }
  const std::string& getRootBucket() const { return rootBucket; }
  int32_t getEntranceCount() const { return _entranceCount.load(); }
  // Keys of the back-end cache in ascending order.
  std::vector<std::string> getRealSystemKeys();

  // ---- back-end resolution and the back-end cache ---------------------------------------------
  // The cached back end of the URI, or a new one that is created, initialised and cached; null
  // with the failure in ctx.
  std::shared_ptr<QvoStore> getOrCreateRealSystem(const HandleCtxPtr& ctx, const StrPtr& uri);
  // The cache-client store, made on first use and kept (also when its init failed); null only
  // when no cache client is available. A failed init is copied into ctx, on the first call and
  // on every later one that passes a context.
  std::shared_ptr<QvoStore> getFsxSystem(const HandleCtxPtr& ctx = nullptr);
  // The authorization-client store, made on first use for `uri`; an init failure is copied into
  // ctx. Null, with 1002 in ctx, when no authorization client is available.
  std::shared_ptr<QvoStore> getTarvoAuthSystem(const HandleCtxPtr& ctx, const StrPtr& uri);
  // A store that can list the access policies of a discovery root, or null (with or without a
  // failure in ctx). Not cached.
  std::shared_ptr<QvoStore> createWykeDiscoverySystem(const HandleCtxPtr& ctx, const StrPtr& uri);
  std::shared_ptr<QvoStoreType> getStoreType(const HandleCtxPtr& ctx, const StrPtr& uri);
  StrPtr getEndpoint(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config, const StrPtr& uri);
  // A path may name its own endpoint in its host ("bucket.endpoint"); the bucket's settings, its
  // credentials among them, follow it only to an endpoint the options configure for the bucket
  // or the scheme, or to one of the object-store vendor's own endpoints. Any other is refused
  // with 4112 before anything is made or sent.
  bool checkHostEndpoint(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config, const StrPtr& uri);
  StrPtr getDataProviderEndpoint(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config,
                                 const StrPtr& uri);
  // Cache key of a URI: scheme + "://" + host (bucket and endpoint part) + ":" + port when given.
  static std::string backendCacheKey(const std::string& uri);
  // The kind of back end that serves a path under these options, as resolution chooses it.
  enum class BackendKind { kObjectStore, kNamespace, kVolume, kOther };
  static BackendKind backendKindOf(const QvoStoreConfig& config, const QvcomFastUrl& url);
  // The name of a setting of one bucket ("fs.<scheme>.bucket.<bucket>.<suffix>", for "wyke"
  // "fs.wyke.namespace.<bucket>.<suffix>") or, with `perBucket` false, of the scheme
  // ("fs.<scheme>.<suffix>"), composed in a buffer kept per thread: valid until the next call on
  // the same thread.
  static const std::string& settingKey(const std::string& scheme, const std::string& bucket, const char* suffix,
                                       bool perBucket);
  // The bucket (or namespace) a call on the path acts on, as its back end resolves the host: an
  // "s3" host is a bucket, dots included ("my.bucket"), or a bucket before a regional S3 endpoint,
  // as the object store splits it; other hosts name the bucket up to their first ".", the rest
  // being the endpoint checkHostEndpoint accepts.
  static std::string servedBucketOf(const QvcomFastUrl& url);
  static StrPtr servedBucketOfPath(const StrPtr& path);

  // ---- root access policies --------------------------------------------------------------------
  void initRootPolicies(const HandleCtxPtr& ctx);
  // Key of the longest policy root covering `path`; null when none or when policies are off.
  StrPtr findMatchingRootPolicy(const std::string& path);
  // Target root of a policy root found by findMatchingRootPolicy (empty when unknown).
  std::string getRootPolicyTarget(const std::string& policyRoot) const;

  // ---- permission pre-hook and credential-provider options -------------------------------------
  ProviderOptionsPtr checkPermissionPreHook(const HandleCtxPtr& ctx, const StrPtr& path, int8_t actionType);
  StrPtr getAuthMethod(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config, const StrPtr& uri);
  StrPtr getProviderEndpoint(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config,
                             const StrPtr& uri);
  StrPtr updateAssumeRoleProviderEndpoint(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config,
                                          const StrPtr& endpoint);
  static StrPtr encodeWithBase64UrlNoPadding(const StrPtr& text);
  static bool isCheckPermission(const StrPtr& path, const StrPtr& method, const StrPtr& endpoint);
  // The name of what a call on the path acts on, as its back end resolves the path: scheme,
  // bucket (or namespace, or catalog of a volume) and key, without user information or port.
  // The authorization service is asked about this name.
  static std::string checkedPathOf(const std::shared_ptr<QvoStoreConfig>& config, const std::string& path);
  // The same for a path already parsed as `url`.
  static std::string checkedPathOf(const std::shared_ptr<QvoStoreConfig>& config, const QvcomFastUrl& url,
                                   const std::string& path);
  static void updateProviderOptions(const std::shared_ptr<QvoStoreConfig>& config, const std::string& prefix,
                                    const ProviderOptionsPtr& options);
  // Entries of the permission pre-hook kept for the configuration in use (at most 1024; none
  // after the close sequence).
  std::size_t checkScopeCount();

  // ---- path resolution and rewriting -----------------------------------------------------------
  std::shared_ptr<QvoPath> resolveUri(HandleCtxPtr ctx, StrPtr uri) override;
  std::shared_ptr<QvoPath> resolveUriAllowFsxKeep(const HandleCtxPtr& ctx, const StrPtr& uri);
  std::string pathrewritePreHook(const HandleCtxPtr& ctx, const char* uri);
  std::string pathrewritePreHookAllowFsxKeep(const HandleCtxPtr& ctx, const char* uri);
  bool isQvfsxPathrewriteEnable(const char* path);
  bool isPathrewriteEnable(const char* path);
  void pathrewritePostHook(const char* input, const char* realPath, const std::shared_ptr<QvoFileStatus>& status);
  static void appendSlashIfNeeded(const std::shared_ptr<QvoFileStatus>& status);
  static bool isQvfsxPath(const char* uri);
  static bool isQvfsxRootPath(const char* uri);
  static std::string getNormalizedPath(const std::string& text);
  static std::string basenameFromUri(const char* uri);

  // ---- host-language credential bridge ---------------------------------------------------------
  bool needRegisterJava(const HandleCtxPtr& ctx);
  void registerJava(const HandleCtxPtr& ctx, void* javaVm);

 private:
  friend class UnifiedEntranceCounter;

  // Creation steps shared by every back end but the cache client; `prehookUri` is the path whose
  // credentials the pre-hook gives (empty: no pre-hook).
  std::shared_ptr<QvoStore> createBackend(const HandleCtxPtr& ctx, const std::string& type,
                                          const std::shared_ptr<QvoStoreConfig>& copy, const StrPtr& creationUri,
                                          const StrPtr& prehookUri, const std::string& credentialPrefix,
                                          const std::string& creationLine, const std::string& successLine,
                                          const std::string& failureText);
  std::shared_ptr<QvoStore> resolveLocked(const HandleCtxPtr& ctx, const StrPtr& uri);
  void remixRootCredentials(const std::shared_ptr<QvoStoreConfig>& copy, const std::string& scheme,
                            const std::string& bucket, const std::string& hostEndpoint);
  void clearServerModeIfOff(const std::shared_ptr<QvoStoreConfig>& copy, const std::string& bucketKey,
                            const std::string& schemeKey);
  void setUnifiedConfig(std::shared_ptr<UnifiedStoreConfig> config);

  // What the permission pre-hook works out from the settings alone for the paths of one scheme
  // and host: the method, the provider endpoint, the serving back end and the bucket it acts on,
  // and the authorization store once a check has found it. Kept per configuration snapshot.
  struct CheckScope;
  std::shared_ptr<const CheckScope> checkScopeOf(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& config,
                                                 const QvcomFastUrl& url);
  void keepCheckStore(const std::shared_ptr<const CheckScope>& scope, const std::shared_ptr<QvoStore>& store);
  static std::string checkedPathOf(BackendKind kind, const std::string& servedBucket, const QvcomFastUrl& url,
                                   const std::string& path);

  mutable std::mutex _configMutex;  // guards the unifiedConfig pointer only
  std::shared_ptr<UnifiedStoreConfig> unifiedConfig;
  std::map<std::string, std::shared_ptr<QvoStore>> realSystems;
  bool xengineEnabled = false;
  bool rootPolicyEnabled = false;
  std::atomic<bool> contentSummaryServerMode{true};
  bool loggingInited = false;
  bool marskStore = false;
  std::shared_ptr<QvoLoginUser> loginUser;
  std::string rootScheme;
  std::string rootBucket;
  std::shared_ptr<QvoStore> fsxSystem;
  std::shared_ptr<QvoHandleCtx> fsxInitFailure;  // the status of fsxSystem's failed init, or null
  // Authorization stores by the identity of the settings they read, and the identity of each
  // scheme and bucket checked so far.
  std::map<std::string, std::shared_ptr<QvoStore>> tarvoAuthSystems;
  std::unordered_map<std::string, std::string> tarvoAuthIdentities;
  std::recursive_mutex contextMutex;
  std::unordered_map<std::string, std::string> rootPolicies;
  std::atomic<int32_t> _entranceCount{0};
  std::atomic<bool> closing{false};
  UnifiedJavaCredentialProviderHelper* javaCredentialHelper = nullptr;
  bool initWithFsxSystem = false;
  bool tornDown = false;  // the teardown of the close sequence has run (under contextMutex)
  std::mutex checkScopesMutex;  // guards the three below
  std::shared_ptr<QvoStoreConfig> checkScopesConfig;  // the snapshot the kept entries come from
  std::unordered_map<std::string, std::shared_ptr<const CheckScope>> checkScopes;  // by scheme "://" host
  bool checkScopesClosed = false;
};
