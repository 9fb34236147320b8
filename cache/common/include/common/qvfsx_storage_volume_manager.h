// One storage volume per data directory for the whole process, created on first use, and the
// rule telling which storage partitions allow short-circuit reads.
//
// Data directories are normalised by dropping trailing slashes ("/" stays "/"). A disk volume is
// made only for one of the local storage node's data directories (QvfsxLocalDataDirs); for any
// other directory create and getOrCreate report 14112 and return null, and the caller reads
// remotely.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class QvoHandleCtx;
class QvfsxStorageVolume;

class QvfsxStorageVolumeManagerImpl {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using CtxPtr = std::shared_ptr<QvoHandleCtx>;
  using VolumePtr = std::shared_ptr<QvfsxStorageVolume>;

  static std::shared_ptr<QvfsxStorageVolumeManagerImpl> getInstance();

  // The present volume when its type matches the word (ignoring case), else a new one.
  VolumePtr create(CtxPtr& ctx, StrPtr dataDir, StrPtr type);
  // The present volume whatever its type, else a new one of the given type.
  VolumePtr getOrCreate(CtxPtr& ctx, StrPtr dataDir, StrPtr type);
  VolumePtr get(StrPtr dataDir);
  void remove(StrPtr dataDir);

 private:
  VolumePtr createInternal(CtxPtr& ctx, const std::string& dataDir, const StrPtr& type);
  // The present entry (with sameTypeOnly, only when its type matches), else createInternal.
  VolumePtr lookupOrCreate(CtxPtr& ctx, const StrPtr& dataDir, const StrPtr& type, bool sameTypeOnly);

  std::mutex _mutex;
  std::unordered_map<std::string, VolumePtr> _volumes;
};

class QvfsxStorageVolumeManager {
 public:
  using StrPtr = QvfsxStorageVolumeManagerImpl::StrPtr;
  using CtxPtr = QvfsxStorageVolumeManagerImpl::CtxPtr;
  using VolumePtr = QvfsxStorageVolumeManagerImpl::VolumePtr;

  QvfsxStorageVolumeManager() = delete;

  static VolumePtr create(CtxPtr& ctx, StrPtr dataDir, StrPtr type) {
    return QvfsxStorageVolumeManagerImpl::getInstance()->create(ctx, std::move(dataDir), std::move(type));
  }
  static VolumePtr getOrCreate(CtxPtr& ctx, StrPtr dataDir, StrPtr type) {
    return QvfsxStorageVolumeManagerImpl::getInstance()->getOrCreate(ctx, std::move(dataDir), std::move(type));
  }
  static VolumePtr get(StrPtr dataDir) { return QvfsxStorageVolumeManagerImpl::getInstance()->get(std::move(dataDir)); }
  static void remove(StrPtr dataDir) { QvfsxStorageVolumeManagerImpl::getInstance()->remove(std::move(dataDir)); }
};

class QvfsxStoragePartitionUtil {
 public:
  static constexpr int32_t STORAGE_PARTITION_ID_INTERVAL = 10;

  QvfsxStoragePartitionUtil() = delete;

  // 9 for a negative id, else its last decimal digit.
  static int32_t getStoragePartitionType(int32_t partitionId) {
    return partitionId < 0 ? 9 : partitionId % STORAGE_PARTITION_ID_INTERVAL;
  }
  static bool supportShortCircuit(int32_t partitionId) {
    const int32_t type = getStoragePartitionType(partitionId);
    return type == 1 || type == 2;
  }
};
