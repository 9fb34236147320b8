// Connection state of one file-system store: the configuration, the service endpoint and
// namespace, the credentials of namespace requests, the user and working directory, the
// namespace's access information and the cloud backend that holds the block data. init fills it
// once; afterwards it serves path resolution, the backend and its configuration to every call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ccapi/qvfs_status.h"
#include "core/qvo_store_context.h"

class QvcomTmpfileCleaner;
class QvdcStoreConfig;
class QvfsCloudBackendService;
class QvfsFileStatus;
class QvfsHttpOptions;
class QvfsHttpRequest;
class QvfsHttpResponse;
class QvfsStoreConfig;
class QvfsUrl;
class QvoAuthCredentials;
class QvoAuthCredentialsProviderOptions;
class QvoHandleCtx;
class QvoOperationOptions;
class QvoServerDefaults;

// Where a namespace's data lives and how to reach the service.
struct QvfsNamespaceInfo {
  using StrPtr = std::shared_ptr<std::string>;
  StrPtr dataEndpoint;
  StrPtr dataUri;
  StrPtr httpAddress;
  StrPtr rpcAddress;
  StrPtr connectionSupportMode;
  StrPtr uid;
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
  using StrPtr = std::shared_ptr<std::string>;
  using ProviderOptionsPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;
  using FileStatusPtr = std::shared_ptr<QvfsFileStatus>;
  // Sends one namespace request with its body written and reads its reply; the result is the
  // reply's status.
  using Sender = std::function<QvfsStatusPtr(const std::shared_ptr<QvfsHttpOptions>&,
                                             const std::shared_ptr<QvfsHttpRequest>&,
                                             const std::shared_ptr<QvfsHttpResponse>&)>;
  // The status of the path itself (a link is not followed), or the failure (30001: no such path).
  using LinkLookup =
      std::function<QvfsStatusPtr(const std::shared_ptr<QvoOperationOptions>&, const StrPtr& path, FileStatusPtr* out)>;

  // Name of the data-credential provider; each context registers it with its own suffix.
  static constexpr const char* kDataRoleName = "TARVO_WYKE_DATA_ROLE";
  // Prefix of the write path's staging files, which the temporary-file cleaner removes.
  static constexpr const char* kTmpFilePrefix = "qvfs-tmp-";
  static constexpr const char* kTenantKey = "QVO_VOS_HDFS_OPTS_TENANT";

