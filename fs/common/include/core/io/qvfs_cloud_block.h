// A block whose bytes live in the object store, as one object (a normal block) or as a directory
// of slice objects named 0, 1, 2, ... (a composed block), each data object with its crc file
// beside it: "<data object>_<generation stamp>.meta", the 7-byte header and one big-endian
// CRC-32C per 512 data bytes. The block finds its layout at `init`, reads byte ranges, copies
// itself server-side, and rewrites its crc files when it is truncated.
//
// Reads only read what `init` fixed and run concurrently; `init`, `copyTo`, `truncate` and the
// crc-file lookup run on one thread at a time per block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cloudbackend/qvfs_backend_requests.h"
#include "core/io/qvfs_cloud_block_inter.h"

class QvfsBlockInfo;
class QvfsCloudBackendService;
class QvfsExtendedBlock;
class QvfsVosBackend;

struct QvfsBlockSlice {
  int32_t index = 0;
  QvfsStringPtr path;  // full object path as the listing gave it
  int64_t size = 0;
  std::shared_ptr<QvfsVosFileStatus> crcFile;  // null when none was listed
};

using QvfsBlockSliceList = std::vector<std::shared_ptr<QvfsBlockSlice>>;

class QvfsCloudBlock : public QvfsCloudBlockInter {
 public:
  static constexpr int32_t kNormalBlock = 0;
  static constexpr int32_t kComposedBlock = 1;

  // No I/O.
  QvfsCloudBlock(std::shared_ptr<QvfsCloudBackendService> backendService, const QvfsExtendedBlock& block,
                 QvfsOperationOptionsPtr options, bool isInitGetCrcFileStatus);
  QvfsCloudBlock(std::shared_ptr<QvfsCloudBackendService> backendService, const QvfsBlockInfo& block,
                 QvfsOperationOptionsPtr options, bool isInitGetCrcFileStatus);
  ~QvfsCloudBlock() override;

  // Finds the layout. A block object that does not exist fails, unless the block holds no bytes.
  // A composed block's listing is read page by page; its slices must be numbered 0 to n-1.
  QvfsStatusPtr init() override;
  QvfsStatusPtr read(char* buffer, int64_t offset, int64_t length) override;
  qvrt::coro::Lazy<QvfsStatusPtr> asyncRead(char* buffer, int64_t offset, int64_t length) override;
  QvfsStatusPtr pread(char* buffer, int64_t offset, int64_t length) override;
  // `destination` is a block key relative to the block's backend location.
  QvfsStatusPtr copyTo(std::shared_ptr<std::string> destination) override;
  // Writes the crc files of the new length under the new generation stamp; data objects stay.
  QvfsStatusPtr truncate(int64_t newLength, int64_t newGenerationStamp) override;

  int32_t getType() const { return _type; }
  const std::shared_ptr<QvfsBlockSliceList>& getBlockSlices() const { return _blockSlices; }
  const QvfsStringPtr& getVosPath() const { return _blockPath; }
  int64_t getNumBytes() const { return _numBytes; }

  // The normal block's crc file, looked up once; null when there is none.
  std::shared_ptr<QvfsVosFileStatus> getCrcFile();
  // The stored checksum values of chunks [chunkIndex, chunkIndex + chunkCount), 4 bytes each,
  // from the normal block's crc file or the only slice's.
  QvfsStatusPtr readChecksumData(char* buffer, int64_t chunkIndex, int64_t chunkCount);
  // The same from a given crc file (a slice's).
  QvfsStatusPtr readChecksumData(const QvfsVosFileStatus& crcFile, char* buffer, int64_t chunkIndex,
                                 int64_t chunkCount);

  // The crc file name under a new generation stamp: the name must end with "_" + old stamp +
  // ".meta", and only that ending changes; null otherwise.
  QvfsStringPtr getNewCrcFilename(const QvfsStringPtr& oldName, const QvfsStringPtr& oldStamp,
                                  int64_t newStamp) const;

 protected:
  void initCrcFile();
  // Opens `path` and reads `length` bytes at `offset` into `buffer`: one ranged get.
  qvrt::coro::Lazy<QvfsStatusPtr> readObject(QvfsStringPtr path, char* buffer, int64_t offset, int64_t length);
  // The range check of every read: not negative, within numBytes.
  QvfsStatusPtr checkRange(int64_t offset, int64_t length) const;

  std::shared_ptr<QvfsCloudBackendService> _backendService;
  std::shared_ptr<QvfsVosBackend> _vosBackend;
  QvfsOperationOptionsPtr _options;
  QvfsStringPtr _blockId;
  QvfsStringPtr _backendLocation;
  QvfsStringPtr _generationStamp;
  int32_t _type = -1;
  QvfsStringPtr _blockPath;
  std::shared_ptr<QvfsVosFileStatus> _crcFile;
  int64_t _numBytes = 0;
  std::shared_ptr<QvfsBlockSliceList> _blockSlices;
  bool _crcFileInited = false;
  bool _isInitGetCrcFileStatus = false;

 private:
  qvrt::coro::Lazy<QvfsStatusPtr> readNormalBlock(char* buffer, int64_t offset, int64_t length);
  qvrt::coro::Lazy<QvfsStatusPtr> readComposedBlock(char* buffer, int64_t offset, int64_t length);
  QvfsStatusPtr listSlices();
  QvfsStatusPtr updateCrcFile4Normal(int64_t newLength, int64_t newGenerationStamp);
  QvfsStatusPtr updateCrcFile4Composed(int64_t newLength, int64_t newGenerationStamp);
  // Rewrites one crc file for `length` bytes of `dataPath` (a normal block or the cut slice).
  QvfsStatusPtr rewriteCrcFile(const QvfsVosFileStatus& crcFile, const QvfsStringPtr& dataPath, int64_t length,
                               int64_t newGenerationStamp);
  QvfsStringPtr readBackendFile(const QvfsStringPtr& path, int64_t offset, int64_t length);
  int32_t writeNewCrcFile(const QvfsStringPtr& path, const QvfsStringPtr& content);
  QvfsStatusPtr removeOldCrcFile(const QvfsStringPtr& path);
};

// A backend location, inode id or object key from a namespace reply: refused (30004) when it
// holds a ".." component, starts with "/" or holds "//".
QvfsStatusPtr qvfsCheckReplyKey(const QvfsStringPtr& key, const char* what);
