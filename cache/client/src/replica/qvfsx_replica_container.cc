/*
 * Finds the volume reader for a local container and does the bounds arithmetic for slots and
 * location lists that the replica readers share.
 */
#include "qvfsx_replica_container.h"

#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_reading_slot.h"
#include "common/qvfsx_storage_volume.h"
#include "common/qvfsx_storage_volume_manager.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"

namespace qvfsxreplica {

std::shared_ptr<QvfsxVolumeReader> volumeReaderOf(const std::shared_ptr<std::string>& containerPath) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  const auto dataDir = QvfsxPathRule::getDataDirByContainerPath(containerPath);
  const auto volume = QvfsxStorageVolumeManager::getOrCreate(ctx, dataDir, std::make_shared<std::string>("disk"));
  if (!volume || ctx->hasErr()) {
    LOG(WARNING) << "Failed to get storage volume.";
    return nullptr;
  }
  std::shared_ptr<QvfsxVolumeReader> reader;
  volume->open(ctx, containerPath, reader);
  if (!reader || ctx->hasErr()) {
    LOG(WARNING) << "Failed to get volume reader.";
    return nullptr;
  }
  return reader;
}

bool rangeInContainer(const QvfsxReadingSlot& slot, int64_t offset, int64_t length, int64_t& at) {
  int64_t end = 0;
  int64_t last = 0;
  // The end is tested for overflow before it is compared, and the last sum proves that the
  // addition below fits too. A slot at 4096 of size 1000 takes offset 200 and length 300: end is
  // 500 and at becomes 4296. Length 900 gives an end of 1100 and is refused.
  if (offset < 0 || length < 0 || __builtin_add_overflow(offset, length, &end) || end > slot.getSize() ||
      slot.getOffset() < 0 || __builtin_add_overflow(slot.getOffset(), end, &last)) {
    return false;
  }
  at = slot.getOffset() + offset;
  return true;
}

std::shared_ptr<QvfsxBlockletLocationInfo> locationAt(
    const std::shared_ptr<std::vector<std::shared_ptr<QvfsxBlockletLocationInfo>>>& locations, int64_t first,
    int64_t index) {
  if (!locations || locations->empty()) return nullptr;
  // With first 10 and three entries, index 12 gives entry 2, while 9 and 13 give -1 and 3 and so
  // null.
  const int64_t i = index - first;
  return i >= 0 && i < static_cast<int64_t>(locations->size()) ? (*locations)[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace qvfsxreplica
