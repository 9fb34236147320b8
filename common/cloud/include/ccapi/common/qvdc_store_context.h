// Store context of the object-store back end: what one store (one scheme and bucket) shares with
// all its calls. init parses the URI, loads the configuration, resolves the credential source,
// reconfigures the process-wide client services (worker count, resource manager and memory pool:
// the last store to start wins; coroutine pool, I/O buffer service and temporary-file cleaner:
// the first one wins), declares the capability set and starts the metrics service. Afterwards it
// is read-only and serves the per-call settings of every call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/qvo_store_context.h"

class QvdcStoreConfig;
class QvdcObjectHttpOptions;
class QvoAuthCredentialsProviderOptions;
class QvoAtomicRenameInfo;
class QvoHandleCtx;
class QvoOptions;
class QvoOperationOptions;
class QvcomTmpfileCleaner;

class QvdcStoreContext : public QvoStoreContext {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using HeaderMap = std::unordered_map<std::string, StrPtr>;

  // Name prefix of the object writers' temporary files.
  static constexpr const char* OBJECT_WRITER_TMP_FILE_PREFIX = "object-tmp-";
  // Per-call keys of the wide-table lock's credentials and the tenant key.
  static constexpr const char* kKytAccessKeyId = "QVO_RENAME_OPTS_ATOMIC_RENAME_KYT_ACCESS_KEY_ID";
  static constexpr const char* kKytAccessKeySecret = "QVO_RENAME_OPTS_ATOMIC_RENAME_KYT_ACCESS_KEY_SECRET";
  static constexpr const char* kKytSecurityToken = "QVO_RENAME_OPTS_ATOMIC_RENAME_KYT_SECURITY_TOKEN";
  static constexpr const char* kKytProviderEndpoint = "QVO_RENAME_OPTS_ATOMIC_RENAME_KYT_PROVIDER_ENDPOINT";
  static constexpr const char* kKytProviderFormat = "QVO_RENAME_OPTS_ATOMIC_RENAME_KYT_PROVIDER_FORMAT";
  static constexpr const char* kTenantKey = "QVO_VOS_HDFS_OPTS_TENANT";

  QvdcStoreContext(std::shared_ptr<QvoStoreConfig> config, StrPtr uri);
  ~QvdcStoreContext() override;

  void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) override;
  bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, StrPtr path) override;
  void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) override {}
  // A QvdcUrl over the URI; null with 1001 "url is not valid" when it does not parse.
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, StrPtr uri) override;

  const std::shared_ptr<QvdcStoreConfig>& getConfig() const { return _objectConfig; }
  bool isAsync() const;
  int32_t getListType() const;
  const StrPtr& getScheme() const { return _scheme; }
  const StrPtr& getBucket() const { return _bucket; }
  const StrPtr& getEndpoint() const { return _endpoint; }
  const std::shared_ptr<QvoAuthCredentialsProviderOptions>& getCredentialProviderOptions() const {
    return _providerOptions;
  }

  // ---- per-call settings (thread-safe: they read only what init fixed)
  // New HTTP options of one call; `dataCall` selects the I/O time-out.
  std::shared_ptr<QvdcObjectHttpOptions> getObjectHttpOptions(const std::shared_ptr<QvoOperationOptions>& options,
                                                              bool dataCall) const;
  // User-agent parts of the configuration, replaced by the call's own, plus the call's non-empty
  // "x-vos-" options.
  std::shared_ptr<HeaderMap> getHttpRequestHeaders(const std::shared_ptr<QvoOptions>& options) const;
  // Null with 1001 "Init kyt credential failed." when the wide-table lock has no credentials.
  std::shared_ptr<QvoAtomicRenameInfo> getAtomicRenameInfoFromOptions(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                                      const std::shared_ptr<QvoOptions>& options) const;

  // Storage classes: codes from 1; unknown names 0, unknown codes "".
  static int32_t getStorageClass(const StrPtr& name);
  static StrPtr fromStorageClass(int32_t code);
  static int32_t getS3StorageClass(const StrPtr& name);
  static StrPtr fromS3StorageClass(int32_t code);
  static int32_t getRestoreStatus(int32_t state) { return state == 1 || state == 2 ? state : 0; }

  // The process-wide temporary-file cleaner, null until a store starts it and again once no
  // store that uses it is left (its thread has then ended).
  static std::shared_ptr<QvcomTmpfileCleaner> getTmpfileCleaner();

 private:
  void initCredentialInfo(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  void initClientService(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  void startCleanerService();
  void initCapSet();
  void initMetrics();
  bool isVendorScheme() const;

  StrPtr _scheme;
  StrPtr _bucket;
  std::shared_ptr<QvdcStoreConfig> _objectConfig;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> _providerOptions;
  StrPtr _endpoint;
  std::shared_ptr<QvcomTmpfileCleaner> _cleaner;  // this store's share of the cleaner

  static std::mutex _cleanerMutex;
  static std::weak_ptr<QvcomTmpfileCleaner> _tmpfileCleaner;
};
