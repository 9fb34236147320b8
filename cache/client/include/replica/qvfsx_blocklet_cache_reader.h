// The interface of blocklet cache readers: read a range of one blocklet from its cached replicas.
// Held by shared pointers made for the concrete class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsxBlockletLocationInfo;
struct QvfsxCacheReadRequest;

class QvfsxBlockletCacheReader {
 public:
  using Locations = std::vector<std::shared_ptr<QvfsxBlockletLocationInfo>>;

  // 0 when `length` bytes of blocklet `blockletIdx` from `offset` are in `buffer`.
  virtual int read(int32_t blockletIdx, const std::shared_ptr<std::string>& blockletId, int64_t offset,
                   int64_t length, char* buffer) = 0;
  // 0 when the request's range is in its buffer.
  virtual int pread(const std::shared_ptr<QvfsxBlockletLocationInfo>& location,
                    const std::shared_ptr<QvfsxCacheReadRequest>& request) = 0;
  virtual void close() = 0;
  virtual void updateLocationInfo(std::shared_ptr<Locations> locations, int64_t startIndex) = 0;

 protected:
  ~QvfsxBlockletCacheReader() = default;
};
