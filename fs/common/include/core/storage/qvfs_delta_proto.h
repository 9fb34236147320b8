// Wrappers of the encoded delta-block tables (see qvfs_fb_wrapper.h for their rules).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/qvfs_fb_wrapper.h"
#include "fbs/qvfs_records_generated.h"

class QvfsMigrateImportBlockInfoProto : public QvfsFbWrapper<QvfsMigrateImportBlockInfo> {
 public:
  QvfsMigrateImportBlockInfoProto() = default;
  QvfsMigrateImportBlockInfoProto(QvfsMigrateImportBlockInfo* element, Bytes parentBytes)
      : QvfsFbWrapper(element, std::move(parentBytes)) {}

  static std::shared_ptr<QvfsMigrateImportBlockInfoProto> fromData(const Bytes& bytes);
  bool decode(const Bytes& bytes) { return decodeBytes(bytes); }
  const Bytes& encode() { return encodeSelf(*this); }
  flatbuffers::Offset<QvfsMigrateImportBlockInfo> toOffset(flatbuffers::FlatBufferBuilder& builder);

  void setInodeId(const Bytes& v);
  const Bytes& getInodeId();

 private:
  Bytes _inodeId;
};

class QvfsObjImportBlockInfoProto : public QvfsFbWrapper<QvfsObjImportBlockInfo> {
 public:
  QvfsObjImportBlockInfoProto() = default;
  QvfsObjImportBlockInfoProto(QvfsObjImportBlockInfo* element, Bytes parentBytes)
      : QvfsFbWrapper(element, std::move(parentBytes)) {}

  static std::shared_ptr<QvfsObjImportBlockInfoProto> fromData(const Bytes& bytes);
  bool decode(const Bytes& bytes) { return decodeBytes(bytes); }
  const Bytes& encode() { return encodeSelf(*this); }
  flatbuffers::Offset<QvfsObjImportBlockInfo> toOffset(flatbuffers::FlatBufferBuilder& builder);

  void setMd5(const Bytes& v);
  const Bytes& getMd5();

 private:
  Bytes _md5;
};

class QvfsDeltaBlockProto : public QvfsFbWrapper<QvfsDeltaBlock> {
 public:
  QvfsDeltaBlockProto() = default;
  QvfsDeltaBlockProto(QvfsDeltaBlock* element, Bytes parentBytes) : QvfsFbWrapper(element, std::move(parentBytes)) {}

  static std::shared_ptr<QvfsDeltaBlockProto> fromData(const Bytes& bytes);
  bool decode(const Bytes& bytes) { return decodeBytes(bytes); }
  const Bytes& encode() { return encodeSelf(*this); }
  flatbuffers::Offset<QvfsDeltaBlock> toOffset(flatbuffers::FlatBufferBuilder& builder);

  void setNumBytes(uint64_t v);
  void setFileOffset(int64_t v);
  void setBackendType(int32_t v);
  void setDataType(int32_t v);
  void setBackendLoc(const Bytes& v);
  void setMigrateImportBlockData(const Bytes& v);
  void setObjImportBlockData(const Bytes& v);

  uint64_t getNumBytes();
  int64_t getFileOffset();
  int32_t getBackendType();
  int32_t getDataType();
  const Bytes& getBackendLoc();
  const Bytes& getMigrateImportBlockData();
  std::shared_ptr<QvfsMigrateImportBlockInfoProto> getMigrateImportBlock();
  const Bytes& getObjImportBlockData();
  std::shared_ptr<QvfsObjImportBlockInfoProto> getObjImportBlock();

 private:
  uint64_t _numBytes = 0;
  int64_t _fileOffset = 0;
  int32_t _backendType = 0;
  int32_t _dataType = 0;
  Bytes _backendLoc;
  Bytes _migrateImportBlockData;
  std::shared_ptr<QvfsMigrateImportBlockInfoProto> _migrateImportBlock;
  Bytes _objImportBlockData;
  std::shared_ptr<QvfsObjImportBlockInfoProto> _objImportBlock;
};

class QvfsDeltaBlocksProto : public QvfsFbWrapper<QvfsDeltaBlocks> {
 public:
  using Blocks = std::vector<std::shared_ptr<QvfsDeltaBlockProto>>;

  QvfsDeltaBlocksProto() = default;
  QvfsDeltaBlocksProto(QvfsDeltaBlocks* element, Bytes parentBytes) : QvfsFbWrapper(element, std::move(parentBytes)) {}

  static std::shared_ptr<QvfsDeltaBlocksProto> fromData(const Bytes& bytes);
  bool decode(const Bytes& bytes) { return decodeBytes(bytes); }
  const Bytes& encode() { return encodeSelf(*this); }
  flatbuffers::Offset<QvfsDeltaBlocks> toOffset(flatbuffers::FlatBufferBuilder& builder);

  void setOp(int32_t v);
  void setBlocks(const std::shared_ptr<Blocks>& v);
  int32_t getOp();
  const std::shared_ptr<Blocks>& getBlocks();

 private:
  int32_t _op = 0;
  std::shared_ptr<Blocks> _blocks;
};
