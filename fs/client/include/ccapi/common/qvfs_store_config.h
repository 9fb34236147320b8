// Configuration of one file-system store: a typed view over the store's option map.
//
// Every setting K is looked up, in this order, under the name prefix
// ("fs.wyke.namespace.<ns>." or "fs.vos.bucket.<bucket>."), the scheme prefix ("fs.wyke." or
// "fs.vos."), the scheme name and a dot ("wyke." or "vos."), "fs.qvo." and bare. loadFrom copies
// the options, registers every setting with its type, default and check, and loads them in
// registration order: a malformed value leaves 1008 and loading goes on until the next checked
// setting, where it stops.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/storage/qvfs_block_types.h"
#include "core/qvdc_prefetcher_options.h"
#include "core/qvo_store_config.h"

// Holds the settings of one store as plain typed fields and hands them out through const getters.
// loadFrom has to run first: it sets the store's name and the lookup prefixes and fills the fields
// from the options, after which the simple getters read a field and search no option map.
// Questions that depend on an argument, such as the timeout of a named operation, go back to the
// option names and their prefixes instead. The fields carry no lock here, so loading must be
// finished before other threads start to read.
class QvoHandleCtx;

// Folds option entries into one number (key, then value, per entry, in key order). Values of
// keys that name a secret (ending in "accessKeySecret" or "securityToken") enter only as their
// SHA-256, so equal secrets still fold equally and no secret can be read back from a key.
uint64_t qvfsFoldOptions(const std::map<std::string, std::string>& entries);
// The decision goes by the end of the key, so a prefix does not matter:
// "fs.vos.bucket.b1.accessKeySecret" counts as secret just as the bare "accessKeySecret" does. A
// new secret setting whose key ends differently would enter the fold as it stands.
bool qvfsIsSecretOptionKey(const std::string& key);

// Check the handle context after loadFrom before using the getters. When loading stops early, the
// settings registered after the stopping point have not been loaded, and on a first load their
// fields still hold the initial values below, which for the numbers is 0. The getters themselves
// report no error and cannot tell a loaded 0 from one that was never set.
class QvfsStoreConfig : public QvoStoreConfig {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using PrefetcherOptions = QvdcPrefetcherOptions;

  static constexpr const char* kType = "QvfsStore";
  // The widest of the prefixes: a value under it applies whatever the scheme or name, and gives
  // way to the same setting under a scheme or name prefix.
  static constexpr const char* kGlobalPrefix = "fs.qvo.";

  // Runs only the field initialisers: switches get the values written beside them, numbers are 0,
  // texts are empty, and the columnar profile already differs in origin from the general one.
  QvfsStoreConfig() = default;
  ~QvfsStoreConfig() override = default;

