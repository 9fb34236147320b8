// The settings of peer-to-peer reading, read once per manager from the client configuration,
// with the two derived values: the cache object limit (capacity / object length, 0 when below 1)
// and the download concurrency (the configured one when positive, else the object limit when
// positive, else the configured value). Nothing is refused here; the manager's controller checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxStoreConfig;

class QvfsxP2POptions {
 public:
  static constexpr int64_t kDefaultObjectLen = 1073741824;
  static constexpr int64_t kDefaultBlockletLen = 8388608;

  QvfsxP2POptions() = default;
  explicit QvfsxP2POptions(const std::shared_ptr<QvfsxStoreConfig>& config) { parse(config); }

  void parse(const std::shared_ptr<QvfsxStoreConfig>& config);
  // "zidarizivi.p2p.object.max.length" and "zidarizivi.p2p.blocklet.max.length" of the option
  // map; a missing or malformed value gives the default.
  static int64_t getObjectLenFromConf(const std::shared_ptr<QvfsxStoreConfig>& config);
  static int64_t getBlockletLenFromConf(const std::shared_ptr<QvfsxStoreConfig>& config);
  int32_t parseCacheObjectLimitFromConf(const std::shared_ptr<QvfsxStoreConfig>& config) const;
  int32_t parseDownloadConcurrencyLimitFromConf(const std::shared_ptr<QvfsxStoreConfig>& config,
                                                int32_t cacheObjectLimit) const;

  int64_t getObjectLen() const { return _objectLen; }
  int64_t getBlockletLen() const { return _blockletLen; }

  std::shared_ptr<std::string> _storageType = std::make_shared<std::string>("memory");
  std::shared_ptr<std::string> _downloaderType = std::make_shared<std::string>("concurrent");
  std::shared_ptr<std::string> _recorderType = std::make_shared<std::string>("log");
  int32_t _cacheObjectLimit = 5;
  int32_t _downloadConcurrency = 5;
  int32_t _downloadWaitTimeout = 60;  // seconds
  bool _downloadTimeoutFailover = true;
  int32_t _downloadParallelism = 1;
  int32_t _threadPoolSize = 0;
  int32_t _threadPoolQueueSize = 10000;
  int32_t _rpcCallTimeout = 60;  // seconds
  bool _trackerAbsentFailover = true;
  int32_t _trackerRpcRetry = 2;
  int32_t _trackerSelectRetry = 2;
  int32_t _readerTaskLimit = 10000;
  int64_t _objectLen = kDefaultObjectLen;
  int64_t _blockletLen = kDefaultBlockletLen;
};
