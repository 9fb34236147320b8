// Settings of one cache store ("vozedevo." keys): the values the store, the runtime, its RPC
// clients and the readers read, each with its default when the key is absent, and the two
// read-ahead profiles.
//
// loadFrom copies the caller's options under the canonical prefix, then reads every setting into
// its typed field once; the getters afterwards only read fields. Until a record is loaded (one
// built in place by hand), each getter reads its key from the option map as it stands, with the
// default for an absent or malformed value, and the profiles hold their defaults.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/qvo_store_config.h"

// X(type, name, key, default) for every keyed setting, in registration order. `name` is the
// getter, or, where a getter of another form is written out below, the raw value's accessor.
// CONCURRENCY is max(16, usable CPUs), CPUS the usable CPUs.
// vozedevo.storage.connection.per.node.max bounds the connections each storage node's transfer
// channel opens for exchanges on the caller's thread (transmits, random downloads, prefetches;
// beyond it they share the channel's I/O-thread connection), and an idle one is closed after
// vozedevo.storage.connection.idle.millisecond (<= 0: never).
#define QVFSX_STORE_SETTINGS(X)                                                                          \
  X(bool, getStorageConnectEnable, "vozedevo.storage.connect.enable", false)                            \
  X(bool, shortCircuitEnable, "vozedevo.short.circuit.enable", true)                                    \
  X(bool, localCacheEnable, "vozedevo.data.cache.local.enable", false)                                  \
  X(bool, enableHttps, "vozedevo.filestore.https.enable", true)                                         \
  X(bool, useSLD, "vozedevo.filestore.second.level.domain.enable", false)                               \
  X(bool, enableMetrics, "vozedevo.client.metrics.enable", false)                                       \
  X(bool, getP2PTrackerAbsentFailover, "vozedevo.p2p.tracker.absent.failover", true)                    \
  X(bool, getP2PDownloadConcurrencyTimeoutFailover, "vozedevo.p2p.download.concurrency.timeout.failover", \
    true)                                                                                               \
  X(bool, getP2PManagerEarlyInit, "vozedevo.p2p.manager.early.init", false)                             \
  X(bool, isEnableAppend, "vozedevo.vos.append.enable", false)                                          \
  X(bool, updateAccessTime, "vozedevo.stream.idle.byReadOp", true)                                      \
  X(bool, enableTmpfileCleaner, "vozedevo.tmp.data.cleaner.enable", true)                               \
  X(bool, isReadOnly, "vozedevo.read.only.enable", false)                                               \
  X(bool, asyncEnable, "vozedevo.async.enable", false)                                                  \
  X(bool, isEnableMagicCommit, "vozedevo.magic.commit.enable", true)                                    \
  X(bool, isStorageUseRdma, "vozedevo.storage.rpc.rdma.enable", false)                                  \
  X(bool, isNamespaceUseRdma, "vozedevo.namespace.rpc.rdma.enable", false)                              \
  X(bool, chooseRandomCacheNode, "vozedevo.data.cache.stream.random.node", false)                       \
  X(bool, metricsFileEnable, "vozedevo.qvo.metrics.file.enable", false)                                 \
  X(bool, isDownloadAsyncEnable, "vozedevo.vos.download.async.enable", false)                           \
  X(bool, isUploadAsyncEnable, "vozedevo.vos.upload.async.enable", false)                               \
  X(bool, uploadSendfileEnable, "vozedevo.vos.upload.sendfile.enable", true)                            \
  X(bool, getBufferBackgroundEnable, "vozedevo.qvo.io.buffer.background.thread.enable", false)          \
  X(bool, getMetaStrictEnable, "vozedevo.meta.strict.enable", false)                                    \
  X(bool, fallbackEnable, "vozedevo.fallback.auto.enable", true)                                        \
  X(bool, getReadProfileEnable, "vozedevo.read.profile.enable", true)                                   \
  X(bool, getConnectorReuseEnable, "vozedevo.namespace.connector.reuse.enable", false)                  \
  X(int32_t, getStoragePort, "vozedevo.storage.port", 6101)                                             \
  X(int32_t, rpcBackupThreads, "vozedevo.rpc.backup.threads", CONCURRENCY)                              \
  X(int32_t, rpcThreadConcurrency, "vozedevo.rpc.thread.concurrency", CONCURRENCY)                      \
  X(int32_t, getBrpcBodySize, "vozedevo.rpc.body.size", kRpcBodySize)                                   \
  X(int32_t, getStreamIdleTime, "vozedevo.stream.idle.time", 60)                                        \
  X(int32_t, getBlockSizeMb, "vozedevo.block.size.mb", 8)                                               \
  X(int32_t, getMaxPendingFlushBlocklets, "vozedevo.stream.maxPendingBlocks", 10)                       \
  X(int32_t, getFileStoreRetryCount, "vozedevo.filestore.retry.count", 5)                               \
  X(int32_t, getFileStoreTimeout, "vozedevo.filestore.timeout.millisecond", 30000)                      \
  X(int32_t, getFileStoreIOTimeout, "vozedevo.filestore.io.timeout.millisecond", 90000)                 \
  X(int32_t, getFileStoreConnectionTimeout, "vozedevo.filestore.connection.timeout.millisecond", 5000)  \
  X(int32_t, getMaxStorageConnection, "vozedevo.storage.connection.max", 100)                           \
  X(int32_t, getStorageNodeConnections, "vozedevo.storage.connection.per.node.max", 32)                 \
  X(int32_t, getStorageConnectionIdleTime, "vozedevo.storage.connection.idle.millisecond", 30000)       \
  X(int32_t, getBrpcTimeOut, "vozedevo.rpc.timeout", kRpcTimeout)                                       \
  X(int32_t, getP2PDownloadConcurrencyLimit, "vozedevo.p2p.download.concurrency.limit", 0)              \
  X(int32_t, getP2PDownloadConcurrencyWaitTimeout, "vozedevo.p2p.download.concurrency.wait.timeout", 60) \
  X(int32_t, getP2PDownloadThreadNumber, "vozedevo.p2p.download.parallelism.per.file", 1)               \
  X(int32_t, getP2PDownloadThreadPoolSize, "vozedevo.p2p.download.thread.pool.size", 0)                 \
  X(int32_t, getP2PDownloadThreadPoolQueueSize, "vozedevo.p2p.download.thread.pool.queue.size", 10000)  \
  X(int32_t, getP2PRpcCallTimeout, "vozedevo.p2p.rpc.call.timeout", 60)                                 \
  X(int32_t, getP2PTrackerRpcRetry, "vozedevo.p2p.tracker.rpc.retry", 2)                                \
  X(int32_t, getP2PTrackerSelectRetry, "vozedevo.p2p.tracker.select.retry", 2)                          \
  X(int32_t, getP2PReaderTaskLimit, "vozedevo.p2p.reader.task.limit", 10000)                            \
  X(int32_t, vosDownloadQueueSize, "vozedevo.vos.download.queue.size", CONCURRENCY)                     \
  X(int32_t, getVosDownloadThreads, "vozedevo.vos.download.thread.concurrency", CONCURRENCY)            \
  X(int32_t, getVosUploadQueueSize, "vozedevo.vos.upload.queue.size", CONCURRENCY)                      \
  X(int32_t, getVosUploadThreads, "vozedevo.vos.upload.thread.concurrency", CONCURRENCY)                \
  X(int32_t, getHeartbeatInterval, "vozedevo.namespace.heartbeat.interval", 1000)                       \
  X(int32_t, getTmpCleanerMinHours, "vozedevo.tmp.data.cleaner.min.hour", 10)                           \
  X(int32_t, getVosSignerVersion, "vozedevo.vos.signer.version", 0)                                     \
  X(int32_t, getRdmaPreparedQpCnt, "vozedevo.rpc.rdma.prepared.qp.cnt", 1024)                           \
  X(int32_t, getRdmaMemPoolInitialSizeMb, "vozedevo.rpc.rdma.mempool.initialize.size.mb", 1024)         \
  X(int32_t, getRdmaMemPoolIncreaseSizeMb, "vozedevo.rpc.rdma.mempool.increase.size.mb", 1024)          \
  X(int32_t, getRdmaMemPoolMaxRegions, "vozedevo.rpc.rdma.mempool.max.regions", 4)                      \
  X(int32_t, metricsLevel, "vozedevo.qvo.metrics.level", 1)                                             \
  X(int32_t, metricsFileIntervalSec, "vozedevo.qvo.metrics.file.interval.sec", 60)                      \
  X(int32_t, getAsyncExecutorNumber, "vozedevo.vos.async.executor.number", CPUS)                        \
  X(int32_t, getDownloadAsyncConcurrency, "vozedevo.vos.download.async.concurrency", CONCURRENCY)       \
  X(int32_t, getUploadAsyncConcurrency, "vozedevo.vos.upload.async.concurrency", CONCURRENCY)           \
  X(int32_t, getBufferBackgroundInterval, "vozedevo.qvo.io.buffer.background.interval.milliseconds", 5000) \
  X(int32_t, getBufferShrinkInterval, "vozedevo.qvo.io.buffer.shrink.interval.milliseconds", 10000)     \
  X(int32_t, getBufferAcquireWaitInterval, "vozedevo.qvo.io.buffer.acquire.wait.interval.milliseconds", \
    1000)                                                                                               \
  X(int32_t, getBufferAcquireWaitTotalTime, "vozedevo.qvo.io.buffer.acquire.wait.total.milliseconds",   \
    90000)                                                                                              \
  X(int32_t, getClientFallbackInterval, "vozedevo.client.fallback.interval", 10000)                     \
  X(int64_t, memoryPoolSizeMb, "vozedevo.qvo.memory.pool.size.max.mb", 6144)                            \
  X(int64_t, getMaxUnwrittenSize, "vozedevo.rpc.max.unwritten.size", kRpcMaxUnwrittenSize)              \
  X(int64_t, getP2PCacheCapacityLimit, "vozedevo.p2p.cache.capacity.limit", 5368709120LL)               \
  X(double, getBufferSizeMaxRatio, "vozedevo.qvo.memory.io.buffer.size.max.ratio", 0.8)                 \
  X(double, getBufferSizeMinRatio, "vozedevo.qvo.memory.io.buffer.size.min.ratio", 0.3)                 \
  X(std::string, getStorageHost, "vozedevo.storage.host", "127.0.0.1")                                  \
  X(std::string, namespaceAddress, "vozedevo.namespace.rpc.address", "")                                \
  X(std::string, dataDirs, "vozedevo.tmp.data.dirs", "/tmp/zidarizivi/")                                \
  X(std::string, p2pCacheType, "vozedevo.p2p.cache.type", "memory")                                     \
  X(std::string, p2pDownloaderType, "vozedevo.p2p.downloader.type", "concurrent")                       \
  X(std::string, p2pRecorderType, "vozedevo.p2p.recorder.type", "log")                                  \
  X(std::string, vosUserAgentFeatures, "vozedevo.vos.user.agent.features", "")                          \
  X(std::string, pluginDir, "vozedevo.qvo.plugin.dir", "")                                              \
  X(std::string, getRdmaRecvBlockType, "vozedevo.rpc.rdma.recv.block.type", "default")                  \
  X(std::string, getRdmaDevice, "vozedevo.rpc.rdma.device", "")                                         \
  X(std::string, metricsFileDir, "vozedevo.qvo.metrics.file.dir", "/tmp/metrics")                       \
  X(std::string, metricsCustomLabel, "vozedevo.qvo.metrics.custom.label", "")

