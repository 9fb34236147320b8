// Configuration of the object-store back end: a typed view over the store's option map.
//
// Every setting is a key suffix K looked up, in this order, under the per-bucket prefix
// (<scheme prefix>bucket.<bucket>.K), the shared prefix "fs.qvo." and the scheme prefix
// ("fs.vos.", "fs.s3.", "fs.cos.", "fs.obs." by the start of the scheme; empty for any other
// scheme). loadFrom copies the options, registers every key with its type and default and loads
// them: a malformed value leaves 1008 on the context while the other keys still load; an empty
// endpoint leaves 1008 and ends the load.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/qvdc_prefetcher_options.h"
#include "core/qvo_store_config.h"

class QvoHandleCtx;

class QvdcStoreConfig : public QvoStoreConfig {
 public:
  using PrefetcherOptions = QvdcPrefetcherOptions;
  using StrPtr = std::shared_ptr<std::string>;

  static constexpr const char* kType = "QvdcStore";
  static constexpr const char* kSharedPrefix = "fs.qvo.";

  QvdcStoreConfig() = default;
  ~QvdcStoreConfig() override = default;

  // Sets up the prefixes, copies every option of `config` and loads every key. 4120 "scheme is
  // empty" / "bucket is empty" load nothing.
  void loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoStoreConfig>& config,
                const StrPtr& scheme, const StrPtr& bucket);

  Entries::const_iterator find(const std::string& key) const override;
  std::vector<std::string> keysFor(const std::string& key) const override;
  void configure() override;
  const char* type() const override { return kType; }
  // "URI:<uri>[;USER:<login user>];HASH:<hash of every key and value in key order>".
  StrPtr getCacheKey() const override;

  // The scheme prefix of a scheme ("fs.vos.", "fs.s3.", "fs.cos.", "fs.obs." or empty).
  static std::string schemePrefixOf(const std::string& scheme);
  // The prefixes a setting of a scheme's bucket is looked up under, in lookup order: the bucket's,
  // the shared one, the scheme's.
  static std::array<std::string, 3> lookupPrefixesOf(const std::string& scheme, const std::string& bucket);
  // The entry a store of the scheme's bucket reads for `key`: the first of its prefixed keys that
  // is present, empty or not; the end of `entries` when none is.
  static Entries::const_iterator lookup(const Entries& entries, const std::array<std::string, 3>& prefixes,
                                        const std::string& key);
  const std::string& getScheme() const { return _scheme; }
  const std::string& getSchemePrefix() const { return _prefixes[2]; }
  const std::string& getBucket() const { return _bucket; }
  const std::string& getBucketPrefix() const { return _prefixes[0]; }

  // ---- connection and request settings
  StrPtr getEndpoint() const { return copy(_endpoint); }
  StrPtr getRegion() const { return copy(_region); }
  StrPtr getS3SldSignedEndpoint() const { return copy(_sldSignedEndpoint); }
  StrPtr getHttpImpl() const { return copy(_httpImpl); }
  int32_t getSignerVersion() const { return _signerVersion; }
  bool getUseSLD() const { return _useSld; }
  bool getEnableHttps() const { return _enableHttps; }
  bool getEnableCrc64() const { return _enableCrc64; }
  bool getEnableMd5() const { return _enableMd5; }
  StrPtr getProxySource() const { return copy(_proxySource); }
  StrPtr getProxyServices() const { return copy(_proxyServices); }
  StrPtr getUserAgentModule() const { return copy(_userAgentModule); }
  StrPtr getUserAgentFeatures() const { return copy(_userAgentFeatures); }
  StrPtr getUserAgentExtended() const { return copy(_userAgentExtended); }

  // ---- credentials. Each falls back to its older key names when its own key is empty:
  // accessKeyId, access.key, userinfo.secretId; accessKeySecret, secret.key, userinfo.secretKey;
  // securityToken, session.token.
  StrPtr getAccessKey() const { return copy(_accessKey); }
  StrPtr getAccessKeySecret() const { return copy(_accessKeySecret); }
  StrPtr getAccessToken() const { return copy(_accessToken); }
  StrPtr getTokenProviderEndpoint() const { return copy(_providerEndpoint); }
  StrPtr getTokenProviderFormat() const { return copy(_providerFormat); }

  // ---- process-wide client services
  int32_t getBthreadConcurrency() const { return _rpcThreads; }
  int32_t getUploadThreads() const { return _uploadThreads; }
  int32_t getUploadQueueSize() const { return _uploadQueueSize; }
  int32_t getDownloadThreads() const { return _downloadThreads; }
  int32_t getDownloadQueueSize() const { return _downloadQueueSize; }
  int32_t getAsyncExecutorNumber() const { return _asyncExecutors; }
  bool isUploadAsyncEnable() const { return _uploadAsync; }
  bool isDownloadAsyncEnable() const { return _downloadAsync; }
  bool isUploadSendFileEnable() const { return _uploadSendFile; }
  int32_t getUploadAsyncConcurrency() const { return _uploadAsyncConcurrency; }
  int32_t getDownloadAsyncConcurrency() const { return _downloadAsyncConcurrency; }
  // Memory pool size in bytes (the setting is in MiB); memory.pool.size.max.mb, else the older
  // memory.buffer.size.max.mb.
  int64_t getMemoryPoolSize() const { return _memoryPoolSizeMb * 1048576; }
  double getBufferSizeMaxRatio() const { return _ioBufferMaxRatio; }
  double getBufferSizeMinRatio() const { return _ioBufferMinRatio; }
  bool getBufferBackgroundEnable() const { return _ioBufferBackground; }
  int32_t getBufferBackgroundInterval() const { return _ioBufferBackgroundInterval; }
  int32_t getBufferShrinkInterval() const { return _ioBufferShrinkInterval; }
  int32_t getBufferAcquireWaitInterval() const { return _ioBufferAcquireWaitInterval; }
  int32_t getBufferAcquireWaitTotalTime() const { return _ioBufferAcquireWaitTotal; }
  bool enableTmpfileCleaner() const { return _tmpCleanerEnable; }
  int64_t getMinTmpfileHoursDiff() const { return _tmpCleanerMinHour; }
  // tmp.data.dirs split at ",", pieces trimmed, empty pieces dropped.
  std::shared_ptr<std::vector<StrPtr>> getTmpDataDirs() const;
  // The larger of 16 and the usable CPUs: default of the thread and concurrency settings.
  static int32_t getDefaultConcurrency();
  // The same for `cpus` usable CPUs.
  static int32_t concurrencyOf(int64_t cpus);

  // ---- file-system behaviour
  bool getFlushEnable() const { return _fuseFlushEnable; }
  bool getAppendEnable() const { return _appendEnable; }
  bool getSetfaclEnable() const { return _setfaclEnable; }
  bool asyncEnable() const { return _asyncEnable; }
  int32_t getListType() const { return _listType; }
  StrPtr getAtomicRenameType() const { return copy(_atomicRenameType); }
  int64_t getAtomicRenameTimeout() const { return _atomicRenameTimeout; }
  StrPtr getKytEndpoint() const { return copy(_kytEndpoint); }
  StrPtr getKytTableName() const { return copy(_kytTableName); }

  // ---- writers and readers
  bool getEnableMagicCommit() const { return _magicCommit; }
  bool getEnableInMemMagicTracker() const { return _inMemMagicTracker; }
  bool getEnableArrayBlock() const { return _arrayBlock; }
  int32_t getWriteBufferSize() const { return _writeBufferSize; }
  int32_t getFlushInterval() const { return _flushInterval; }
  int32_t getMaxPendingUploadCount() const { return _maxPendingUploads; }
  int64_t getBlockletSize() const { return _blockletSizeMb * 1048576; }
  int32_t getMinSeekForVectoredReads() const { return _vectoredMinSeek; }
  int32_t getMaxReadSizeForVectoredReads() const { return _vectoredMaxMerged; }
  bool getReadProfileEnable() const { return _readProfileEnable; }

  // ---- read-ahead profiles: the default one, or the "columnar" one
  const PrefetcherOptions& getPrefetcherOptions(bool columnar) const { return columnar ? _columnar : _prefetcher; }
  bool getEnablePrefetchForPread(bool columnar) const { return getPrefetcherOptions(columnar).enablePrefetchForPread; }
  std::shared_ptr<std::map<std::string, std::string>> getPrereadControllerOptions(const std::string& fileName,
                                                                                  bool columnar) const {
    return getPrefetcherOptions(columnar).toControllerOptions(fileName);
  }

  // ---- metrics service
  int32_t getMetricsLevel() const { return _metricsLevel; }
  bool getMetricsFile() const { return _metricsFile; }
  int32_t getMetricsFileInterval() const { return _metricsFileInterval; }
  StrPtr getMetricsFileDir() const { return copy(_metricsFileDir); }
  StrPtr getMetricsFileConf() const { return copy(_metricsFileConfDir); }
  int64_t getMetricsMaxJsonSize() const { return _metricsJsonSize; }
  int64_t getMetricsMaxLabelSize() const { return _metricsLabelSize; }
  bool getMetricsCleanFiles() const { return _metricsClean; }
  int32_t getMetricsFileNumber() const { return _metricsFileNumber; }
  bool getMetricsPidUsed() const { return _metricsPid; }
  bool getMetricsPidAppendUsed() const { return _metricsPidAppend; }
  bool getMetricsLogEnable() const { return _metricsLog; }
  int64_t getMetricsWindowSize() const { return _metricsWindow; }
  bool getMetricsSummaryEnable() const { return _metricsSummary; }

 private:
  static StrPtr copy(const std::string& value) { return std::make_shared<std::string>(value); }
  void loadKeys(const std::shared_ptr<QvoHandleCtx>& ctx);
  void resolveAliases();

  std::string _scheme;
  std::string _bucket;
  std::array<std::string, 3> _prefixes;  // lookupPrefixesOf the scheme and bucket

  // Booleans.
  bool _enableHttps = false;
  bool _useSld = false;
  bool _flushEnable = false;
  bool _fuseFlushEnable = false;
  bool _setfaclEnable = false;
  bool _appendEnable = false;
  bool _asyncEnable = false;
  bool _tmpCleanerEnable = false;
  bool _enableCrc64 = false;
  bool _enableMd5 = false;
  bool _magicCommit = true;
  bool _inMemMagicTracker = false;
  bool _arrayBlock = false;
  bool _downloadAsync = false;
  bool _uploadAsync = false;
  bool _uploadSendFile = false;
  bool _metricsFile = false;
  bool _metricsClean = false;
  bool _metricsPid = false;
  bool _metricsPidAppend = false;
  bool _metricsLog = false;
  bool _metricsSummary = false;
  bool _ioBufferBackground = false;
  bool _readProfileEnable = false;

  // 32-bit integers (the connection settings live in the base).
  int32_t _readaheadBufferCount = 0;
  int32_t _readaheadBufferSize = 0;
  int32_t _asyncExecutors = 0;
  int32_t _downloadAsyncConcurrency = 0;
  int32_t _uploadAsyncConcurrency = 0;
  int32_t _downloadThreads = 0;
  int32_t _downloadQueueSize = 0;
  int32_t _maxPendingUploads = 0;
  int32_t _uploadThreads = 0;
  int32_t _uploadQueueSize = 0;
  int32_t _vectoredMinSeek = 0;
  int32_t _vectoredMaxMerged = 0;
  int32_t _writeBufferSize = 0;
  int32_t _flushInterval = 0;
  int32_t _rpcThreads = 0;
  int32_t _listType = 1;
  int32_t _signerVersion = 0;
  int32_t _metricsLevel = 0;
  int32_t _metricsFileInterval = 0;
  int32_t _metricsFileNumber = 0;
  int32_t _ioBufferBackgroundInterval = 0;
  int32_t _ioBufferShrinkInterval = 0;
  int32_t _ioBufferAcquireWaitInterval = 0;
  int32_t _ioBufferAcquireWaitTotal = 0;

  // 64-bit integers and doubles.
  int64_t _memoryBufferSizeMb = 0;  // older key of the pool size
  int64_t _memoryPoolSizeMb = 0;
  int64_t _tmpCleanerMinHour = 0;
  int64_t _blockletSizeMb = 0;
  int64_t _atomicRenameTimeout = 0;
  int64_t _metricsJsonSize = 0;
  int64_t _metricsLabelSize = 0;
  int64_t _metricsWindow = 0;
  double _memoryBufferWatermark = 0;
  double _ioBufferMaxRatio = 0;
  double _ioBufferMinRatio = 0;

  // Strings.
  std::string _ioBufferEvictPolicy;
  std::string _tmpDataDirs;
  std::string _endpoint;
  std::string _sldSignedEndpoint;
  std::string _region;
  std::string _accessKeyOld[2];  // userinfo.secretId, access.key
  std::string _accessKey;
  std::string _secretOld[2];     // userinfo.secretKey, secret.key
  std::string _accessKeySecret;
  std::string _tokenOld;         // session.token
  std::string _accessToken;
  std::string _userAgentModule;
  std::string _userAgentFeatures;
  std::string _userAgentExtended;
  std::string _providerEndpoint;
  std::string _providerFormat;
  std::string _flushStagingPath;
  std::string _httpImpl;
  std::string _atomicRenameType;
  std::string _kytEndpoint;
  std::string _kytTableName;
  std::string _proxySource;
  std::string _proxyServices;
  std::string _metricsFileDir;
  std::string _metricsFileConfDir;
  std::string _metricsProcessName;

  PrefetcherOptions _prefetcher;
  PrefetcherOptions _columnar = PrefetcherOptions::columnarProfile();
};
