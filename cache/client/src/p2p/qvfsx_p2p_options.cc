#include "p2p/qvfsx_p2p_options.h"

#include "client/qvfsx_store_config.h"

int64_t QvfsxP2POptions::getObjectLenFromConf(const std::shared_ptr<QvfsxStoreConfig>& config) {
  return config ? config->getInt64("zidarizivi.p2p.object.max.length", kDefaultObjectLen) : kDefaultObjectLen;
}

int64_t QvfsxP2POptions::getBlockletLenFromConf(const std::shared_ptr<QvfsxStoreConfig>& config) {
  return config ? config->getInt64("zidarizivi.p2p.blocklet.max.length", kDefaultBlockletLen) : kDefaultBlockletLen;
}

int32_t QvfsxP2POptions::parseCacheObjectLimitFromConf(const std::shared_ptr<QvfsxStoreConfig>& config) const {
  if (!config || _objectLen == 0) return 0;
  const auto limit = static_cast<int32_t>(config->getP2PCacheCapacityLimit() / _objectLen);
  return limit < 1 ? 0 : limit;
}

int32_t QvfsxP2POptions::parseDownloadConcurrencyLimitFromConf(const std::shared_ptr<QvfsxStoreConfig>& config,
                                                               int32_t cacheObjectLimit) const {
  const int32_t configured = config ? config->getP2PDownloadConcurrencyLimit() : 0;
  if (configured >= 1) return configured;
  if (cacheObjectLimit >= 1) return cacheObjectLimit;
  return configured;
}

void QvfsxP2POptions::parse(const std::shared_ptr<QvfsxStoreConfig>& config) {
  if (!config) return;
  _objectLen = getObjectLenFromConf(config);
  _blockletLen = getBlockletLenFromConf(config);
  _storageType = config->getP2PCacheStorageType();
  _downloaderType = config->getP2PDownloaderType();
  _recorderType = config->getP2PRecorderType();
  _cacheObjectLimit = parseCacheObjectLimitFromConf(config);
  _downloadConcurrency = parseDownloadConcurrencyLimitFromConf(config, _cacheObjectLimit);
  _downloadWaitTimeout = config->getP2PDownloadConcurrencyWaitTimeout();
  _downloadTimeoutFailover = config->getP2PDownloadConcurrencyTimeoutFailover();
  _downloadParallelism = config->getP2PDownloadThreadNumber();
  _threadPoolSize = config->getP2PDownloadThreadPoolSize();
  _threadPoolQueueSize = config->getP2PDownloadThreadPoolQueueSize();
  _rpcCallTimeout = config->getP2PRpcCallTimeout();
  _trackerAbsentFailover = config->getP2PTrackerAbsentFailover();
  _trackerRpcRetry = config->getP2PTrackerRpcRetry();
  _trackerSelectRetry = config->getP2PTrackerSelectRetry();
  _readerTaskLimit = config->getP2PReaderTaskLimit();
}
