// Connection state of one file-system store, and the per-call services that read it: the HTTP
// options and user-agent headers of each namespace request and its per-operation time-out. The
// state is written while the store initialises and only read afterwards.
//
// init settles the configuration, the service endpoint and namespace, the credentials, the
// capability set and the process-wide client services, the user, client name and working
// directory, asks the service for the namespace's access information and creates the cloud
// backend that holds the block data. Afterwards the context serves path resolution (symbolic
// links are resolved on the client's side), the backend and its configuration.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "ccapi/qvfs_status.h"
#include "core/qvo_store_context.h"
#include "core/qvo_str_util.h"

class QvfsStoreConfig;
class QvfsHttpOptions;
class QvoAuthCredentialsProviderOptions;
class QvoOperationOptions;
class QvcomTmpfileCleaner;
class QvdcStoreConfig;
class QvfsCloudBackendService;
class QvfsFileStatus;
class QvfsUrl;
class QvoAuthCredentials;
class QvoHandleCtx;
class QvoServerDefaults;

// What the service tells about a namespace.
struct QvfsNamespaceInfo {
  QvoSharedString dataEndpoint;
  // False when neither the setting nor the service names the store of the block data: the data
  // endpoint is then the service's own, which is not known to serve block data.
  bool dataEndpointKnown = true;
  QvoSharedString dataUri;
  QvoSharedString httpAddress;
  QvoSharedString rpcAddress;
  QvoSharedString connectionSupportMode;
  QvoSharedString uid;
};

// Which components of a path must exist when its links are resolved.
enum QvfsResolveSymlinkOpType : int8_t {
  RESOLVE_ALL = 0,                  // every component, the last included
  RESOLVE_EXCEPT_LAST = 1,          // the last component is taken as written
  RESOLVE_LAST_MAY_BE_MISSING = 2,  // a missing last component stays as written
  RESOLVE_ANY_MAY_BE_MISSING = 3,   // any missing component stays as written
};

class QvfsStoreContext : public QvoStoreContext, public std::enable_shared_from_this<QvfsStoreContext> {
 public:
  using ProviderOptionsPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;

  // Keys of the user-agent parts, in the request-header map and in per-call options.
  static constexpr const char* USER_AGENT_MODULE_KEY = "user-agent-module";
  static constexpr const char* USER_AGENT_FEATURES_KEY = "user-agent-features";
  static constexpr const char* USER_AGENT_EXTENDED_KEY = "user-agent-extended";
  // Per-call keys of the caller context, copied into the HTTP options.
  static constexpr const char* CALLER_CONTEXT_KEY = "QVO_CALLER_CONTEXT_OPTS_CONTEXT";
  static constexpr const char* CALLER_SIGNATURE_KEY = "QVO_CALLER_CONTEXT_OPTS_SIGNATURE";

  QvfsStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri);
  ~QvfsStoreContext() override;

  // The capability set's answer; the path is not consulted.
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) override;
  // Logs only.
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // A fresh options record for one namespace request; never null. `gateway` marks the requests
  // of the data-credential function, which go to the plain endpoint.
  std::shared_ptr<QvfsHttpOptions> getQvfsHttpOptions(const std::shared_ptr<QvoOperationOptions>& options,
                                                      bool gateway = false);
  // The same options, shared by every call whose options record adds nothing of its own (no
  // provider options, user-agent or caller-context keys); never null, never to be changed.
  // The store's part is built again once any member it is made of has been replaced.
  std::shared_ptr<const QvfsHttpOptions> sharedQvfsHttpOptions(const std::shared_ptr<QvoOperationOptions>& options,
                                                               bool gateway = false);
  // The user-agent parts: configured, then replaced pairwise by the call's own. Never null.
  QvoStringPairMapPtr getHttpRequestHeaders(const std::shared_ptr<QvoOperationOptions>& options);
  // The request time-out of `httpOptions` := the configured time-out of the request type.
  void resetTimeout(const std::shared_ptr<QvfsHttpOptions>& httpOptions, const QvoSharedString& requestType);

  const std::shared_ptr<QvfsStoreConfig>& getConfig() const { return _config; }
  void setConfig(std::shared_ptr<QvfsStoreConfig> v) { _config = std::move(v); }
  bool isAsync() const;
  bool isReaderVerifyChecksum() const;
  bool isQvofs() const { return _qvofs; }
  void setQvofs(bool v) { _qvofs = v; }

  int32_t getOpenedOutputStream() const { return _openedOutputStreams.load(); }
  void registerOpenedOutputStream() { _openedOutputStreams.fetch_add(1); }
  // Down by one when above 0; whether it is 0 now.
  bool unregisterOpenedOutputStream();

  // Connection state, filled by initialisation.
  const QvoSharedString& getBucket() const { return _bucket; }
  void setBucket(QvoSharedString v) { _bucket = std::move(v); }
  const QvoSharedString& getServiceEndpoint() const { return _serviceEndpoint; }
  void setServiceEndpoint(QvoSharedString v) { _serviceEndpoint = std::move(v); }
  const QvoSharedString& getNsName() const { return _nsName; }
  void setNsName(QvoSharedString v) { _nsName = std::move(v); }
  const QvoSharedString& getLoginUserName() const { return _loginUserName; }
  void setLoginUserName(QvoSharedString v) { _loginUserName = std::move(v); }
  const QvoSharedString& getVosUser() const { return _vosUser; }
  void setVosUser(QvoSharedString v) { _vosUser = std::move(v); }
  const QvoSharedString& getClientAddress() const { return _clientAddress; }
  void setClientAddress(QvoSharedString v) { _clientAddress = std::move(v); }
  const QvoSharedString& getClientName() const { return _clientName; }
  void setClientName(QvoSharedString v) { _clientName = std::move(v); }
  int32_t getSignerVersion() const { return _signerVersion; }
  void setSignerVersion(int32_t v) { _signerVersion = v; }
  const QvoSharedString& getRegion() const { return _region; }
  void setRegion(QvoSharedString v) { _region = std::move(v); }
  const QvoSharedString& getServiceCode() const { return _serviceCode; }
  void setServiceCode(QvoSharedString v) { _serviceCode = std::move(v); }
  const ProviderOptionsPtr& getProviderOptions() const { return _providerOptions; }
  void setProviderOptions(ProviderOptionsPtr v) { _providerOptions = std::move(v); }
  const ProviderOptionsPtr& getSecondaryProviderOptions() const { return _secondaryProviderOptions; }
  void setSecondaryProviderOptions(ProviderOptionsPtr v) { _secondaryProviderOptions = std::move(v); }
  const std::shared_ptr<QvfsNamespaceInfo>& getNamespaceInfo() const { return _namespaceInfo; }
  void setNamespaceInfo(std::shared_ptr<QvfsNamespaceInfo> v) { _namespaceInfo = std::move(v); }

  // ---- initialisation
  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  bool isInited() const { return _connected; }
  const QvoSharedString& getEffectiveUser() const { return _effectiveUser; }
  QvoSharedString getWorkingDir() const;
  const QvoSharedString& getDataProviderEndpoint() const { return _dataProviderEndpoint; }
  int64_t getLastDataCredentialExpiration() const { return _lastDataExpiration.load(); }
  int32_t guessSignerVersion() const;
  QvoSharedString guessServiceCode() const;
  QvoSharedString guessRegion() const;
  QvoSharedString getQvdcObjectEndpoint() const;
  // The data endpoint the setting names or the vendor's endpoint form gives; null when neither.
  QvoSharedString getKnownDataEndpoint() const;
  QvoSharedString guessDataProviderEndpoint();
  void initCapSet(const std::shared_ptr<QvoHandleCtx>& ctx);
  void initClientService(const std::shared_ptr<QvoHandleCtx>& ctx);
  void startCleanerService(const std::shared_ptr<QvoHandleCtx>& ctx);
  static std::shared_ptr<QvcomTmpfileCleaner> getTmpCleaner();

  // ---- backend and data credentials
  // Name of the data-credential provider; each account, bucket and gateway gets its own suffix.
  static constexpr const char* kDataRoleName = "TARVO_WYKE_DATA_ROLE";
  // Prefix of the write path's staging files, which the temporary-file cleaner removes.
  static constexpr const char* kTmpFilePrefix = "qvfs-tmp-";
  static constexpr const char* kTenantKey = "QVO_VOS_HDFS_OPTS_TENANT";
  bool isQvofsHasUid() const;
  // The object-store configuration of the block store; null with the status in ctx.
  std::shared_ptr<QvdcStoreConfig> getQvdcStoreConfig(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                      const std::shared_ptr<QvfsHttpOptions>& options);
  // Registers the data-credential function; its provider options, or null with the status in ctx.
  ProviderOptionsPtr getDataCredential(const std::shared_ptr<QvoHandleCtx>& ctx);
  std::shared_ptr<QvfsCloudBackendService> getBackendService() const;
  QvoSharedString getBackendUri() const;

  // ---- paths
  using FileStatusPtr = std::shared_ptr<QvfsFileStatus>;
  // The status of the path itself (a link is not followed), or the failure (30001: no such path).
  using LinkLookup = std::function<QvfsStatusPtr(const std::shared_ptr<QvoOperationOptions>&,
                                                 const QvoSharedString& path, FileStatusPtr* out)>;
  // The store's URL of a path (absolute, relative to the working directory) or URI; null with
  // the status in ctx. A URI of another scheme or namespace is refused (4131).
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                      std::shared_ptr<std::string> uri) override;
  // The path with its symbolic links resolved as `kind` asks; null with the status in ctx.
  QvoSharedString resolveSymlink(const std::shared_ptr<QvoHandleCtx>& ctx, const QvoSharedString& path,
                                 const std::shared_ptr<QvoOperationOptions>& options, QvfsResolveSymlinkOpType kind);
  void setLinkLookup(LinkLookup lookup) { _linkLookup = std::move(lookup); }
  QvoSharedString getHomeDirectory() const;
  static int8_t convertQvoStoragePolicy(int8_t id);
  static int8_t convertToQvoStoragePolicy(int8_t id);
  std::shared_ptr<QvoServerDefaults> getServerDefaults() const;
  void setServerDefaults(std::shared_ptr<QvoServerDefaults> defaults);
  int64_t getServerDefaultsLastUpdateMs() const;
  // The cached record and its update time, read together.
  std::pair<std::shared_ptr<QvoServerDefaults>, int64_t> getServerDefaultsWithTime() const;
  // Wall-clock milliseconds since the epoch as the server-defaults cache counts them (the system
  // clock unless a test set another before the store is used).
  int64_t currentTimeMillis() const { return _clockMs ? _clockMs() : systemTimeMillis(); }
  void setClockMs(std::function<int64_t()> clockMs) { _clockMs = std::move(clockMs); }

 protected:
  bool _qvofs = false;
  std::shared_ptr<QvfsStoreConfig> _config;
  ProviderOptionsPtr _providerOptions;
  ProviderOptionsPtr _secondaryProviderOptions;
  std::shared_ptr<QvfsNamespaceInfo> _namespaceInfo;
  QvoSharedString _clientName;
  QvoSharedString _bucket = QvoStrUtil::toPtr();
  QvoSharedString _serviceEndpoint = QvoStrUtil::toPtr();
  QvoSharedString _nsName = QvoStrUtil::toPtr();
  QvoSharedString _loginUserName = QvoStrUtil::toPtr();
  QvoSharedString _vosUser = QvoStrUtil::toPtr();
  QvoSharedString _clientAddress = QvoStrUtil::toPtr();
  int32_t _signerVersion = 0;
  QvoSharedString _region = QvoStrUtil::toPtr();
  QvoSharedString _serviceCode = QvoStrUtil::toPtr();
  std::atomic<int32_t> _openedOutputStreams{0};

 private:
  void initCredentialInfo(const std::shared_ptr<QvoHandleCtx>& ctx);
  void initUser(const std::shared_ptr<QvoHandleCtx>& ctx);
  void initClientName();
  void initWorkingDir();
  std::shared_ptr<QvfsNamespaceInfo> getQvfsNamespaceInfo(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                         const QvoSharedString& dataEndpoint);
  void initBackendService(const std::shared_ptr<QvoHandleCtx>& ctx);
  QvoSharedString dataRoleNameFor(const QvoSharedString& gatewayEndpoint) const;
  std::shared_ptr<QvoAuthCredentials> fetchDataCredential(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                          const std::shared_ptr<QvfsHttpOptions>& gateway);
  // Whether a parsed URI names this store's scheme and namespace (bucket).
  bool namesThisStore(const QvoPath& url) const;
  // The store's URI for messages (user information masked).
  std::string storeRoot() const;
  static int64_t systemTimeMillis();
  QvfsStatusPtr lookupLink(const std::shared_ptr<QvoOperationOptions>& options, const QvoSharedString& path,
                           FileStatusPtr* out);

  struct HttpOptionsCache;
  // The HTTP options made of the store's members alone, built again when one was replaced.
  std::shared_ptr<const QvfsHttpOptions> storeHttpOptions(bool gateway);
  std::shared_ptr<QvfsHttpOptions> buildStoreHttpOptions(bool gateway);
  // The call's own parts of the options record on `http`.
  void applyCallOptions(QvfsHttpOptions& http, const std::shared_ptr<QvoOperationOptions>& options);

  bool _connected = false;
  // The store's URI parsed plainly, on first use.
  mutable std::once_flag _ownPathOnce;
  mutable std::shared_ptr<const QvoPath> _ownPath;
  std::mutex _httpOptionsMutex;
  std::shared_ptr<const HttpOptionsCache> _httpOptionsCache[2];  // [gateway]
  std::shared_ptr<QvfsUrl> _url;
  QvoSharedString _effectiveUser;
  QvoSharedString _workingDir;
  mutable std::mutex _workingDirMutex;
  std::atomic<int64_t> _lastDataExpiration{0};
  QvoSharedString _dataRoleName = QvoStrUtil::toPtr(kDataRoleName);
  QvoSharedString _dataProviderEndpoint = QvoStrUtil::toPtr();
  std::shared_ptr<QvfsCloudBackendService> _backend;
  std::shared_ptr<QvfsHttpOptions> _gatewayOptions;  // of the data-credential function
  std::shared_ptr<QvoServerDefaults> _serverDefaults;
  int64_t _serverDefaultsUpdateMs = 0;
  mutable std::mutex _serverDefaultsMutex;
  std::function<int64_t()> _clockMs;
  LinkLookup _linkLookup;

  static std::mutex _tmpCleanerMtx;
  static std::shared_ptr<QvcomTmpfileCleaner> _tmpCleaner;
};
