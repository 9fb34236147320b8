// Blocks of a file of the namespace service: the extended block (block pool and block record),
// the located block (the block placed in its file with its locations and access token), and a
// data-node description with the storage of one replica.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/qvfs_url.h"
#include "core/storage/qvfs_block_info.h"
#include "core/storage/qvfs_datanode.h"

class QvfsExtendedBlock {
 public:
  using StringPtr = std::shared_ptr<std::string>;

  // No pool id; a new record (block id, length and generation stamp 0, LOCAL).
  QvfsExtendedBlock();
  QvfsExtendedBlock(const StringPtr& poolId, int64_t blockId, int64_t numBytes, int64_t generationStamp);
  QvfsExtendedBlock(const StringPtr& poolId, int64_t blockId);
  // Shares both the pool id and the record.
  QvfsExtendedBlock(const StringPtr& poolId, const std::shared_ptr<QvfsBlockInfo>& block);
  // A new record holding the source's identity, length, backend and CRC-64; the pool id shared.
  QvfsExtendedBlock(const QvfsExtendedBlock& other);
  QvfsExtendedBlock& operator=(const QvfsExtendedBlock& other) = delete;
  virtual ~QvfsExtendedBlock();

  int64_t getBlockId() const { return _block->getBlockId(); }
  void setBlockId(int64_t v) { _block->setBlockId(v); }
  int64_t getNumBytes() const { return static_cast<int64_t>(_block->getNumBytes()); }
  void setNumBytes(int64_t v) { _block->setNumBytes(static_cast<uint64_t>(v)); }
  int64_t getGenerationStamp() const { return _block->getGenerationStamp(); }
  void setGenerationStamp(int64_t v) { _block->setGenerationStamp(v); }
  int32_t getBackendType() const { return _block->getBackendType(); }
  void setBackendType(int32_t v) { _block->setBackendType(v); }
  const StringPtr& getBackendLocation() const { return _block->getBackendLocation(); }
  void setBackendLocation(const StringPtr& v) { _block->setBackendLocation(v); }
  uint64_t getBlockCrc64() const { return _block->getBlockCrc64(); }
  void setBlockCrc64(uint64_t v) { _block->setBlockCrc64(v); }

  const StringPtr& getPoolId() const { return _poolId; }
  const StringPtr& getBlockPoolId() const { return _poolId; }
  void setPoolId(const StringPtr& v) { _poolId = v; }
  const std::shared_ptr<QvfsBlockInfo>& getBlockInfo() const { return _block; }

  // A new record with the block's id, length, generation stamp and CRC-64; absent for none.
  static std::shared_ptr<QvfsBlockInfo> getLocalBlock(const std::shared_ptr<QvfsExtendedBlock>& block);
  // "blk_" and the block id.
  StringPtr getBlockName() const;
  // "<pool id>:<record text>".
  std::string toString() const;
  // Same block id and pool id (two absent pool ids are equal).
  bool equals(const std::shared_ptr<QvfsExtendedBlock>& other) const;

 private:
  std::shared_ptr<QvfsBlockInfo> _block;
  StringPtr _poolId;
};

class QvfsDatanodeInfoWithStorage : public QvfsDatanodeInfo {
 public:
  QvfsDatanodeInfoWithStorage(const std::shared_ptr<QvfsDatanodeInfo>& from, const QvfsStringPtr& storageID,
                              int32_t storageType);
  ~QvfsDatanodeInfoWithStorage() override;

  const QvfsStringPtr& getStorageID() const { return _storageID; }
  int32_t getStorageType() const { return _storageType; }

 private:
  QvfsStringPtr _storageID;
  int32_t _storageType;
};

class QvfsLocatedBlock {
 public:
  using StringPtr = std::shared_ptr<std::string>;
  using Locations = std::vector<std::shared_ptr<QvfsDatanodeInfoWithStorage>>;
  using DatanodeInfos = std::vector<std::shared_ptr<QvfsDatanodeInfo>>;
  using StorageIds = std::vector<StringPtr>;
  using StorageTypes = std::vector<int32_t>;

