// A cloud block whose reads hand out only bytes whose 512-byte chunks match the stored CRC-32C
// values of the block's crc files. Each touched object is read in whole chunks and compared; a
// mismatch is read again, and a range that still mismatches on the third attempt fails with
// 30045. Every read form verifies: read, pread and asyncRead (prefetch and vectored reads).
#pragma once

#include <cstdint>
#include <memory>

#include "core/io/qvfs_cloud_block.h"

class QvfsCloudBlockVerifyChecksum : public QvfsCloudBlock {
 public:
  static constexpr int32_t _checksumRetryCnt = 2;

  QvfsCloudBlockVerifyChecksum(std::shared_ptr<QvfsCloudBackendService> backendService, const QvfsExtendedBlock& block,
                               QvfsOperationOptionsPtr options);
  QvfsCloudBlockVerifyChecksum(std::shared_ptr<QvfsCloudBackendService> backendService, const QvfsBlockInfo& block,
                               QvfsOperationOptionsPtr options);
  ~QvfsCloudBlockVerifyChecksum() override;

  // The base init, then every crc file within the real length must exist.
  QvfsStatusPtr init() override;
  QvfsStatusPtr read(char* buffer, int64_t offset, int64_t length) override;
  qvrt::coro::Lazy<QvfsStatusPtr> asyncRead(char* buffer, int64_t offset, int64_t length) override;
  QvfsStatusPtr pread(char* buffer, int64_t offset, int64_t length) override;

 private:
  qvrt::coro::Lazy<QvfsStatusPtr> preadNormalBlock(char* buffer, int64_t offset, int64_t length);
  qvrt::coro::Lazy<QvfsStatusPtr> preadComposedBlock(char* buffer, int64_t offset, int64_t length);
  qvrt::coro::Lazy<QvfsStatusPtr> preadAndVerifyChecksum(QvfsStringPtr path, std::shared_ptr<QvfsVosFileStatus> crcFile,
                                                         char* buffer, int64_t offset, int64_t length,
                                                         int64_t realLength);
  qvrt::coro::Lazy<QvfsStatusPtr> readBlockMeta(const QvfsVosFileStatus& crcFile, std::string& values,
                                                int64_t firstChunk, int64_t endChunk);
  static bool compareChecksum(const char* data, int64_t dataLength, const std::string& values);

  int64_t _realBlockSize = 0;
};
