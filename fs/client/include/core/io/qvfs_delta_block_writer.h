// The writer of one delta block of a delta file: one object named by the file id, the delta
// generation and the block's index ("[<location>/]<fileId>.delta/<generation>/<index>" in the data
// directory), written through a data writer made on the first write. The block's record, shared
// with the output stream that reports it to the namespace service, follows the bytes accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/io/qvfs_block_writer.h"

class QvfsDeltaBlockInfo;
class QvfsFileStatus;
class QvfsFileWriter;

class QvfsDeltaBlockWriter : public QvfsBlockWriter {
 public:
  QvfsDeltaBlockWriter(std::shared_ptr<QvfsStoreConfig> config, std::shared_ptr<QvfsCloudBackendService> backend,
                       std::shared_ptr<QvfsFileStatus> fileStatus, int32_t blockIndex,
                       std::shared_ptr<QvfsDeltaBlockInfo> blockInfo, std::shared_ptr<QvfsHttpOptions> httpOptions,
                       std::shared_ptr<std::string> storageClass);
  virtual ~QvfsDeltaBlockWriter();

  // Computes the delta key; never fails.
  void init(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) override;
  void write(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const char* data, int64_t length) override;
  // Finishes the object and drops the data writer when that succeeded.
  void flush(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) override;
  // Finishes the object; the data writer stays.
  void close(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) override;

  // "<fileId>.delta/<generation>/".
  static std::shared_ptr<std::string> makeDeltaVosKey(const std::shared_ptr<std::string>& fileId, int64_t generation);

  int64_t getTotal() const { return _total; }
  // The full object path of the block; null before the first write.
  const std::shared_ptr<std::string>& getObjectPath() const { return _objectPath; }

 private:
  void createBlockSlice(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);

  std::shared_ptr<QvfsFileStatus> _fileStatus;
  std::shared_ptr<QvfsDeltaBlockInfo> _blockInfo;
  std::shared_ptr<std::string> _deltaKey;
  int64_t _total = 0;
  std::shared_ptr<QvfsStoreConfig> _config;
  std::shared_ptr<QvfsCloudBackendService> _backend;
  std::shared_ptr<QvfsFileWriter> _dataWriter;
  int32_t _blockIndex;
  std::shared_ptr<QvfsHttpOptions> _httpOptions;
  std::shared_ptr<std::string> _storageClass;
  std::shared_ptr<std::string> _objectPath;
};
