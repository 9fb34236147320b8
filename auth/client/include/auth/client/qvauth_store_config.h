// Settings of the authorization store. Every key is looked up per bucket, then per scheme, then
// as written; loadFrom builds the working configuration of one scheme and bucket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_store_config.h"

class QvoStoreHandleCtx;

class QvauthStoreConfig : public QvoStoreConfig {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvauthStoreConfig();
  ~QvauthStoreConfig() override = default;

  // Bucket prefix + key (when there is a bucket prefix), scheme prefix + key, key.
  Entries::const_iterator find(const std::string& key) const override;
  void configure() override;
  const char* type() const override { return "QvauthStore"; }
  // "URI:<uri>[;USER:<login user>];HASH:<hash of the options>". The login user's text holds a
  // token only as a digest.
  std::shared_ptr<std::string> getCacheKey() const override;

  // Copies the source's options and loads them for one scheme and bucket. Errors in ctx: 4120
  // "scheme is empty" / "bucket is empty", 1008 for a malformed or invalid value.
  void loadFrom(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoStoreConfig& source, const StrPtr& scheme,
                const StrPtr& bucket);

  StrPtr getServerAddresses() const;
  int32_t getBrpcBodySize() const { return _rpcBodySize; }
  int32_t getBrpcTimeOut() const { return _rpcTimeout; }
  int32_t getBrpcRetry() const { return _rpcRetryCount; }
  int64_t getMaxUnwrittenSize() const { return _maxUnwrittenSize; }
  StrPtr getPluginDir() const;
  StrPtr getAuthPluginLogDir() const;
  int32_t getLogLevel() const { return _logLevel; }
  int32_t getLogVerbose() const { return _logVerbose; }
  bool syncLogOn() const { return _syncLog; }
  // Read from "tarvoauth.logger.sync" like syncLogOn: both flags always hold the same value.
  bool isAsyncLogger() const { return _asyncLogger; }
  bool enableCleaner() const { return _logCleaner; }
  bool isAsyncEnable() const { return _asyncEnable; }
  const StrPtr& getDefaultCredentialProvider() const { return _defaultCredentialProvider; }
  const StrPtr& getDefaultCredentialProviderGzrRole() const { return _defaultGzrRole; }
  static int32_t getDefaultConcurrency();

  const std::string& getSchemePrefix() const { return _schemePrefix; }
  const std::string& getBucketPrefix() const { return _bucketPrefix; }
  int32_t getBackupThreads() const { return _backupThreads; }
  int32_t getThreadConcurrency() const { return _threadConcurrency; }
  int32_t getHeartbeatInterval() const { return _heartbeatInterval; }
  // How long an allow of provider mode that carries no expiry is served before the service is
  // asked again ("tarvoauth.provider.recheck.seconds", default 300 s).
  int64_t getProviderRecheckMillis() const { return int64_t{_providerRecheckSeconds} * 1000; }

 private:
  int32_t _backupThreads = 0;
  int32_t _threadConcurrency = 0;
  int32_t _rpcBodySize = 268435456;
  int32_t _rpcTimeout = 60000;
  int32_t _rpcRetryCount = 1;
  int64_t _maxUnwrittenSize = 268435456;
  std::string _serverAddresses;
  int32_t _heartbeatInterval = 1000;
  int32_t _providerRecheckSeconds = 300;
  std::string _pluginDir;
  std::string _pluginLogDir = "/tmp/tarvoauth-log/";
  int32_t _logLevel = 2;
  int32_t _logVerbose = 2;
  bool _asyncLogger = false;
  bool _syncLog = false;
  bool _logCleaner = false;
  StrPtr _defaultCredentialProvider;
  StrPtr _defaultGzrRole;
  bool _asyncEnable = false;
  std::string _scheme;
  std::string _schemePrefix;
  std::string _bucket;
  std::string _bucketPrefix;
};