  // 4120 "namespace or bucket is empty" for a null or empty name (nothing else is set).
  void loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoStoreConfig>& sourceConfig,
                const StrPtr& scheme, const StrPtr& name);

  // Overrides the base lookup, so a caller passes the short key and still gets the most specific
  // entry. For namespace "ns1" of scheme wyke, "tmp.data.dirs" is tried as
  // "fs.wyke.namespace.ns1.tmp.data.dirs", "fs.wyke.tmp.data.dirs", "wyke.tmp.data.dirs",
  // "fs.qvo.tmp.data.dirs" and last "tmp.data.dirs". The result is an iterator into the entries,
  // so it must not be kept after its entry is erased.
  Entries::const_iterator find(const std::string& key) const override { return findFirstOf(key); }
  // The namespace's key, the scheme's, "<scheme name>.<key>", the global one, the key itself.
  std::vector<std::string> keysFor(const std::string& key) const override;
  void configure() override;
  // The pointer refers to a constant with static lifetime; the caller must not free it.
  const char* type() const override { return kType; }
  // "URI:<uri>[;USER:<login user>];HASH:<fold of every option>".
  StrPtr getCacheKey() const override;

  // Static, so it can be asked before a configuration is loaded and cannot take a store's own
  // settings into account.
  static int32_t getDefaultConcurrency();
  // "tmp.data.dirs" split at ",", pieces trimmed, empty pieces dropped.
  std::shared_ptr<std::vector<StrPtr>> getTmpDataDirs() const;
  // CLOUD only for exactly "CLOUD".
  QvfsBackendType getDefaultFileBackendType() const;
  // Returns a reference to a member, not a copy: it is valid only as long as this object lives,
  // and a later load shows through it.
  const PrefetcherOptions& getPrefetcherOptions(bool columnar) const { return columnar ? _columnar : _prefetcher; }
  // Goes through getPrefetcherOptions, so the answer may differ between the two profiles of the
  // same store.
  bool getEnablePrefetchForPread(bool columnar) const { return getPrefetcherOptions(columnar).enablePrefetchForPread; }
  // The map is returned by value; the caller may change it without touching the store's settings.
  std::unordered_map<std::string, std::string> getPrereadControllerOptions(const std::string& fileName,
                                                                           bool columnar) const;
  // "<operation>.timeout" under every prefix (-1, absent or malformed: not set), else 180000 for
  // "getContentSummary", else "timeout.millisecond".
  int32_t getOperationTimeout(const std::string& operationName) const;
  // Passes its arguments straight on and uses no field of this class, so the caller chooses both
  // the profile to set up and the defaults it starts from. That is what lets the columnar profile
  // have defaults of its own.
  static void setupPrefetcherOptions(QvoOptions& options, PrefetcherOptions* profile, const std::string& profileName,
                                     const PrefetcherOptions& defaults) {
    PrefetcherOptions::setup(options, profile, profileName, defaults);
  }

  StrPtr getNamespaceName() const { return copy(_name); }
  // This getter and the next two return references, unlike the text getters that copy: a caller
  // that outlives the configuration must take its own copy.
  const std::string& getSchemeName() const { return _schemeName; }
  // Ends in a dot ("fs.wyke."), so a key can be appended directly; the scheme name above has none.
  const std::string& getSchemePrefix() const { return _schemePrefix; }
  // Contains the store's name, for example "fs.vos.bucket.b1.", so an option under it affects that
  // one bucket or namespace.
  const std::string& getNamePrefix() const { return _namePrefix; }
  // A constant: no option changes it.
  int32_t getDefaultReplica() const { return 1; }

  // ---- switches
  bool isWykeUseSecondLevelDomain() const { return _secondLevelDomain; }
  bool isWykeEnableHttps() const { return _enableHttps; }
  // The secondary endpoint has switches of its own; neither this one nor the next falls back to
  // the main endpoint's value.
  bool isSecondaryUseSecondLevelDomain() const { return _secondarySecondLevelDomain; }
  bool isSecondaryEnableHttps() const { return _secondaryEnableHttps; }
  bool enableTmpFileCleaner() const { return _tmpCleanerEnable; }
  bool isReadOnly() const { return _readOnly; }
  bool isWykeEnableCrc64() const { return _crc64; }
  bool isWykeEnableMd5() const { return _md5; }
  bool isWykeEnableDelta() const { return _delta; }
  bool isVerifyChecksum() const { return _verifyChecksum; }
  // Independent of the download and upload switches further down, which have their own fields:
  // this one starts as false while those start as true.
  bool isAsyncEnable() const { return _asyncEnable; }
  bool getEnableArrayBlock() const { return _arrayBlock; }
  bool isUseNewClientVersion() const { return _newClientVersion; }
  bool isContentSummaryServerMode() const { return _summaryServerMode; }
  bool isDownloadAsyncEnable() const { return _downloadAsync; }
  bool isUploadAsyncEnable() const { return _uploadAsync; }
  bool isUploadSendFileEnable() const { return _uploadSendFile; }
  bool isMetricsFileEnable() const { return _metricsFile; }
  bool getCleanFiles() const { return _metricsClean; }
  bool getMetricsPidUsed() const { return _metricsPid; }
  bool getMetricsPidAppendUsed() const { return _metricsPidAppend; }
  bool getMetricsVlogEnable() const { return _metricsVlog; }
  bool getMetricsSummaryEnable() const { return _metricsSummary; }
  bool getBufferBackgroundEnable() const { return _bufferBackground; }
  bool isTestNNBenchEnable() const { return _nnbench; }
  bool isTestNNBenchReadAfterOpen() const { return _nnbenchReadAfterOpen; }
  bool isReadInitGetCrcFileStatus() const { return _readInitCrcStatus; }
  bool getReadProfileEnable() const { return _readProfile; }

  // ---- numbers
  int32_t getPrefetchSize() const { return _prefetchSize; }
  int32_t getMaxGetBlockInfoRetry() const { return _getBlockInfoRetry; }
  int32_t getMaxReadBlockRetry() const { return _readMaxRetry; }
  int32_t getCloseFileTimeout() const { return _closeTimeout; }
  int32_t getHeartBeatInterval() const { return _heartbeatInterval; }
  int32_t getMetricsLevel() const { return _metricsLevel; }
  int32_t getMetricsFileInterval() const { return _metricsInterval; }
  int32_t getMetricsFileNumber() const { return _metricsFileNumber; }
  int32_t getAsyncExecutorNumber() const { return _asyncExecutors; }
  int32_t getDownloadAsyncConcurrency() const { return _downloadAsyncConcurrency; }
  int32_t getUploadAsyncConcurrency() const { return _uploadAsyncConcurrency; }
  int32_t getMaxPendingUploadCount() const { return _maxPendingUploads; }
  int32_t getUploadThreads() const { return _uploadThreads; }
  int32_t getUploadQueueSize() const { return _uploadQueueSize; }
  int32_t getDownloadThreads() const { return _downloadThreads; }
  int32_t getDownloadQueueSize() const { return _downloadQueueSize; }
  int32_t getMinSeekForVectoredReads() const { return _vectoredMinSeek; }
  int32_t getMaxReadSizeForVectoredReads() const { return _vectoredMaxMerged; }
  int32_t getMinTmpFileCleanerHours() const { return _tmpCleanerMinHour; }
  int32_t getWykeFlushInterval() const { return _flushInterval; }
  // Returns the RPC thread count; this class has no separate bthread setting.
  int32_t getBthreadConcurrency() const { return _rpcThreads; }
  int32_t getWykeSignerVersion() const { return _signerVersion; }
  int32_t getBufferBackgroundInterval() const { return _bufferBackgroundInterval; }
  int32_t getBufferShrinkInterval() const { return _bufferShrinkInterval; }
  int32_t getBufferAcquireWaitInterval() const { return _bufferAcquireWaitInterval; }
  int32_t getBufferAcquireWaitTotalTime() const { return _bufferAcquireWaitTotal; }
  int32_t getSecondaryMaxConnsPerHost() const { return _secondaryMaxConns; }
  int32_t getSecondaryRetryCount() const { return _secondaryRetryCount; }
  int32_t getSecondaryRetryInterval() const { return _secondaryRetryInterval; }
  int32_t getSecondaryTimeout() const { return _secondaryTimeout; }
  int32_t getSecondaryConnectionTimeout() const { return _secondaryConnectionTimeout; }
  int32_t getSecondaryIdleConnectionTimeout() const { return _secondaryIdleTimeout; }
  int32_t getOutputChunkSize() const { return _chunkSize; }
  int32_t getFailoverMaxAttempts() const { return _failoverMaxAttempts; }
  int64_t getDefaultBlockSize() const { return _defaultBlockSize; }
  // Returns the random-write sync interval under another name, so changing that setting changes
  // this result too.
  int64_t getWykeBlocksUpdateInterval() const { return _randomWriteSyncInterval; }
  // Megabytes of "memory.pool.size.max.mb" (the later of the two descriptors on one field) in bytes.
  int64_t getMemoryPoolSize() const { return _memoryPoolSizeMb * 1048576; }
  // Hands the field out without converting it, so the loaded value has to be in milliseconds
  // already.
  int64_t getWykeServerDefaultValidPeriodMs() const { return _serverDefaultsValidity; }
  int64_t getMetricsMaxJsonSize() const { return _metricsJsonSize; }
  int64_t getMaxLabelSize() const { return _metricsLabelSize; }
  // This is the window of the metrics, not one for reading or writing data.
  int64_t getWindowSize() const { return _metricsWindow; }
  int64_t getAppendThresholdSize() const { return _appendThreshold; }
  int64_t getFlushMergeThresholdSize() const { return _flushMergeThreshold; }
  double getBufferSizeMaxRatio() const { return _ioBufferMaxRatio; }
  double getBufferSizeMinRatio() const { return _ioBufferMinRatio; }

  // ---- texts
  StrPtr getEndpoint() const { return copy(_endpoint); }
  StrPtr getHttpAddress() const { return copy(_httpAddress); }
  StrPtr getDataEndpoint() const { return copy(_dataEndpoint); }
  StrPtr getAccessKey() const { return copy(_accessKey); }
  // Returns the secret in clear, whereas the option fold takes it in only as a SHA-256; callers
  // should keep the result out of logs and messages.
  StrPtr getAccessKeySecret() const { return copy(_accessKeySecret); }
  StrPtr getAccessToken() const { return copy(_accessToken); }
  StrPtr getTokenProviderEndpoint() const { return copy(_providerEndpoint); }
  StrPtr getTokenProviderFormat() const { return copy(_providerFormat); }
  // Reads only the data-side field. When that is empty the result is an empty string, not the main
  // access key; a caller that wants a fallback has to make it.
  StrPtr getDataAccessKey() const { return copy(_dataAccessKey); }
  StrPtr getDataAccessKeySecret() const { return copy(_dataAccessKeySecret); }
  StrPtr getDataAccessToken() const { return copy(_dataAccessToken); }
  StrPtr getDataTokenProviderEndpoint() const { return copy(_dataProviderEndpoint); }
  StrPtr getDataTokenProviderFormat() const { return copy(_dataProviderFormat); }
  StrPtr getUserAgentModule() const { return copy(_userAgentModule); }
  StrPtr getUserAgentFeatures() const { return copy(_userAgentFeatures); }
  StrPtr getUserAgentExtended() const { return copy(_userAgentExtended); }
  StrPtr getHttpImpl() const { return copy(_httpImpl); }
  StrPtr getServiceCode() const { return copy(_serviceCode); }
  StrPtr getRegion() const { return copy(_region); }
  StrPtr getSecondaryWykeEndpoint() const { return copy(_secondaryEndpoint); }
  // The secondary credentials also stand apart from the main ones, with no fallback in these
  // getters.
  StrPtr getSecondaryWykeAccessKey() const { return copy(_secondaryAccessKey); }
  StrPtr getSecondaryWykeAccessKeySecret() const { return copy(_secondaryAccessKeySecret); }
  StrPtr getSecondaryWykeAccessToken() const { return copy(_secondaryAccessToken); }
  StrPtr getSecondaryWykeTokenProviderEndpoint() const { return copy(_secondaryProviderEndpoint); }
  StrPtr getSecondaryWykeTokenProviderFormat() const { return copy(_secondaryProviderFormat); }
  StrPtr getSecondaryHttpImpl() const { return copy(_secondaryHttpImpl); }
  StrPtr getWykeUser() const { return copy(_user); }
  StrPtr getClientAddress() const { return copy(_clientAddress); }
  StrPtr getChecksumMode() const { return copy(_checksumMode); }
  StrPtr getMetricsFileDir() const { return copy(_metricsFileDir); }
  StrPtr getMetricsFileConf() const { return copy(_metricsFileConf); }
  // The label comes from the metrics process name field; there is no second field for it.
  StrPtr getMetricsCustomLabel() const { return copy(_metricsProcessName); }
  StrPtr getTestNNBenchOperation() const { return copy(_nnbenchOperation); }
  StrPtr getAuthentication() const { return copy(_authentication); }
  StrPtr getKerberosTicketCachePath() const { return copy(_ticketCachePath); }
  StrPtr getClientLogSeverity() const { return copy(_logSeverity); }
  StrPtr getIoBufferEvictPolicy() const { return copy(_evictPolicy); }

 private:
  // Allocates a new string on each call, so the caller can change or keep the result without
  // affecting the configuration. The pointer is never null: an unset text comes back as an empty
  // string, so test empty() and not the pointer. In a hot path, keep the result instead of asking
  // again.
  static StrPtr copy(const std::string& s) { return std::make_shared<std::string>(s); }

  // The name and the prefixes below decide which option names are searched, so they have to be in
  // place before any setting is looked up.
  std::string _name;
  std::string _schemeName;
  std::string _schemePrefix;
  std::string _namePrefix;
  std::string _globalPrefix;

  // bool
  bool _tcpNoDelay = true;
  bool _replaceDatanodeOnFailure = true;
  bool _secondLevelDomain = false;
  bool _enableHttps = true;
  bool _secondarySecondLevelDomain = false;
  bool _secondaryEnableHttps = true;
  bool _tmpCleanerEnable = true;
  bool _readOnly = false;
  bool _crc64 = true;
  bool _md5 = false;
  bool _delta = false;
  bool _verifyChecksum = false;
  bool _asyncEnable = false;
  bool _arrayBlock = false;
  bool _newClientVersion = true;
  bool _summaryServerMode = true;
  bool _downloadAsync = true;
  bool _uploadAsync = true;
  bool _uploadSendFile = true;
  bool _metricsFile = false;
  bool _metricsClean = false;
  bool _metricsPid = false;
  bool _metricsPidAppend = false;
  bool _metricsVlog = false;
  bool _metricsSummary = true;
  bool _bufferBackground = false;
  bool _nnbench = true;
  bool _nnbenchReadAfterOpen = true;
  bool _readInitCrcStatus = false;
  bool _readProfile = true;
  // int32
  int32_t _rpcMaxIdle = 0;
  // The zeros in the number fields only stand for "not loaded yet". The real defaults are given
  // where the settings are registered, so changing an initialiser here does not change a default.
  int32_t _rpcPingInterval = 0;
  int32_t _rpcConnectTimeout = 0;
  int32_t _rpcReadTimeout = 0;
  int32_t _rpcWriteTimeout = 0;
  int32_t _rpcLingerTimeout = 0;
  int32_t _rpcConnectRetry = 0;
  int32_t _rpcTimeout = 0;
  int32_t _inputConnectTimeout = 0;
  int32_t _inputReadTimeout = 0;
  int32_t _inputWriteTimeout = 0;
  int32_t _prefetchSize = 0;
  int32_t _getBlockInfoRetry = 0;
  int32_t _readMaxRetry = 0;
  int32_t _chunkSize = 0;
  int32_t _packetSize = 0;
  int32_t _writeRetry = 0;
  int32_t _outputConnectTimeout = 0;
  int32_t _outputReadTimeout = 0;
  int32_t _outputWriteTimeout = 0;
  int32_t _closeTimeout = 0;
  int32_t _packetPoolSize = 0;
  int32_t _heartbeatInterval = 0;
  int32_t _failoverMaxAttempts = 0;
  int32_t _readaheadBufferSize = 0;
  int32_t _readaheadBufferCount = 0;
  int32_t _metricsLevel = 0;
  int32_t _metricsInterval = 0;
  int32_t _metricsFileNumber = 0;
  int32_t _asyncExecutors = 0;
  int32_t _downloadAsyncConcurrency = 0;
  int32_t _uploadAsyncConcurrency = 0;
  int32_t _maxPendingUploads = 0;
  int32_t _uploadThreads = 0;
  int32_t _uploadQueueSize = 0;
  int32_t _downloadThreads = 0;
  int32_t _downloadQueueSize = 0;
  int32_t _vectoredMinSeek = 0;
  int32_t _vectoredMaxMerged = 0;
  int32_t _tmpCleanerMinHour = 0;
  int32_t _secondaryMaxConns = 0;
  int32_t _secondaryRetryCount = 0;
  int32_t _secondaryRetryInterval = 0;
  int32_t _secondaryTimeout = 0;
  int32_t _secondaryConnectionTimeout = 0;
  int32_t _secondaryIdleTimeout = 0;
  int32_t _flushInterval = 0;
  int32_t _rpcThreads = 0;
  int32_t _signerVersion = 0;
  int32_t _bufferBackgroundInterval = 0;
  int32_t _bufferShrinkInterval = 0;
  int32_t _bufferAcquireWaitInterval = 0;
  int32_t _bufferAcquireWaitTotal = 0;
  // int64
  int64_t _defaultBlockSize = 0;
  int64_t _randomWriteSyncInterval = 0;
  // Kept in megabytes and converted in the getter. The 64-bit type matters there: 4096 MB times
  // 1048576 is 4294967296, which a 32-bit product could not hold.
  int64_t _memoryPoolSizeMb = 0;
  int64_t _serverDefaultsValidity = 0;
  int64_t _metricsJsonSize = 0;
  int64_t _metricsLabelSize = 0;
  int64_t _metricsWindow = 0;
  int64_t _appendThreshold = 0;
  int64_t _flushMergeThreshold = 0;
  // double
  double _bufferWatermark = 0;
  double _ioBufferMaxRatio = 0;
  double _ioBufferMinRatio = 0;
  // string
  std::string _authentication;
  std::string _ticketCachePath;
  std::string _logSeverity;
  // Stays as text; getDefaultFileBackendType makes the exact, case-sensitive comparison, so
  // "cloud" does not select CLOUD.
  std::string _backendTypeDefault;
  // The unsplit list: "/a, /b,," yields the two directories "/a" and "/b", as the blank is trimmed
  // and the empty pieces are dropped.
  std::string _tmpDataDirs;
  std::string _evictPolicy;
  std::string _endpoint;
  std::string _httpAddress;
  std::string _dataEndpoint;
  std::string _accessKey;
  std::string _accessKeySecret;
  std::string _accessToken;
  std::string _providerEndpoint;
  std::string _providerFormat;
  std::string _dataAccessKey;
  std::string _dataAccessKeySecret;
  std::string _dataAccessToken;
  std::string _dataProviderEndpoint;
  std::string _dataProviderFormat;
  std::string _userAgentModule;
  std::string _userAgentFeatures;
  std::string _userAgentExtended;
  std::string _httpImpl;
  std::string _serviceCode;
  std::string _region;
  std::string _secondaryEndpoint;
  std::string _secondaryAccessKey;
  std::string _secondaryAccessKeySecret;
  std::string _secondaryAccessToken;
  std::string _secondaryProviderEndpoint;
  std::string _secondaryProviderFormat;
  std::string _secondaryHttpImpl;
  std::string _user;
  std::string _clientAddress;
  std::string _checksumMode;
  std::string _metricsFileDir;
  std::string _metricsFileConf;
  std::string _metricsProcessName;
  std::string _nnbenchOperation;

  // Used when the caller asks with columnar false.
  PrefetcherOptions _prefetcher;
  // Used when the caller asks with columnar true. It starts from the columnar profile, so the two
  // sets can differ even before any option is loaded.
  PrefetcherOptions _columnar = PrefetcherOptions::columnarProfile();
};
