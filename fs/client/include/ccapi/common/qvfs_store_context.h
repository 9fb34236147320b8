// Connection state of one file-system store, and the per-call services that read it: the HTTP
// options and user-agent headers of each namespace request and its per-operation time-out. The
// state is written while the store initialises and only read afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_store_context.h"
#include "core/qvo_str_util.h"

class QvfsStoreConfig;
class QvfsHttpOptions;
class QvoAuthCredentialsProviderOptions;
class QvoOperationOptions;

// What the service tells about a namespace.
struct QvfsNamespaceInfo {
  QvoSharedString dataEndpoint;
  QvoSharedString dataUri;
  QvoSharedString httpAddress;
  QvoSharedString rpcAddress;
  QvoSharedString connectionSupportMode;
  QvoSharedString uid;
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
};
