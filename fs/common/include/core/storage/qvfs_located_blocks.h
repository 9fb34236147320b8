// Where the blocks of one file lie: its length and state, its located blocks in file order, its
// last block and its delta blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_block.h"

class QvfsFileEncryptionInfo;

class QvfsLocatedBlocksInfo {
 public:
  using Blocks = std::vector<std::shared_ptr<QvfsLocatedBlock>>;
  using Deltas = std::vector<std::shared_ptr<QvfsDeltaBlocksInfo>>;

  // Absent lists become empty ones; present lists are shared.
  QvfsLocatedBlocksInfo(int64_t fileLength, bool underConstruction, const std::shared_ptr<Blocks>& blocks,
                        const std::shared_ptr<QvfsLocatedBlock>& lastLocatedBlock, bool isLastBlockComplete,
                        const std::shared_ptr<QvfsFileEncryptionInfo>& fileEncryptionInfo, int64_t fileId,
                        const std::shared_ptr<Deltas>& deltaBlocks);
  virtual ~QvfsLocatedBlocksInfo();

  const std::shared_ptr<Blocks>& getLocatedBlocks() const { return _blocks; }
  const std::shared_ptr<Deltas>& getDeltaBlocks() const { return _deltaBlocks; }
  // Appended without checking the order.
  void addLocatedBlock(const std::shared_ptr<QvfsLocatedBlock>& block) { _blocks->push_back(block); }
  // Absent outside [0, locatedBlockCount()).
  std::shared_ptr<QvfsLocatedBlock> get(int32_t index) const;
  int32_t locatedBlockCount() const { return static_cast<int32_t>(_blocks->size()); }

  int64_t getFileLength() const { return _fileLength; }
  void setFileLength(int64_t v) { _fileLength = v; }
  bool isUnderConstruction() const { return _underConstruction; }
  void setUnderConstruction(bool v) { _underConstruction = v; }
  const std::shared_ptr<QvfsLocatedBlock>& getLastLocatedBlock() const { return _lastLocatedBlock; }
  void setLastLocatedBlock(const std::shared_ptr<QvfsLocatedBlock>& v) { _lastLocatedBlock = v; }
  bool isLastBlockComplete() const { return _isLastBlockComplete; }
  void setIsLastBlockComplete(bool v) { _isLastBlockComplete = v; }
  int64_t getFileId() const { return _fileId; }
  void setFileId(int64_t v) { _fileId = v; }
  const std::shared_ptr<QvfsFileEncryptionInfo>& getFileEncryptionInfo() const { return _fileEncryptionInfo; }

  static bool locatedBlockComp(const std::shared_ptr<QvfsLocatedBlock>& a, const std::shared_ptr<QvfsLocatedBlock>& b);
  // The block holding the byte at `offset`; the last block at or past the file length; absent in
  // a gap or outside the listed blocks.
  std::shared_ptr<QvfsLocatedBlock> findBlock(int64_t offset) const;
  // Merges blocks in ascending order: equal start offsets replace, others are inserted in
  // place. False, with the merge made so far, when the new list skips an old block.
  bool insertRange(const std::shared_ptr<Blocks>& newBlocks);
  // Takes a later answer for the same file: its length, state and last block, its blocks merged
  // in (insertRange, whose result it returns) and its delta blocks added.
  bool merge(const QvfsLocatedBlocksInfo& later);
  static int32_t getInsertIndex(int32_t binSearchResult) {
    return binSearchResult >= 0 ? binSearchResult : -(binSearchResult + 1);
  }
  // Replaces the first entry of the same delta generation (the new one goes to the end).
  void addDeltaBlock(const std::shared_ptr<QvfsDeltaBlocksInfo>& deltaBlock);
  void addDeltaBlocks(const std::shared_ptr<Deltas>& deltaBlocks);
  std::shared_ptr<std::string> toString() const;

 private:
  int64_t _fileLength;
  std::shared_ptr<Blocks> _blocks;
  bool _underConstruction;
  std::shared_ptr<QvfsLocatedBlock> _lastLocatedBlock;
  bool _isLastBlockComplete;
  std::shared_ptr<QvfsFileEncryptionInfo> _fileEncryptionInfo;
  std::shared_ptr<Deltas> _deltaBlocks;
  int64_t _fileId;
};
