// One interface for reading the bytes of a block wherever they live: a block object or a
// directory of slice objects in the object store, a hole of a delta file, or the data of a delta
// block. Block objects are held by shared pointer and never copied; after `init` the reads of one
// object may run concurrently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "runtime/coro/lazy.h"

class QvfsCloudBlockInter {
 public:
  virtual ~QvfsCloudBlockInter() {}

  // Called once, before any other operation; a block whose init failed is not used.
  virtual QvfsStatusPtr init() = 0;
  // `length` bytes of the block's stored data from `offset` into the first `length` bytes of
  // `buffer`. OK means all of them were written; otherwise the buffer's content is undefined.
  virtual QvfsStatusPtr read(char* buffer, int64_t offset, int64_t length) = 0;
  virtual qvrt::coro::Lazy<QvfsStatusPtr> asyncRead(char* buffer, int64_t offset, int64_t length) = 0;
  virtual QvfsStatusPtr pread(char* buffer, int64_t offset, int64_t length) = 0;
  // Server-side copy of the block's data to the destination key (each kind has its own rule).
  virtual QvfsStatusPtr copyTo(std::shared_ptr<std::string> destination) = 0;
  virtual QvfsStatusPtr truncate(int64_t newLength, int64_t newGenerationStamp) = 0;
};
