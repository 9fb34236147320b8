#include "ccapi/common/qvfs_store_config.h"

#include <algorithm>
#include <climits>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_identity.h"
#include "core/http/qvo_http_client_options.h"
#include "core/object/qvdc_object_utils.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Signer versions a request can be signed with: 0 (the default, version 4), 1 and 4.
void checkSignerVersion(const QvoHandleCtxPtr& ctx, const std::string& key, const int32_t& value) {
  if (value == 0 || value == 1 || value == 4) return;
  ctx->setError(QvoStatusCode::INVALID_OPTION, "Invalid configure item: \"" + key + "\", value: " +
                                                   std::to_string(value) + ", expected value should be 0, 1 or 4.");
}

}  // namespace

bool qvfsIsSecretOptionKey(const std::string& key) {
  return endsWith(key, "accessKeySecret") || endsWith(key, "securityToken");
}

uint64_t qvfsFoldOptions(const std::map<std::string, std::string>& entries) {
  uint64_t h = 0;
  for (const auto& [key, value] : entries) {
    h = QvcomUtil::combineHash(h, key);
    h = QvcomUtil::combineHash(h, qvfsIsSecretOptionKey(key) ? *QvdcObjectUtils::SHA256_HEX(value, false) : value);
  }
  return h;
}

int32_t QvfsStoreConfig::getDefaultConcurrency() { return QvdcStoreConfig::getDefaultConcurrency(); }

void QvfsStoreConfig::loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx,
                               const std::shared_ptr<QvoStoreConfig>& sourceConfig, const StrPtr& scheme,
                               const StrPtr& name) {
  if (QvoStrUtil::isEmpty(name)) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "namespace or bucket is empty");
    return;
  }
  _name = *name;
  if (scheme && scheme->rfind("wyke", 0) == 0) {
    _schemeName = "wyke";
    _schemePrefix = "fs.wyke.";
    _namePrefix = "fs.wyke.namespace." + _name + ".";
  } else {
    _schemeName = "vos";
    _schemePrefix = "fs.vos.";
    _namePrefix = "fs.vos.bucket." + _name + ".";
  }
  _globalPrefix = kGlobalPrefix;
  _entries.clear();
  if (sourceConfig) _entries = sourceConfig->getAll();
  _descriptors.clear();
  configure();
  load(ctx ? ctx : std::make_shared<QvoHandleCtx>());
  QvoHttpClientOptions::warnUnknownHttpImpl(*this, "http.impl");
}

std::vector<std::string> QvfsStoreConfig::keysFor(const std::string& key) const {
  std::vector<std::string> keys;
  for (const std::string* prefix : {&_namePrefix, &_schemePrefix}) {
    if (!prefix->empty()) keys.push_back(*prefix + key);
  }
  if (!_schemeName.empty()) keys.push_back(_schemeName + "." + key);
  keys.push_back(kGlobalPrefix + key);
  keys.push_back(key);
  return keys;
}

