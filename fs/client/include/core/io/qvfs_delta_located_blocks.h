// The read map of one byte range of a file: its base blocks, the delta generations on top of them
// (newer generations and later blocks of a generation win) and zero-filled gaps, flattened into
// non-overlapping read slices keyed by file offset. Built once by `init`; afterwards only looked
// up, from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ccapi/qvfs_status.h"
#include "core/io/qvfs_read_slice.h"
#include "core/qvcom_safe_map.h"

class QvfsDeltaBlockInfo;
class QvfsDeltaBlocksInfo;
class QvfsLocatedBlock;
class QvfsLocatedBlocksInfo;

class QvfsDeltaLocatedBlocks {
 public:
  using ReadSlices = std::map<int64_t, std::shared_ptr<QvfsReadSlice>>;

  QvfsDeltaLocatedBlocks(int64_t rangeOffset, int64_t rangeLength, std::shared_ptr<QvfsLocatedBlocksInfo> info);
  virtual ~QvfsDeltaLocatedBlocks();
  QvfsDeltaLocatedBlocks(const QvfsDeltaLocatedBlocks&) = delete;
  QvfsDeltaLocatedBlocks& operator=(const QvfsDeltaLocatedBlocks&) = delete;

  QvfsStatusPtr init();
  // The slice holding `offset`; `slice` is left alone on failure (30005 for an empty map, 30002
  // when no slice holds the offset).
  QvfsStatusPtr findSlice(int64_t offset, std::shared_ptr<QvfsReadSlice>& slice) const;
  std::shared_ptr<QvfsLocatedBlock> findLocatedBlock(int64_t blockId) const;
  std::shared_ptr<QvfsDeltaBlockInfo> findDeltaBlockInfo(int64_t generation, int32_t index) const;
  bool hasDeltaSlice() const { return _hasDeltaSlice; }
  bool hasMigrateSlice() const { return _hasMigrateSlice; }
  const ReadSlices& getReadSlices() const { return _readSlices; }

 private:
  // 30002 when the base slice of `block` shares bytes with one placed before it, or its block id
  // names a block placed at another offset.
  QvfsStatusPtr overlapping(const QvfsLocatedBlock& block, const QvfsReadSlice& slice) const;
  QvfsStatusPtr insertBlocks(const std::shared_ptr<QvfsDeltaBlocksInfo>& blocks);
  QvfsStatusPtr insertNormalDeltaBlock(int64_t generation, int32_t index, const QvfsDeltaBlockInfo& block);
  QvfsStatusPtr insertMigrateImportBlock(int64_t generation, const QvfsDeltaBlockInfo& block);
  std::shared_ptr<QvfsReadSlice> makeNormalDeltaSlice(int64_t generation, int32_t index, SliceType sliceType,
                                                      const QvfsDeltaBlockInfo& block) const;
  // Places `slice` over [its file offset, its end), cutting every slice it overlaps.
  void overlay(const std::shared_ptr<QvfsReadSlice>& slice);
  void zeroFill();
  std::string slicesText() const;

  int64_t _rangeOffset;
  int64_t _rangeLength;
  std::shared_ptr<QvfsLocatedBlocksInfo> _info;
  QvcomSafeHashMap<int64_t, std::shared_ptr<QvfsLocatedBlock>> _blocksById;
  QvcomSafeOrderedMap<int64_t, std::shared_ptr<QvfsDeltaBlocksInfo>> _deltasByGeneration;
  ReadSlices _readSlices;
  bool _hasDeltaSlice = false;
  bool _hasMigrateSlice = false;
};
