// The record of one block of a file of the namespace service: identity, length, where its data
// lies, CRC-64 and the further per-block metadata; with its encoded (FlatBuffers) form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/qvfs_block_types.h"

class QvfsBlockLocationProto;
class QvfsBlockUCFeatureProto;

class QvfsBlockInfo {
 public:
  using StringPtr = std::shared_ptr<std::string>;
  using Locations = std::vector<std::shared_ptr<QvfsBlockLocationProto>>;

  // Block id 0, length 0, LOCAL, location ".wykedata", offset -1, everything else empty.
  QvfsBlockInfo();

  void setBlockId(int64_t v) { _blockId = v; }
  void setGenerationStamp(int64_t v) { _generationStamp = v; }
  void setVersion(int64_t v) { _version = v; }
  void setOffset(int64_t v) { _offset = v; }
  void setNumBytes(uint64_t v) { _numBytes = v; }
  void setBlockCrc64(uint64_t v) { _blockCrc64 = v; }
  void setReplication(int16_t v) { _replication = v; }
  void setBackendType(int32_t v) { _backendType = v; }
  void setTruncated(bool v) { _truncated = v; }
  void setBackendLocation(const StringPtr& v) { _backendLocation = v; }
  void setLocations(const std::shared_ptr<Locations>& v) { _locations = v; }
  void setUcFeature(const std::shared_ptr<QvfsBlockUCFeatureProto>& v) { _ucFeature = v; }
  // Keeps the key and takes its first "-"-separated piece (trimmed) as the file id.
  void setInodeBlockKey(const StringPtr& key);

  int64_t getBlockId() const { return _blockId; }
  int64_t getGenerationStamp() const { return _generationStamp; }
  uint64_t getNumBytes() const { return _numBytes; }
  int32_t getBackendType() const { return _backendType; }
  uint64_t getBlockCrc64() const { return _blockCrc64; }
  int16_t getReplication() const { return _replication; }
  bool getTruncated() const { return _truncated; }
  int64_t getVersion() const { return _version; }
  int64_t getOffset() const { return _offset; }
  const StringPtr& getBackendLocation() const { return _backendLocation; }
  const std::shared_ptr<Locations>& getLocations() const { return _locations; }
  const std::shared_ptr<QvfsBlockUCFeatureProto>& getUcFeature() const { return _ucFeature; }
  const StringPtr& getInodeBlockKey() const { return _inodeBlockKey; }
  const StringPtr& getFileId() const { return _fileId; }

  // No under-construction feature, or one in state 0.
  bool isCompleteBlock() const;
  StringPtr toString() const;
  // The encoded QvfsFbBlockInfo buffer (the key and file id are not part of it).
  StringPtr encode() const;
  // A record from an encoded buffer stored under `key`; absent when the bytes do not decode.
  static std::shared_ptr<QvfsBlockInfo> decodeFromBackend(const StringPtr& key, const StringPtr& bytes);

 private:
  int64_t _blockId = 0;
  int64_t _generationStamp = 0;
  std::shared_ptr<Locations> _locations;
  uint64_t _numBytes = 0;
  int16_t _replication = 0;
  std::shared_ptr<QvfsBlockUCFeatureProto> _ucFeature;
  int32_t _backendType = QvfsBackendType_LOCAL;
  StringPtr _backendLocation;
  bool _truncated = false;
  uint64_t _blockCrc64 = 0;
  int64_t _offset = -1;
  StringPtr _inodeBlockKey;
  StringPtr _fileId;
  int64_t _version = 0;
};