  QvfsStoreContext(std::shared_ptr<QvoStoreConfig> config, StrPtr uri);
  ~QvfsStoreContext() override;

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, StrPtr path) override;
  // Logs only.
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
  // The store's URL of a path (absolute, relative to the working directory) or URI; null with
  // the status in ctx.
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, StrPtr uri) override;

  // ---- record
  bool isInited() const { return _connected; }
  bool isQvofs() const { return _isQvofs; }
  bool isAsync() const;
  const std::shared_ptr<QvfsStoreConfig>& getConfig() const { return _config; }
  const StrPtr& getClientName() const { return _clientName; }
  const StrPtr& getBucket() const { return _bucket; }
  const StrPtr& getServiceEndpoint() const { return _serviceEndpoint; }
  const StrPtr& getNamespaceName() const { return _namespaceName; }
  const StrPtr& getLoginUserName() const { return _loginUserName; }
  const StrPtr& getEffectiveUser() const { return _effectiveUser; }
  const StrPtr& getVosUser() const { return _vosUser; }
  const StrPtr& getClientAddress() const { return _clientAddress; }
  int32_t getSignerVersion() const { return _signerVersion; }
  const StrPtr& getRegion() const { return _region; }
  const StrPtr& getServiceCode() const { return _serviceCode; }
  const StrPtr& getDataProviderEndpoint() const { return _dataProviderEndpoint; }
  const StrPtr& getDataRoleName() const { return _dataRoleName; }
  const ProviderOptionsPtr& getCredentialProviderOptions() const { return _providerOptions; }
  const ProviderOptionsPtr& getSecondaryCredentialProviderOptions() const { return _secondaryProviderOptions; }
  const std::shared_ptr<QvfsNamespaceInfo>& getNamespaceInfo() const { return _nsInfo; }
  int64_t getLastDataCredentialExpiration() const { return _lastDataExpiration.load(); }
  StrPtr getWorkingDir() const;

  // ---- initialisation steps
  int32_t guessSignerVersion() const;
  StrPtr guessServiceCode() const;
  StrPtr guessRegion() const;
  StrPtr getQvdcObjectEndpoint() const;
  StrPtr guessDataProviderEndpoint() const;
  void initCapSet(const std::shared_ptr<QvoHandleCtx>& ctx);
  void initClientService(const std::shared_ptr<QvoHandleCtx>& ctx);
  void startCleanerService(const std::shared_ptr<QvoHandleCtx>& ctx);
  static std::shared_ptr<QvcomTmpfileCleaner> getTmpCleaner();

  // ---- namespace requests
  // HTTP options of one namespace request (the gateway's when `gateway`).
  std::shared_ptr<QvfsHttpOptions> getQvfsHttpOptions(const std::shared_ptr<QvoOperationOptions>& options,
                                                      bool gateway) const;
  void setSender(Sender sender) { _sender = std::move(sender); }
  // Puts the options' target, identity and signing settings on a request, before its body.
  static void fillRequest(const QvfsHttpOptions& options, QvfsHttpRequest& request);
  // Sends a request whose body is written; the reply's status.
  QvfsStatusPtr send(const std::shared_ptr<QvfsHttpOptions>& options, const std::shared_ptr<QvfsHttpRequest>& request,
                     const std::shared_ptr<QvfsHttpResponse>& response) const;

  // ---- backend and data credentials
  bool isQvofsHasUid() const;
  // The object-store configuration of the block store; null with the status in ctx.
  std::shared_ptr<QvdcStoreConfig> getQvdcStoreConfig(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                      const std::shared_ptr<QvfsHttpOptions>& options);
  // Registers this context's data-credential function; its provider options, or null with the
  // status in ctx.
  ProviderOptionsPtr getDataCredential(const std::shared_ptr<QvoHandleCtx>& ctx);
  std::shared_ptr<QvfsCloudBackendService> getBackendService() const;
  StrPtr getBackendUri() const;

  // ---- paths
  StrPtr resolveSymlink(const std::shared_ptr<QvoHandleCtx>& ctx, const StrPtr& path,
                        const std::shared_ptr<QvoOperationOptions>& options, QvfsResolveSymlinkOpType kind);
  void setLinkLookup(LinkLookup lookup) { _linkLookup = std::move(lookup); }
  StrPtr getHomeDirectory() const;
  static int8_t convertQvoStoragePolicy(int8_t id);
  static int8_t convertToQvoStoragePolicy(int8_t id);
  std::shared_ptr<QvoServerDefaults> getServerDefaults() const;
  void setServerDefaults(std::shared_ptr<QvoServerDefaults> defaults);
  int64_t getServerDefaultsLastUpdateMs() const;

 private:
  void initCredentialInfo(const std::shared_ptr<QvoHandleCtx>& ctx);
  void initUser(const std::shared_ptr<QvoHandleCtx>& ctx);
  void initClientName();
  void initWorkingDir();
  std::shared_ptr<QvfsNamespaceInfo> getQvfsNamespaceInfo(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                         const StrPtr& dataEndpoint);
  void initBackendService(const std::shared_ptr<QvoHandleCtx>& ctx);
  StrPtr dataRoleNameFor(const StrPtr& gatewayEndpoint) const;
  std::shared_ptr<QvoAuthCredentials> fetchDataCredential(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                          const std::shared_ptr<QvfsHttpOptions>& gateway);
  QvfsStatusPtr lookupLink(const std::shared_ptr<QvoOperationOptions>& options, const StrPtr& path,
                           FileStatusPtr* out) const;

  bool _connected = false;
  bool _isQvofs = false;
  StrPtr _effectiveUser;  // the user information's effective user
  StrPtr _workingDir;
  mutable std::mutex _workingDirMutex;
  std::shared_ptr<QvfsStoreConfig> _config;
  std::shared_ptr<QvfsUrl> _url;
  ProviderOptionsPtr _providerOptions;
  ProviderOptionsPtr _secondaryProviderOptions;
  std::atomic<int64_t> _lastDataExpiration{0};
  StrPtr _dataRoleName;
  std::shared_ptr<QvfsNamespaceInfo> _nsInfo;
  StrPtr _clientName;
  StrPtr _bucket;
  StrPtr _serviceEndpoint;
  StrPtr _namespaceName;
  StrPtr _loginUserName;
  StrPtr _vosUser;
  StrPtr _clientAddress;
  int32_t _signerVersion = 0;
  StrPtr _region;
  StrPtr _serviceCode;
  StrPtr _dataProviderEndpoint;
  std::atomic<int32_t> _openOutputStreams{0};
  std::shared_ptr<QvfsCloudBackendService> _backend;
  std::shared_ptr<QvfsHttpOptions> _gatewayOptions;  // of the data-credential function
  std::shared_ptr<QvoServerDefaults> _serverDefaults;
  int64_t _serverDefaultsUpdateMs = 0;
  mutable std::mutex _serverDefaultsMutex;
  Sender _sender;
  LinkLookup _linkLookup;

  static std::mutex _tmpCleanerMtx;
  static std::shared_ptr<QvcomTmpfileCleaner> _tmpCleaner;
};
