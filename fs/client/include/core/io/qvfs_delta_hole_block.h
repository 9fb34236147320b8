// The block of a delta slice that reads as zeros (a gap of the read map or a delta block of data
// type ZERO): no storage, no request; reads fill the caller's buffer with zero bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "core/io/qvfs_cloud_block_inter.h"

class QvfsCloudBackendService;
class QvfsHttpOptions;
class QvfsReadSlice;

class QvfsDeltaHoleBlock : public QvfsCloudBlockInter {
 public:
  QvfsDeltaHoleBlock(std::shared_ptr<QvfsCloudBackendService> backendService, int64_t fileId,
                     std::shared_ptr<QvfsReadSlice> slice, std::shared_ptr<QvfsHttpOptions> options);
  ~QvfsDeltaHoleBlock() override;

  QvfsStatusPtr init() override;
  QvfsStatusPtr read(char* buffer, int64_t offset, int64_t length) override;
  // The offset counts from the slice's stored data: bytes [block offset, block offset + size).
  qvrt::coro::Lazy<QvfsStatusPtr> asyncRead(char* buffer, int64_t offset, int64_t length) override;
  QvfsStatusPtr pread(char* buffer, int64_t offset, int64_t length) override;
  QvfsStatusPtr copyTo(std::shared_ptr<std::string> destination) override;
  QvfsStatusPtr truncate(int64_t newLength, int64_t newGenerationStamp) override;

 private:
  std::shared_ptr<QvfsCloudBackendService> _backendService;
  std::shared_ptr<QvfsHttpOptions> _options;
  std::shared_ptr<QvfsReadSlice> _slice;
  int64_t _fileId;
};
