// Delta blocks: ranges of a file (offset and length) grouped by delta generation, with their
// data type, backend and import records; lists of them per generation; their encoded forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/qvfs_block_types.h"

class QvfsDeltaBlockProto;
class QvfsMigrateImportBlockInfoProto;
class QvfsObjImportBlockInfoProto;

class QvfsDeltaBlockInfo {
 public:
  using StringPtr = std::shared_ptr<std::string>;

  // Offset and length 0, LOCAL, NORMAL, generation -1, location ".wykedata".
  QvfsDeltaBlockInfo();
  // Copies every field; the location and the import records are shared.
  QvfsDeltaBlockInfo(const QvfsDeltaBlockInfo& other) = default;
  QvfsDeltaBlockInfo& operator=(const QvfsDeltaBlockInfo& other) = default;
  virtual ~QvfsDeltaBlockInfo();

  void setFileOffset(int64_t v) { _fileOffset = v; }
  void setNumBytes(int64_t v) { _numBytes = v; }
  void setDeltaGeneration(int64_t v) { _deltaGeneration = v; }
  void setBackendType(int32_t v) { _backendType = v; }
  void setDataType(int32_t v) { _dataType = v; }
  void setBackendLocation(const StringPtr& v) { _backendLocation = v; }
  void setMigrateImportBlock(const std::shared_ptr<QvfsMigrateImportBlockInfoProto>& v) { _migrateImportBlock = v; }
  void setObjImportBlock(const std::shared_ptr<QvfsObjImportBlockInfoProto>& v) { _objImportBlock = v; }

  int64_t getFileOffset() const { return _fileOffset; }
  int64_t getNumBytes() const { return _numBytes; }
  int64_t getDeltaGeneration() const { return _deltaGeneration; }
  int32_t getBackendType() const { return _backendType; }
  int32_t getDataType() const { return _dataType; }
  const StringPtr& getBackendLocation() const { return _backendLocation; }
  const std::shared_ptr<QvfsMigrateImportBlockInfoProto>& getMigrateImportBlock() const { return _migrateImportBlock; }
  const std::shared_ptr<QvfsObjImportBlockInfoProto>& getObjImportBlock() const { return _objImportBlock; }
  StringPtr getBackendTypeStr() const;
  StringPtr getDataTypeStr() const;

  StringPtr toString() const;
  // The encoded-form wrapper of this block (the generation is not carried).
  std::shared_ptr<QvfsDeltaBlockProto> toProto() const;
  // A block from an encoded QvfsDeltaBlock buffer (generation -1; an absent or empty location
  // becomes ".wykedata"); absent when the bytes do not decode.
  static std::shared_ptr<QvfsDeltaBlockInfo> decodeFromBackend(const StringPtr& bytes);

 private:
  int64_t _fileOffset = 0;
  int64_t _numBytes = 0;
  int32_t _backendType = QvfsBackendType_LOCAL;
  int32_t _dataType = QvfsDataType_NORMAL;
  int64_t _deltaGeneration = -1;
  StringPtr _backendLocation;
  std::shared_ptr<QvfsMigrateImportBlockInfoProto> _migrateImportBlock;
  std::shared_ptr<QvfsObjImportBlockInfoProto> _objImportBlock;
};

class QvfsDeltaBlocksInfo {
 public:
  using StringPtr = std::shared_ptr<std::string>;
  using Blocks = std::vector<std::shared_ptr<QvfsDeltaBlockInfo>>;

  QvfsDeltaBlocksInfo();
  explicit QvfsDeltaBlocksInfo(const std::shared_ptr<Blocks>& blocks);
  QvfsDeltaBlocksInfo(const std::shared_ptr<Blocks>& blocks, int64_t deltaGeneration);
  QvfsDeltaBlocksInfo(int64_t fileId, int64_t deltaGeneration);
  virtual ~QvfsDeltaBlocksInfo();

  const std::shared_ptr<Blocks>& getDeltaBlocks() const { return _deltaBlocks; }
  // Adopts the list when the record has none (both holders then share it); else appends.
  void addDeltaBlockInfos(const std::shared_ptr<Blocks>& blocks);
  void addDeltaBlockInfo(const std::shared_ptr<QvfsDeltaBlockInfo>& block);
  // Absent outside the list (a negative index included).
  std::shared_ptr<QvfsDeltaBlockInfo> get(int32_t index) const;

  int64_t getDeltaGeneration() const { return _deltaGeneration; }
  void setDeltaGeneration(int64_t v) { _deltaGeneration = v; }
  int64_t getFileId() const { return _fileId; }
  void setFileId(int64_t v) { _fileId = v; }
  int32_t getDeltaOp() const { return _deltaOp; }
  void setDeltaOp(int32_t v) { _deltaOp = v; }
  bool inSnapshot() const { return _inSnapshot; }
  void setInSnapshot(bool v) { _inSnapshot = v; }
  StringPtr getDeltaOpStr() const;

  StringPtr toString() const;
  std::shared_ptr<std::vector<std::shared_ptr<QvfsDeltaBlockProto>>> toProto() const;
  // The encoded QvfsDeltaBlocks buffer (op NormalBlock).
  StringPtr encode() const;
  // A list from its key ("<fileId>-<deltaGeneration>") and encoded bytes; absent when the bytes
  // do not decode or the key does not give a generation.
  static std::shared_ptr<QvfsDeltaBlocksInfo> decodeFromBackend(const StringPtr& key, const StringPtr& bytes);

 private:
  std::shared_ptr<Blocks> _deltaBlocks;
  int64_t _deltaGeneration = 0;
  int64_t _fileId = -1;
  int32_t _deltaOp = QvfsDeltaOp_NormalBlock;
  bool _inSnapshot = false;
};

// From a key "<fileId>-<deltaGeneration>" (pieces trimmed, empty pieces dropped): the piece, or
// -1 when the key does not have exactly two pieces.
int64_t getFileIdFromKey(const std::shared_ptr<std::string>& key);
int64_t getDeltaGenerationFromKey(const std::shared_ptr<std::string>& key);