  // A default block, empty location lists, start offset 0.
  QvfsLocatedBlock();
  // Start offset -1, not corrupt, no storage data.
  QvfsLocatedBlock(const std::shared_ptr<QvfsExtendedBlock>& block, const std::shared_ptr<DatanodeInfos>& locations);
  QvfsLocatedBlock(const std::shared_ptr<QvfsExtendedBlock>& block, const std::shared_ptr<DatanodeInfos>& locations,
                   const std::shared_ptr<StorageIds>& storageIDs, const std::shared_ptr<StorageTypes>& storageTypes,
                   int64_t startOffset, bool corrupt, const std::shared_ptr<DatanodeInfos>& cachedLocations);
  // Copies the extended block (a new record); shares locations, storage lists and token; empty
  // cached locations.
  QvfsLocatedBlock(QvfsLocatedBlock& other);
  QvfsLocatedBlock& operator=(const QvfsLocatedBlock& other) = delete;
  virtual ~QvfsLocatedBlock();

  const std::shared_ptr<QvfsExtendedBlock>& getBlock() const { return _block; }
  int64_t getBlockId() const { return _block->getBlockId(); }
  void setBlockId(int64_t v) { _block->setBlockId(v); }
  int64_t getGenerationStamp() const { return _block->getGenerationStamp(); }
  void setGenerationStamp(int64_t v) { _block->setGenerationStamp(v); }
  int64_t getNumBytes() const { return _block->getNumBytes(); }
  void setNumBytes(int64_t v) { _block->setNumBytes(v); }
  int64_t getBlockSize() const { return _block->getNumBytes(); }
  int32_t getBackendType() const { return _block->getBackendType(); }
  void setBackendType(int32_t v) { _block->setBackendType(v); }
  const StringPtr& getBackendLocation() const { return _block->getBackendLocation(); }
  void setBackendLocation(const StringPtr& v) { _block->setBackendLocation(v); }
  const StringPtr& getPoolId() const { return _block->getPoolId(); }
  void setPoolId(const StringPtr& v) { _block->setPoolId(v); }
  uint64_t getBlockCrc64() const { return _block->getBlockCrc64(); }
  void setBlockCrc64(uint64_t v) { _block->setBlockCrc64(v); }

  int64_t getStartOffset() const { return _startOffset; }
  void setStartOffset(int64_t v) { _startOffset = v; }
  bool isCorrupt() const { return _corrupt; }
  void setCorrupt(bool v) { _corrupt = v; }
  const std::shared_ptr<QvfsToken>& getToken() const { return _blockToken; }
  void setToken(const std::shared_ptr<QvfsToken>& v) { _blockToken = v; }

  const std::shared_ptr<Locations>& getLocationsWithStorages() const { return _locations; }
  std::shared_ptr<DatanodeInfos> getLocations() const;
  const std::shared_ptr<StorageIds>& getStorageIDs() const { return _storageIDs; }
  const std::shared_ptr<StorageTypes>& getStorageTypes() const { return _storageTypes; }
  const std::shared_ptr<DatanodeInfos>& getCachedLocations() const { return _cachedLocations; }
  // Adopts the list (an absent one becomes empty); storage lists unchanged.
  void setLocations(const std::shared_ptr<Locations>& locations);
  // Entries that already carry storage stay the same objects; others are wrapped.
  void setLocations(const std::shared_ptr<DatanodeInfos>& locations);
  // Storage lists resized to the locations and filled from them.
  void updateCachedStorageInfo();
  std::string toString() const;

 private:
  std::shared_ptr<QvfsExtendedBlock> _block;
  int64_t _startOffset = 0;
  std::shared_ptr<Locations> _locations;
  std::shared_ptr<StorageIds> _storageIDs;
  std::shared_ptr<StorageTypes> _storageTypes;
  bool _corrupt = false;
  std::shared_ptr<QvfsToken> _blockToken;
  std::shared_ptr<DatanodeInfos> _cachedLocations;
};