class QvfsxStoreConfig : public QvoStoreConfig {
 public:
  // One read-ahead profile: how far and how eagerly a stream reads ahead.
  struct PrefetcherOptions {
    bool prereadEnable = false;
    std::string prefetcherVersion = "default";
    int64_t seekIgnoreRange = 2097152;
    int64_t vosSeekIgnoreRange = -1;  // object-store override; negative: none
    int32_t maxPrereadCnt = 48;
    int32_t vosMaxPrereadCnt = -1;    // object-store override; negative: none
    int32_t hdfsMaxPrereadCnt = 0;    // HDFS override; negative: none
    bool coldStart = true;
    int32_t minPrefetchSize = 1048576;
    int32_t maxPrefetchSize = 268435456;
    double increaseRate = 2.0;
    double decreaseRate = 4.0;
    int32_t minPrefetchDistance = 0;
    double triggerDistanceWrtPrefetchSize = 0.1;
    int32_t downloadSplits = 1;
    int32_t minDownloadBlock = 1048576;
    int32_t maxDownloadBlock = 4194304;
    bool giveupPrefetchOnMemoryFull = true;
    std::string avoidStampede = "unrecoverable";
    bool cleanFullyAccessed = true;
    int32_t secondChanceCapacity = 16777216;
    bool enableCleaner = true;
    int32_t idleTimeInSeconds = 120;
  };

