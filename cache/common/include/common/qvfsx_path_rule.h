// Where a container file lives under a storage node's data directory D, for container id c:
// D/subdir<c mod 32>/subdir<(c div 32) mod 32>/cntr_<c> (C division and remainder, decimal).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxPathRule {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  static constexpr const char* CONTAINER_FILE_PREFIX = "cntr_";

  QvfsxPathRule() = delete;

  // Null for a null directory; D is used as given (a trailing slash gives a doubled slash).
  static StrPtr getContainerPath(const StrPtr& dataDir, int64_t containerId);
  // Three levels up, trailing slashes stripped; null for a null or empty path, or when a level
  // reaches above "/".
  static StrPtr getDataDirByContainerPath(const StrPtr& containerPath);
  // True when path is exactly getContainerPath(dataDir, c) for the id c its file name carries
  // (written as getContainerPath writes it); the id goes to containerId.
  static bool isContainerPathOf(const std::string& dataDir, const std::string& path, int64_t* containerId = nullptr);
};
