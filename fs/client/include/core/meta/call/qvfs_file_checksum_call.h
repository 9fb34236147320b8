// The checksum of one file, computed on the client from the crc objects that the write path keeps
// beside every block: the file's status and block locations come from the namespace service, the
// crc values from the block store, combined as one CRC-32C of the file (COMPOSITE_CRC) or as the
// MD5 of per-logical-block MD5s of the CRC values (MD5MD5CRC), as "checksum.combine.mode" says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/qvfs_status.h"
#include "core/http/qvfs_http_base_call.h"
#include "core/qvo_str_util.h"

class QvfsCloudBackendService;
class QvfsCloudBlock;
class QvfsFileStatus;
class QvfsLocatedBlock;
class QvfsStoreHandleCtx;
class QvoFileChecksum;
class QvfsVosFileStatus;

class QvfsGetFileChecksumInnerCall : public QvfsHttpBaseCall {
 public:
  using LocatedBlocks = std::shared_ptr<std::vector<std::shared_ptr<QvfsLocatedBlock>>>;

  explicit QvfsGetFileChecksumInnerCall(std::shared_ptr<const QvfsHttpOptions> options);
  ~QvfsGetFileChecksumInnerCall() override;

  void setPath(QvoSharedString path) { _path = std::move(path); }
  // Logical block size of the MD5MD5CRC mode.
  void setBlockSize(int64_t blockSize) { _blockSize = blockSize; }
  // Every failure is a status on ctx; nothing is stored then.
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  // The record of the last successful execute, else none.
  const std::shared_ptr<QvoFileChecksum>& getFileChecksum() const { return _fileChecksum; }

 private:
  void computeCompositeCrc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  bool normalBlockCompositeCrc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvfsLocatedBlock& block,
                               QvfsCloudBlock& cloudBlock, std::string& crcs, std::vector<int64_t>& lengths);
  bool composedBlockCompositeCrc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvfsLocatedBlock& block,
                                 QvfsCloudBlock& cloudBlock, std::string& crcs, std::vector<int64_t>& lengths);
  void computeMd5Crc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  // The CRC values of the first `length` data bytes of a crc object that covers at most `covered`
  // bytes, read without its header; false, with the status on ctx, when the object cannot be
  // read or its size does not fit those lengths.
  bool readCrcFile(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, QvfsCloudBlock& cloudBlock,
                   const QvfsVosFileStatus& crcFile, int64_t length, int64_t covered, std::string& out);
  // The located block's cloud block, initialised with its crc files; null, with the status on
  // ctx, when it cannot be.
  std::shared_ptr<QvfsCloudBlock> openBlock(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                            const QvfsLocatedBlock& block);

  std::shared_ptr<QvfsFileStatus> _fileStatus;
  LocatedBlocks _locatedBlocks;
  std::shared_ptr<QvfsCloudBackendService> _backendService;
  QvoSharedString _path;
  int64_t _blockSize = 134217728;
  std::shared_ptr<QvoFileChecksum> _fileChecksum;
};
