// Read-ahead settings of one profile of the object-store configuration (the default profile
// under "read." and named profiles under "read.profile.<name>.") and the string map the
// read-ahead controller takes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QvoOptions;

struct QvdcPrefetcherOptions {
  bool enablePrefetchForPread = false;
  std::string prefetcherVersion = "default";
  int64_t sequenceAmbiguityRange = 2097152;
  int32_t bufferSize = 1048576;
  int32_t maxBufferCount = 48;
  bool coldStart = true;
  int32_t minPrefetchSize = 1048576;
  int32_t maxPrefetchSize = 268435456;
  double prefetchIncreaseRate = 2.0;
  double prefetchDecreaseRate = 4.0;
  int32_t minPrefetchDistance = 0;
  double prefetchDistanceRatio = 0.1;
  int32_t downloadSplits = 1;
  int32_t minDownloadBlock = 1048576;
  int32_t maxDownloadBlock = 4194304;
  bool giveupOnMemoryFull = true;
  std::string avoidStampede = "unrecoverable";
  bool cleanFullyAccessedBlocks = true;
  int32_t secondChanceCapacity = 16777216;
  bool cleanIdleBlocks = true;
  int32_t idleBlockSeconds = 120;

  // Defaults of the default profile and of the "columnar" profile.
  static QvdcPrefetcherOptions defaultProfile() { return {}; }
  static QvdcPrefetcherOptions columnarProfile();

  // Registers one descriptor per field on the options, defaults taken from `defaults`; the key
  // prefix is "read." for an empty profile and "read.profile.<profile>." otherwise. The record
  // must outlive the options' load.
  static void setup(QvoOptions& options, QvdcPrefetcherOptions* record, const std::string& profile,
                    const QvdcPrefetcherOptions& defaults);

  // The 22 entries of the read-ahead controller; booleans as "1"/"0", doubles with six decimals.
  std::shared_ptr<std::map<std::string, std::string>> toControllerOptions(const std::string& fileName) const;
};
