// What a cache reader asks before it reads a blocklet: the location record of one blocklet, or of
// a run of blocklets from a first index, and the release of every location it was handed. The
// flag asks for backend locations without consulting the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QvfsxBlockletLocationInfo;

class QvfsxBlockletLocationFetcher {
 public:
  using LocationList = std::vector<std::shared_ptr<QvfsxBlockletLocationInfo>>;

  virtual std::shared_ptr<QvfsxBlockletLocationInfo> getBlockletLocation(int64_t index, bool backendOnly) = 0;
  virtual std::shared_ptr<LocationList> getPreReadBlockletLocations(int64_t first, bool backendOnly) = 0;
  virtual void release() = 0;

 protected:
  // Owned through shared pointers made for the concrete fetcher.
  ~QvfsxBlockletLocationFetcher() = default;
};
