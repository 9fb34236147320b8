// Settings of one cache store ("vozedevo." keys): the values the runtime and its RPC clients read,
// each with its default when the key is absent or its value does not parse.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/qvo_store_config.h"

class QvfsxStoreConfig : public QvoStoreConfig {
 public:
  ~QvfsxStoreConfig() override = default;

  const char* type() const override { return "QvfsxStore"; }

  int32_t getBrpcBodySize() const { return getInt32("vozedevo.rpc.body.size", 268435456); }
  int32_t getBrpcTimeOut() const { return getInt32("vozedevo.rpc.timeout", 30000); }
  int64_t getMaxUnwrittenSize() const { return getInt64("vozedevo.rpc.max.unwritten.size", 268435456); }
  bool isNamespaceUseRdma() const { return getBool("vozedevo.namespace.rpc.rdma.enable", false); }
  bool isStorageUseRdma() const { return getBool("vozedevo.storage.rpc.rdma.enable", false); }
  std::string getRdmaRecvBlockType() const { return getString("vozedevo.rpc.rdma.recv.block.type", "default"); }
  int32_t getRdmaPreparedQpCnt() const { return getInt32("vozedevo.rpc.rdma.prepared.qp.cnt", 1024); }
  std::string getRdmaDevice() const { return getString("vozedevo.rpc.rdma.device", ""); }
  int32_t getRdmaMemPoolInitialSizeMb() const { return getInt32("vozedevo.rpc.rdma.mempool.initialize.size.mb", 1024); }
  int32_t getRdmaMemPoolIncreaseSizeMb() const { return getInt32("vozedevo.rpc.rdma.mempool.increase.size.mb", 1024); }
  int32_t getRdmaMemPoolMaxRegions() const { return getInt32("vozedevo.rpc.rdma.mempool.max.regions", 4); }
  int32_t getMaxStorageConnection() const { return getInt32("vozedevo.storage.connection.max", 100); }
  int32_t getFileStoreRetryCount() const { return getInt32("vozedevo.filestore.retry.count", 5); }
  // Retries of the peer-client calls: the file-store retry count.
  int32_t getRetryCount() const { return getFileStoreRetryCount(); }
  // Pause between peer-client attempts: no key sets it.
  int32_t getRpcRetrySleepMs() const { return 0; }

  static int32_t getAvailableProcessors() {
    return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
  }
  static int32_t getDefaultConcurrency() { return std::max(16, getAvailableProcessors()); }

  int32_t getBlockSizeMb() const { return getInt32("vozedevo.block.size.mb", 8); }
  int32_t getVosUploadThreads() const { return getInt32("vozedevo.vos.upload.thread.concurrency", getDefaultConcurrency()); }
  int32_t getVosUploadQueueSize() const { return getInt32("vozedevo.vos.upload.queue.size", getDefaultConcurrency()); }
  int32_t getVosDownloadThreads() const {
    return getInt32("vozedevo.vos.download.thread.concurrency", getDefaultConcurrency());
  }
  int32_t getUploadAsyncConcurrency() const {
    return getInt32("vozedevo.vos.upload.async.concurrency", getDefaultConcurrency());
  }
  int32_t getDownloadAsyncConcurrency() const {
    return getInt32("vozedevo.vos.download.async.concurrency", getDefaultConcurrency());
  }
  int32_t getAsyncExecutorNumber() const { return getInt32("vozedevo.vos.async.executor.number", getAvailableProcessors()); }
  bool isUploadAsyncEnable() const { return getBool("vozedevo.vos.upload.async.enable", false); }
  bool isDownloadAsyncEnable() const { return getBool("vozedevo.vos.download.async.enable", false); }
  int64_t getMemoryPoolSize() const { return getInt64("vozedevo.qvo.memory.pool.size.max.mb", 6144) << 20; }
  double getBufferSizeMaxRatio() const { return getDouble("vozedevo.qvo.memory.io.buffer.size.max.ratio", 0.8); }
  double getBufferSizeMinRatio() const { return getDouble("vozedevo.qvo.memory.io.buffer.size.min.ratio", 0.3); }
  bool getBufferBackgroundEnable() const { return getBool("vozedevo.qvo.io.buffer.background.thread.enable", false); }
  int32_t getBufferBackgroundInterval() const {
    return getInt32("vozedevo.qvo.io.buffer.background.interval.milliseconds", 5000);
  }
  int32_t getBufferShrinkInterval() const { return getInt32("vozedevo.qvo.io.buffer.shrink.interval.milliseconds", 10000); }
  int32_t getBufferAcquireWaitInterval() const {
    return getInt32("vozedevo.qvo.io.buffer.acquire.wait.interval.milliseconds", 1000);
  }
  int32_t getBufferAcquireWaitTotalTime() const {
    return getInt32("vozedevo.qvo.io.buffer.acquire.wait.total.milliseconds", 90000);
  }
  std::shared_ptr<std::string> getNamespaceAddresses() const {
    return std::make_shared<std::string>(getString("vozedevo.namespace.rpc.address", ""));
  }
  bool enableTmpfileCleaner() const { return getBool("vozedevo.tmp.data.cleaner.enable", true); }
  int32_t getTmpCleanerMinHours() const { return getInt32("vozedevo.tmp.data.cleaner.min.hour", 10); }
  std::vector<std::shared_ptr<std::string>> getDataDirs() const;
  int32_t getStreamIdleTime() const { return getInt32("vozedevo.stream.idle.time", 60); }
  bool fallbackEnable() const { return getBool("vozedevo.fallback.auto.enable", true); }
  int64_t getClientFallbackInterval() const { return getInt64("vozedevo.client.fallback.interval", 10000); }
  int64_t getFlushLocalMaxThreads() const { return 100; }
  int32_t getStoragePort() const { return getInt32("vozedevo.storage.port", 6101); }
  std::string getStorageHost() const { return getString("vozedevo.storage.host", "127.0.0.1"); }
  bool localCacheEnable() const { return getBool("vozedevo.data.cache.local.enable", false); }
  bool enableMetrics() const { return getBool("vozedevo.client.metrics.enable", false); }
  bool getConnectorReuseEnable() const { return getBool("vozedevo.namespace.connector.reuse.enable", false); }
  bool useSLD() const { return getBool("vozedevo.filestore.second.level.domain.enable", false); }
  bool enableHttps() const { return getBool("vozedevo.filestore.https.enable", false); }
  int32_t getVosSignerVersion() const { return getInt32("vozedevo.vos.signer.version", 0); }
  bool updateAccessTime() const { return getBool("vozedevo.stream.idle.byReadOp", true); }
  int32_t getHeartbeatInterval() const { return getInt32("vozedevo.namespace.heartbeat.interval", 1000); }
  bool getStorageConnectEnable() const { return getBool("vozedevo.storage.connect.enable", false); }

  // Copies every option of `from`, rewriting the prefixes "fs.vozedevo.", "fs.zidarizivi." and
  // "fs." to "vozedevo." (other keys are copied unless already present), then checks every typed
  // setting: a malformed value sets 1008 in ctx.
  void loadFrom(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& from);
};