  static constexpr int32_t kRpcBodySize = 268435456;
  static constexpr int32_t kRpcTimeout = 30000;
  static constexpr int64_t kRpcMaxUnwrittenSize = 268435456;

  QvfsxStoreConfig();
  ~QvfsxStoreConfig() override = default;

  const char* type() const override { return "QvfsxStore"; }
  // "URI:<uri>[;USER:<login user name>];HASH:<hash of every option, in key order>".
  std::shared_ptr<std::string> getCacheKey() const override;
  // Registers the descriptors of the settings and of both profiles (loadFrom runs it).
  void configure() override;

  // Copies every option of `from` ("fs.vozedevo.", "fs.zidarizivi." and "fs." keys under
  // "vozedevo.", in that precedence over each other and over the same key given plainly), then
  // reads every setting: a malformed value sets 1008 in ctx, takes the parser's failure value
  // and the walk goes on, so the last malformed value's status stays, its message followed by
  // " for " and the option key the user gave it in (givenKey).
  void loadFrom(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& from);
  bool isLoaded() const { return _loaded; }
  // The option key whose value a setting took at loadFrom ("fs.vozedevo.storage.port" for
  // "vozedevo.storage.port"); the setting's own key when no option gave it.
  std::string givenKey(const std::string& setting) const;
  std::map<std::string, std::string> getOptions() const { return getAll(); }

