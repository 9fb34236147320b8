#include "core/qvdc_prefetcher_options.h"

#include <cstdio>

#include "core/qvo_options.h"

namespace {

std::string fixed6(double value) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.6f", value);
  return buf;
}

std::string flag(bool value) { return value ? "1" : "0"; }

}  // namespace

QvdcPrefetcherOptions QvdcPrefetcherOptions::columnarProfile() {
  QvdcPrefetcherOptions columnar;
  columnar.enablePrefetchForPread = true;
  columnar.maxPrefetchSize = 67108864;
  columnar.maxDownloadBlock = 1048576;
  return columnar;
}

void QvdcPrefetcherOptions::setup(QvoOptions& options, QvdcPrefetcherOptions* r, const std::string& profile,
                                  const QvdcPrefetcherOptions& d) {
  const std::string p = profile.empty() ? std::string("read.") : "read.profile." + profile + ".";
  options.setupBoolOption(&r->enablePrefetchForPread, p + "readahead.pread.enable", d.enablePrefetchForPread);
  options.setupStringOption(&r->prefetcherVersion, p + "readahead.prefetcher.version", d.prefetcherVersion);
  options.setupInt64Option(&r->sequenceAmbiguityRange, p + "sequence.ambiguity.range", d.sequenceAmbiguityRange);
  options.setupInt32Option(&r->bufferSize, p + "buffer.size", d.bufferSize);
  options.setupInt32Option(&r->maxBufferCount, p + "readahead.max.buffer.count", d.maxBufferCount);
  options.setupBoolOption(&r->coldStart, p + "readahead.cold.start", d.coldStart);
  options.setupInt32Option(&r->minPrefetchSize, p + "readahead.prefetch.size.min", d.minPrefetchSize);
  options.setupInt32Option(&r->maxPrefetchSize, p + "readahead.prefetch.size.max", d.maxPrefetchSize);
  options.setupDoubleOption(&r->prefetchIncreaseRate, p + "readahead.prefetch.increase.rate",
                            d.prefetchIncreaseRate);
  options.setupDoubleOption(&r->prefetchDecreaseRate, p + "readahead.prefetch.decrease.rate",
                            d.prefetchDecreaseRate);
  options.setupInt32Option(&r->minPrefetchDistance, p + "readahead.distance.min", d.minPrefetchDistance);
  options.setupDoubleOption(&r->prefetchDistanceRatio, p + "readahead.distance.ratio", d.prefetchDistanceRatio);
  options.setupInt32Option(&r->downloadSplits, p + "readahead.download.splits", d.downloadSplits);
  options.setupInt32Option(&r->minDownloadBlock, p + "readahead.download.block.size.min", d.minDownloadBlock);
  options.setupInt32Option(&r->maxDownloadBlock, p + "readahead.download.block.size.max", d.maxDownloadBlock);
  options.setupBoolOption(&r->giveupOnMemoryFull, p + "readahead.giveup.on.memory.full", d.giveupOnMemoryFull);
  options.setupStringOption(&r->avoidStampede, p + "readahead.prefetcher.avoid.stampede", d.avoidStampede);
  options.setupBoolOption(&r->cleanFullyAccessedBlocks, p + "readahead.clean.fully.accessed.block.enable",
                          d.cleanFullyAccessedBlocks);
  options.setupInt32Option(&r->secondChanceCapacity, p + "readahead.second.chance.capacity",
                           d.secondChanceCapacity);
  options.setupBoolOption(&r->cleanIdleBlocks, p + "readahead.clean.idle.block.enable", d.cleanIdleBlocks);
  options.setupInt32Option(&r->idleBlockSeconds, p + "readahead.clean.idle.block.seconds", d.idleBlockSeconds);
}

std::shared_ptr<std::map<std::string, std::string>> QvdcPrefetcherOptions::toControllerOptions(
    const std::string& fileName) const {
  auto m = std::make_shared<std::map<std::string, std::string>>();
  auto& out = *m;
  out["version"] = prefetcherVersion;
  out["fileName"] = fileName;
  out["seekIgnoreRange"] = std::to_string(sequenceAmbiguityRange);
  out["bufferSize"] = std::to_string(bufferSize);
  out["maxPrereadCnt"] = std::to_string(maxBufferCount);
  out["triggerThreshold"] = "4";
  out["coldStart"] = flag(coldStart);
  out["minPrefetchSize"] = std::to_string(minPrefetchSize);
  out["maxPrefetchSize"] = std::to_string(maxPrefetchSize);
  out["increaseRate"] = fixed6(prefetchIncreaseRate);
  out["decreaseRate"] = fixed6(prefetchDecreaseRate);
  out["minPrefetchDistance"] = std::to_string(minPrefetchDistance);
  out["triggerDistanceWrtPrefetchSize"] = fixed6(prefetchDistanceRatio);
  out["downloadSplits"] = std::to_string(downloadSplits);
  out["minDownloadBlock"] = std::to_string(minDownloadBlock);
  out["maxDownloadBlock"] = std::to_string(maxDownloadBlock);
  out["giveupPrefetchOnMemoryFull"] = flag(giveupOnMemoryFull);
  out["avoidStampede"] = avoidStampede;
  out["cleanFullyAccessed"] = flag(cleanFullyAccessedBlocks);
  out["secondChanceCapacity"] = std::to_string(secondChanceCapacity);
  out["enableCleaner"] = flag(cleanIdleBlocks);
  out["idleTimeInSeconds"] = std::to_string(idleBlockSeconds);
  return m;
}