void QvfsStoreConfig::configure() {
  using C = QvoOptionCheckers;
  const int64_t available = QvcomUtil::getAvailableCpus();  // read once: it walks the control-group files
  const int32_t cpus = static_cast<int32_t>(std::min<int64_t>(available, INT32_MAX));
  const int32_t concurrency = QvdcStoreConfig::concurrencyOf(available);
  const auto atLeast1 = &C::checkRangeGE<int32_t, 1>;
  const auto atLeast0 = &C::checkRangeGE<int32_t, 0>;

  setupBoolOption(&_tcpNoDelay, "rpc.client.connect.tcpnodelay", true);                          // 1
  setupBoolOption(&_replaceDatanodeOnFailure, "output.replace-datanode-on-failure", true);       // 2
  setupBoolOption(&_secondLevelDomain, "second.level.domain.enable", false);                     // 3
  // Plain HTTP would carry the security token and signed requests in clear text.
  setupBoolOption(&_enableHttps, "https.enable", true);                                          // 4
  setupBoolOption(&_secondarySecondLevelDomain, "secondary.second.level.domain.enable", false);  // 5
  setupBoolOption(&_secondaryEnableHttps, "secondary.https.enable", true);                       // 6
  setupBoolOption(&_tmpCleanerEnable, "tmp.data.cleaner.enable", true);                          // 7
  setupBoolOption(&_readOnly, "read.only.enable", false);                                        // 8
  setupBoolOption(&_crc64, "checksum.crc64.enable", true);                                       // 9
  setupBoolOption(&_md5, "checksum.md5.enable", false);                                          // 10
  setupBoolOption(&_delta, "delta.enable", false);                                               // 11
  setupBoolOption(&_verifyChecksum, "read.verify.checksum.enable", false);                       // 12
  setupBoolOption(&_asyncEnable, "async.enable", false);                                         // 13
  setupBoolOption(&_arrayBlock, "array.block.enable", false);                                    // 14
  setupBoolOption(&_newClientVersion, "client.mode.enabled", true);                              // 15
  setupBoolOption(&_summaryServerMode, "content.summary.servermode.enable", true);               // 16
  setupBoolOption(&_downloadAsync, "download.async.enable", true);                               // 17
  setupBoolOption(&_uploadAsync, "upload.async.enable", true);                                   // 18
  setupBoolOption(&_uploadSendFile, "upload.sendfile.enable", true);                             // 19
  setupBoolOption(&_metricsFile, "metrics.file.enable", false);                                  // 20
  setupBoolOption(&_metricsClean, "metrics.file.clean.enable", false);                           // 21
  setupBoolOption(&_metricsPid, "metrics.file.pid.enable", false);                               // 22
  setupBoolOption(&_metricsPidAppend, "metrics.file.pid.append.enable", false);                  // 23
  setupBoolOption(&_metricsVlog, "metrics.vlog.enable", false);                                  // 24
  setupBoolOption(&_metricsSummary, "metrics.summary.enable", true);                             // 25
  setupBoolOption(&_bufferBackground, "io.buffer.background.thread.enable", false);              // 26
  setupBoolOption(&_nnbench, "test.nnbench.enable", true);                                       // 27
  setupBoolOption(&_nnbenchReadAfterOpen, "test.nnbench.readFileAfterOpen", true);               // 28
  setupBoolOption(&_readInitCrcStatus, "read.init.getCrcFileStatus", false);                     // 29
  setupBoolOption(&_readProfile, "read.profile.enable", true);                                   // 30

  setupInt32Option(&_rpcMaxIdle, "rpc.client.max.idle", 10000, atLeast1);                        // 31
  setupInt32Option(&_rpcPingInterval, "rpc.client.ping.interval", 10000);                        // 32
  setupInt32Option(&_rpcConnectTimeout, "rpc.client.connect.timeout", 600000);                   // 33
  setupInt32Option(&_rpcReadTimeout, "rpc.client.read.timeout", 3600000);                        // 34
  setupInt32Option(&_rpcWriteTimeout, "rpc.client.write.timeout", 3600000);                      // 35
  setupInt32Option(&_rpcLingerTimeout, "rpc.client.socket.linger.timeout", -1);                  // 36
  setupInt32Option(&_rpcConnectRetry, "rpc.client.connect.retry", 10, atLeast1);                 // 37
  setupInt32Option(&_rpcTimeout, "rpc.client.timeout", 3600000);                                 // 38
  setupInt32Option(&_inputConnectTimeout, "input.connect.timeout", 600000);                      // 39
  setupInt32Option(&_inputReadTimeout, "input.read.timeout", 3600000);                           // 40
  setupInt32Option(&_inputWriteTimeout, "input.write.timeout", 3600000);                         // 41
  setupInt32Option(&_prefetchSize, "prefetchsize", 10, atLeast1);                                // 42
  setupInt32Option(&_getBlockInfoRetry, "input.read.getblockinfo.retry", 3, atLeast1);           // 43
  setupInt32Option(&_readMaxRetry, "input.read.max.retry", 60, atLeast1);                        // 44
  setupInt32Option(&_chunkSize, "output.default.chunksize", 512, &C::checkMultipleOf<int32_t, 512>);  // 45
  setupInt32Option(&_packetSize, "output.default.packetsize", 65536);                            // 46
  setupInt32Option(&_writeRetry, "output.default.write.retry", 5, atLeast1);                     // 47
  setupInt32Option(&_outputConnectTimeout, "output.connect.timeout", 600000);                    // 48
  setupInt32Option(&_outputReadTimeout, "output.read.timeout", 3600000);                         // 49
  setupInt32Option(&_outputWriteTimeout, "output.write.timeout", 3600000);                       // 50
  setupInt32Option(&_closeTimeout, "output.close.timeout", 3600000);                             // 51
  setupInt32Option(&_packetPoolSize, "output.packetpool.size", 64);                              // 52
  setupInt32Option(&_heartbeatInterval, "output.heartbeat.interval", 10000);                     // 53
  setupInt32Option(&_failoverMaxAttempts, "client.failover.max.attempts", 15, atLeast0);         // 54
  setupInt32Option(&_readaheadBufferSize, "read.readahead.buffer.size", 1048576);                // 55
  setupInt32Option(&_readaheadBufferCount, "read.readahead.buffer.count", 4);                    // 56
  setupInt32Option(&_metricsLevel, "metrics.level", 1);                                          // 57
  setupInt32Option(&_metricsInterval, "metrics.file.interval.sec", 15);                          // 58
  setupInt32Option(&_metricsFileNumber, "metrics.file.number", 16);                              // 59
  setupInt32Option(&_asyncExecutors, "async.executor.number", cpus);                             // 60
  setupInt32Option(&_downloadAsyncConcurrency, "download.async.concurrency", concurrency);       // 61
  setupInt32Option(&_uploadAsyncConcurrency, "upload.async.concurrency", concurrency);           // 62
  setupInt32Option(&_maxPendingUploads, "upload.max.pending.tasks.per.stream", 10);              // 63
  setupInt32Option(&_uploadThreads, "upload.thread.concurrency", concurrency);                   // 64
  setupInt32Option(&_uploadQueueSize, "upload.queue.size", concurrency);                         // 65
  setupInt32Option(&_downloadThreads, "download.thread.concurrency", concurrency);               // 66
  setupInt32Option(&_downloadQueueSize, "download.queue.size", concurrency);                     // 67
  setupInt32Option(&_vectoredMinSeek, "vectored.read.min.seek.size", 16384);                     // 68
  setupInt32Option(&_vectoredMaxMerged, "vectored.read.max.merged.size", 2097152);               // 69
  setupInt32Option(&_maxConnsPerHost, "max.connections.per.host", 100);                          // 70
  setupInt32Option(&_retryCount, "retry.count", 5);                                              // 71
  setupInt32Option(&_retryInterval, "retry.interval.millisecond", 500);                          // 72
  setupInt32Option(&_timeout, "timeout.millisecond", 31000);                                     // 73
  setupInt32Option(&_ioTimeout, "io.timeout.millisecond", 91000);                                // 74
  setupInt32Option(&_connectionTimeout, "connection.timeout.millisecond", 3100);                 // 75
  setupInt32Option(&_idleConnectionTimeout, "idle.timeout.millisecond", 31000);                  // 76
  setupInt32Option(&_tmpCleanerMinHour, "tmp.data.cleaner.min.hour", 24);                        // 77
  setupInt32Option(&_secondaryMaxConns, "secondary.max.connections.per.host", 100);              // 78
  setupInt32Option(&_secondaryRetryCount, "secondary.retry.count", 5);                           // 79
  setupInt32Option(&_secondaryRetryInterval, "secondary.retry.interval.millisecond", 500);       // 80
  setupInt32Option(&_secondaryTimeout, "secondary.timeout.millisecond", 31000);                  // 81
  setupInt32Option(&_secondaryConnectionTimeout, "secondary.connection.timeout.millisecond", 3100);  // 82
  setupInt32Option(&_secondaryIdleTimeout, "secondary.idle.timeout.millisecond", 31000);         // 83
  setupInt32Option(&_flushInterval, "flush.interval.millisecond", -1);                           // 84
  setupInt32Option(&_rpcThreads, "rpc.thread.concurrency", concurrency);                         // 85
  // A version no signer serves would send requests unsigned.
  setupInt32Option(&_signerVersion, "signer.version", 0, &checkSignerVersion);                   // 86
  setupInt32Option(&_bufferBackgroundInterval, "io.buffer.background.interval.milliseconds", 5000);      // 87
  setupInt32Option(&_bufferShrinkInterval, "io.buffer.shrink.interval.milliseconds", 10000);             // 88
  setupInt32Option(&_bufferAcquireWaitInterval, "io.buffer.acquire.wait.interval.milliseconds", 1000);   // 89
  setupInt32Option(&_bufferAcquireWaitTotal, "io.buffer.acquire.wait.total.milliseconds", 90000);        // 90

  setupInt64Option(&_defaultBlockSize, "default.blocksize", 67108864, &C::checkRangeGE<int64_t, 512>);   // 91
  setupInt64Option(&_randomWriteSyncInterval, "randomwrite.sync.interval.millisecond", 0);       // 92
  // Two descriptors on one field: the later key decides.
  setupInt64Option(&_memoryPoolSizeMb, "memory.buffer.size.max.mb", 6144);                       // 93
  setupInt64Option(&_memoryPoolSizeMb, "memory.pool.size.max.mb", 6144);                         // 94
  setupInt64Option(&_serverDefaultsValidity, "server-defaults.validity.period.ms", 3600000);     // 95
  setupInt64Option(&_metricsJsonSize, "metrics.file.json.size", 2097152);                        // 96
  setupInt64Option(&_metricsLabelSize, "metrics.dynamic.label.size", 100000);                    // 97
  setupInt64Option(&_metricsWindow, "metrics.summary.window.seconds", 60);                       // 98
  setupInt64Option(&_appendThreshold, "append.threshold.size", 0, &C::checkRangeGE<int64_t, 0>);          // 99
  setupInt64Option(&_flushMergeThreshold, "flush.merge.threshold.size", 1048576, &C::checkRangeGE<int64_t, 0>);  // 100

  setupDoubleOption(&_bufferWatermark, "memory.buffer.size.watermark", 0.3);                     // 101
  setupDoubleOption(&_ioBufferMaxRatio, "memory.io.buffer.size.max.ratio", 0.8);                 // 102
  setupDoubleOption(&_ioBufferMinRatio, "memory.io.buffer.size.min.ratio", 0.3);                 // 103

  setupStringOption(&_authentication, "hadoop.security.authentication", "simple");               // 104
  setupStringOption(&_ticketCachePath, "hadoop.security.kerberos.ticket.cache.path", "");        // 105
  setupStringOption(&_logSeverity, "client.log.severity", "INFO");                               // 106
  setupStringOption(&_backendTypeDefault, "client.file.backend.type.default", "CLOUD");          // 107
  setupStringOption(&_tmpDataDirs, "tmp.data.dirs", "/tmp/");                                    // 108
  setupStringOption(&_evictPolicy, "io.buffer.evict.policy", "default");                         // 109
  setupStringOption(&_endpoint, "endpoint", "");                                                 // 110
  setupStringOption(&_httpAddress, "http-address", "");                                          // 111
  setupStringOption(&_dataEndpoint, "data.endpoint", "");                                        // 112
  setupStringOption(&_accessKey, "accessKeyId", "");                                             // 113
  setupStringOption(&_accessKeySecret, "accessKeySecret", "");                                   // 114
  setupStringOption(&_accessToken, "securityToken", "");                                         // 115
  setupStringOption(&_providerEndpoint, "provider.endpoint", "");                                // 116
  setupStringOption(&_providerFormat, "provider.format", "JSON");                                // 117
  setupStringOption(&_dataAccessKey, "data.accessKeyId", "");                                    // 118
  setupStringOption(&_dataAccessKeySecret, "data.accessKeySecret", "");                          // 119
  setupStringOption(&_dataAccessToken, "data.securityToken", "");                                // 120
  setupStringOption(&_dataProviderEndpoint, "data.provider.endpoint", "");                       // 121
  setupStringOption(&_dataProviderFormat, "data.provider.format", "JSON");                       // 122
  setupStringOption(&_userAgentModule, "user.agent.module", "");                                 // 123
  setupStringOption(&_userAgentFeatures, "user.agent.features", "");                             // 124
  setupStringOption(&_userAgentExtended, "user.agent.extended", "");                             // 125
  setupStringOption(&_httpImpl, "http.impl", "coro");                                            // 126
  setupStringOption(&_serviceCode, "serviceCode", "");                                           // 127
  setupStringOption(&_region, "region", "");                                                     // 128
  setupStringOption(&_secondaryEndpoint, "secondary.endpoint", "");                              // 129
  setupStringOption(&_secondaryAccessKey, "secondary.accessKeyId", "");                          // 130
  setupStringOption(&_secondaryAccessKeySecret, "secondary.accessKeySecret", "");                // 131
  setupStringOption(&_secondaryAccessToken, "secondary.securityToken", "");                      // 132
  setupStringOption(&_secondaryProviderEndpoint, "secondary.provider.endpoint", "");             // 133
  setupStringOption(&_secondaryProviderFormat, "secondary.provider.format", "");                 // 134
  setupStringOption(&_secondaryHttpImpl, "secondary.http.impl", "coro");                         // 135
  setupStringOption(&_user, "user", "defaultUser");                                              // 136
  setupStringOption(&_clientAddress, "client.address", "localhost");                             // 137
  setupStringOption(&_checksumMode, "checksum.combine.mode", "COMPOSITE_CRC");                   // 138
  setupStringOption(&_metricsFileDir, "metrics.file.dir", "/tmp/metrics");                       // 139
  setupStringOption(&_metricsFileConf, "metrics.file.conf.dir", "/tmp/metrics-conf");            // 140
  setupStringOption(&_metricsProcessName, "metrics.process.name", "");                           // 141
  setupStringOption(&_nnbenchOperation, "test.nnbench.operation", "");                           // 142

  setupPrefetcherOptions(*this, &_prefetcher, "", PrefetcherOptions::defaultProfile());
  setupPrefetcherOptions(*this, &_columnar, "columnar", PrefetcherOptions::columnarProfile());
}