  // max(16, usable CPUs); usable CPUs as the base library counts them (TARVO_DEFAULT_PROCS first).
  static int32_t getDefaultConcurrency();
  static int32_t getAvailableProcessors();

#define QVFSX_STORE_SETTING_GETTER(T, name, key, def) T name() const;
  QVFSX_STORE_SETTINGS(QVFSX_STORE_SETTING_GETTER)
#undef QVFSX_STORE_SETTING_GETTER

  std::shared_ptr<std::string> getNamespaceAddresses() const {
    return std::make_shared<std::string>(namespaceAddress());
  }
  std::vector<std::shared_ptr<std::string>> getDataDirs() const;
  std::shared_ptr<std::string> getP2PCacheStorageType() const { return std::make_shared<std::string>(p2pCacheType()); }
  std::shared_ptr<std::string> getP2PDownloaderType() const {
    return std::make_shared<std::string>(p2pDownloaderType());
  }
  std::shared_ptr<std::string> getP2PRecorderType() const { return std::make_shared<std::string>(p2pRecorderType()); }
  // Bytes: the setting is in MiB.
  int64_t getMemoryPoolSize() const { return memoryPoolSizeMb() << 20; }
  // Retries of the peer-client calls: the file-store retry count.
  int32_t getRetryCount() const { return getFileStoreRetryCount(); }
  // No key sets these.
  int64_t getRpcRetrySleepMs() const { return 0; }
  bool flushLocal() const { return true; }
  int32_t getFlushLocalMaxThreads() const { return 100; }

  // Read-ahead (default profile, or the "columnar" profile when `columnar`).
  const PrefetcherOptions& getPrefetcherOptions(bool columnar) const { return columnar ? _columnar : _default; }
  bool getEnablePrefetchForPread(bool columnar) const { return getPrefetcherOptions(columnar).prereadEnable; }
  // The 23 entries of the preread controller's option map for one stream.
  std::unordered_map<std::string, std::string> getPrereadControllerOptions(const std::shared_ptr<std::string>& fileName,
                                                                           const std::shared_ptr<std::string>& backendPath,
                                                                           int32_t bufferSize, uint64_t alignment,
                                                                           bool columnar) const;
  // The columnar profile's defaults: the default profile's but for the prefetch and download
  // block maxima and positional-read prefetching.
  static PrefetcherOptions columnarBaseline();

 private:
  // Ends a refused setting's message with the option key it was given in.
  void nameGivenKey(QvoHandleCtx& status) const;
  void setupPrefetcherOptions(PrefetcherOptions& profile, const std::string& name, const PrefetcherOptions& baseline);

  bool _loaded = false;
  std::map<std::string, std::string> _givenKeys;
#define QVFSX_STORE_SETTING_FIELD(T, name, key, def) T _##name{};
  QVFSX_STORE_SETTINGS(QVFSX_STORE_SETTING_FIELD)
#undef QVFSX_STORE_SETTING_FIELD
  PrefetcherOptions _default;
  PrefetcherOptions _columnar;
};
