// The process-wide blocklet geometry: every blocklet, chunk, group, container and slot size
// follows from one block size in MiB. Made once (by initGlobalConf, or by getGlobalConf from the
// common settings file) and never replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/qvcom_shared_slot.h"

class QvfsxBlockletConf {
 public:
  static constexpr int32_t kDefaultBlockSizeMb = 8;

  // A block size below 1 gives the default geometry.
  explicit QvfsxBlockletConf(int32_t blockSizeMb = kDefaultBlockSizeMb);

  static std::shared_ptr<QvfsxBlockletConf> getGlobalConf();
  static void initGlobalConf(int32_t blockSizeMb);

  int64_t getChunkSize() const { return _chunkSize; }
  uint64_t getBlockletSize() const { return _blockletSize; }
  int32_t getBlockletGroupNum() const { return _blockletGroupNum; }
  int64_t getBlockletGroupSize() const { return _blockletGroupSize; }
  int64_t getContainerSize() const { return _containerSize; }
  // Slot class 0, 1 or 2; not checked.
  int64_t getSlotSize(int32_t slotClass) const { return _slotSizes[slotClass]; }
  int32_t getBlockletNumForContainer(int32_t slotClass) const { return _blockletsPerContainer[slotClass]; }

 private:
  int64_t _chunkSize;
  uint64_t _blockletSize;
  int32_t _blockletGroupNum = 16;
  int64_t _blockletGroupSize;
  int64_t _containerSize;
  int64_t _slotSizes[3];
  int32_t _blockletsPerContainer[3] = {16, 32, 64};

  static QvcomSharedSlot<QvfsxBlockletConf> _blockConfInstance;
  static std::mutex _mutex;
};