std::shared_ptr<std::string> QvfsStoreConfig::getCacheKey() const {
  auto key = std::make_shared<std::string>("URI:");
  if (_uri) key->append(qvdc_identity::uriOf(*_uri));
  if (_loginUser && !QvoStrUtil::isEmpty(_loginUser->getUserName())) {
    key->append(";USER:").append(*_loginUser->getUserName());
  }
  key->append(";HASH:").append(std::to_string(qvfsFoldOptions(_entries)));
  return key;
}

std::shared_ptr<std::vector<QvfsStoreConfig::StrPtr>> QvfsStoreConfig::getTmpDataDirs() const {
  auto dirs = std::make_shared<std::vector<StrPtr>>();
  if (_tmpDataDirs.empty()) return dirs;
  auto pieces = QvoStrUtil::splitString(_tmpDataDirs, ",");
  if (pieces) {
    for (const auto& piece : *pieces) {
      if (!piece) continue;
      QvoStrUtil::trim(piece);
      if (!piece->empty()) dirs->push_back(piece);
    }
  }
  return dirs;
}

QvfsBackendType QvfsStoreConfig::getDefaultFileBackendType() const {
  return _backendTypeDefault == "CLOUD" ? QvfsBackendType_CLOUD : QvfsBackendType_LOCAL;
}

std::unordered_map<std::string, std::string> QvfsStoreConfig::getPrereadControllerOptions(const std::string& fileName,
                                                                                          bool columnar) const {
  auto ordered = getPrefetcherOptions(columnar).toControllerOptions(fileName);
  return std::unordered_map<std::string, std::string>(ordered->begin(), ordered->end());
}

int32_t QvfsStoreConfig::getOperationTimeout(const std::string& operationName) const {
  const std::string key = operationName + ".timeout";
  for (const std::string& full :
       {_namePrefix + key, _schemePrefix + key, _schemeName + "." + key, std::string(kGlobalPrefix) + key, key}) {
    auto it = _entries.find(full);
    if (it == _entries.end()) continue;
    auto ctx = std::make_shared<QvoHandleCtx>();
    const int32_t value = toInt32(ctx, it->second);
    if (ctx->isOk() && value != -1) return value;
  }
  return operationName == "getContentSummary" ? 180000 : _timeout;
}
