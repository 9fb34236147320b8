// One slice of a file's read map: the file bytes [file offset, file offset + size) and where they
// lie: a base block (block id, backend location) or a delta block (generation, index in its
// generation, data type, slice type, migrate file id), from `block offset` of the stored data.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "core/storage/qvfs_block_types.h"

enum SliceType : int32_t {
  Normal = 0,
  MigrateImport = 1,
  ObjDataImport = 2,
};

class QvfsReadSlice {
 public:
  using StringPtr = std::shared_ptr<std::string>;

  QvfsReadSlice() = default;
  QvfsReadSlice(const QvfsReadSlice& other) = default;
  QvfsReadSlice& operator=(const QvfsReadSlice& other) = default;
  virtual ~QvfsReadSlice() = default;

  void setSize(int64_t v) { _size = v; }
  void setFileOffset(int64_t v) { _fileOffset = v; }
  void setBlockOffset(int64_t v) { _blockOffset = v; }
  void setBackendLocation(const StringPtr& v) { _backendLocation = v; }
  void setBlockId(int64_t v) { _blockId = v; }
  void setType(QvfsBackendType v) { _type = v; }
  void setIsDeltaBlock(bool v) { _isDeltaBlock = v; }
  void setGeneration(int64_t v) { _generation = v; }
  void setSliceIndex(int32_t v) { _sliceIndex = v; }
  void setDataType(QvfsDataType v) { _dataType = v; }
  void setSliceType(SliceType v) { _sliceType = v; }
  void setMigrateFileId(const StringPtr& v) { _migrateFileId = v; }

  int64_t getSize() const { return _size; }
  int64_t getFileOffset() const { return _fileOffset; }
  int64_t getBlockOffset() const { return _blockOffset; }
  const StringPtr& getBackendLocation() const { return _backendLocation; }
  int64_t getBlockId() const { return _blockId; }
  QvfsBackendType getType() const { return _type; }
  bool isDeltaBlock() const { return _isDeltaBlock; }
  int64_t getGeneration() const { return _generation; }
  int32_t getSliceIndex() const { return _sliceIndex; }
  QvfsDataType getDataType() const { return _dataType; }
  SliceType getSliceType() const { return _sliceType; }
  const StringPtr& getMigrateFileId() const { return _migrateFileId; }

  int64_t getEndPos() const { return _fileOffset + _size; }
  // "Normal", "MigrateImport", "ObjDataImport", or "unknown".
  StringPtr getSliceTypeStr() const;
  // The text form of log lines.
  std::string toString() const;

 private:
  int64_t _size = 0;
  int64_t _fileOffset = 0;
  int64_t _blockOffset = 0;
  StringPtr _backendLocation;
  int64_t _blockId = -1;
  QvfsBackendType _type = QvfsBackendType_LOCAL;
  bool _isDeltaBlock = false;
  int64_t _generation = 0;
  int32_t _sliceIndex = 0;
  QvfsDataType _dataType = QvfsDataType_NORMAL;
  SliceType _sliceType = Normal;
  StringPtr _migrateFileId;
};

std::ostream& operator<<(std::ostream& out, const QvfsReadSlice& slice);
