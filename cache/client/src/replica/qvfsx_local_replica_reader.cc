/*
 * Reads blocklets straight from their container file through a volume reader, without a remote
 * replica. The current slot and the open volume reader are kept between calls, so repeated reads
 * of one blocklet skip the setup. read runs initCurrentBlocklet when the slot changes, checks the
 * range, then reads. Each failure drops both the slot and the volume reader, so the next read
 * starts from a clean state. No lock guards this state, so calls on one reader must not overlap.
 */
#include "replica/qvfsx_local_replica_reader.h"

#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_reading_slot.h"
#include "common/qvfsx_storage_volume.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "qvfsx_replica_container.h"
#include "replica/qvfsx_blocklet_location_info.h"

struct QvfsxLocalReplicaReader::Impl {
  std::shared_ptr<QvfsxCacheEngineClients> engine;
  // Open on the container of the current slot, and kept when the next slot lies in the same
  // container.
  std::shared_ptr<QvfsxVolumeReader> volumeReader;
  std::shared_ptr<QvfsxReadingSlot> slot;
  bool dataVerify = false;

  // Returns 0 once the volume reader is open on the slot's container and any required thumbnail
  // check has passed. On -1 the state may be half set, and the caller must call
  // resetCurrentBlocklet.
  int initCurrentBlocklet(const std::shared_ptr<std::string>& id, const QvfsxBlockletLocationInfo& location,
                          const std::shared_ptr<QvfsxReadingSlot>& newSlot);
  void resetCurrentBlocklet();
};

QvfsxLocalReplicaReader::QvfsxLocalReplicaReader(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                 std::shared_ptr<QvfsxReadCacheContext> context)
    : _impl(std::make_shared<Impl>()) {
  _impl->engine = std::move(engine);
  _impl->dataVerify = context && context->getDataVerify();
}

int QvfsxLocalReplicaReader::read(const std::shared_ptr<std::string>& id,
                                  const std::shared_ptr<QvfsxBlockletLocationInfo>& location, int64_t offset,
                                  int64_t length, char* buffer) {
  CommonTimer timer;
  auto& impl = *_impl;
  // A null location and a location without a reading slot are treated alike: state is dropped and
  // -1 returned.
  const auto slot = location ? location->getReadingSlot() : nullptr;
  if (!slot) {
    impl.resetCurrentBlocklet();
    return -1;
  }
  // An equal slot skips both the opening and the thumbnail check, so data is verified when the
  // slot changes, not on every read.
  if (!impl.slot || !slot->equals(*impl.slot)) {
    if (impl.initCurrentBlocklet(id, *location, slot) != 0) {
      impl.resetCurrentBlocklet();
      return -1;
    }
  }
  if (!impl.volumeReader) {
    LOG(ERROR) << "Container is null for reading blocklet " << QvoStrUtil::toPrint(id);
    impl.resetCurrentBlocklet();
    return -1;
  }
  const auto& path = slot->getContainerPath();
  // A range past the slot would return the next blocklet's bytes.
  int64_t at = 0;
  // On success `at` holds the position in the container, which the volume reader needs in place of
  // the offset in the blocklet.
  if (!qvfsxreplica::rangeInContainer(*slot, offset, length, at)) {
    LOG(WARNING) << "Failed to short-circuit read blocklet " << QvoStrUtil::toPrint(id) << " offset " << offset
                 << " length " << length << " exceeds blocklet size " << slot->getSize();
    impl.resetCurrentBlocklet();
    return -1;
  }
  auto ctx = std::make_shared<QvoHandleCtx>();
  impl.volumeReader->read(ctx, buffer, at, length);
  if (ctx->isOk()) {
    // Only successful reads are counted. The timer started on entry, so the duration includes
    // opening the container and checking the thumbnail when this call did them.
    QvfsxClientMetricsSystem::getInstance()->addLocalRead(length, timer.elapsedMicro());
    VLOG(99) << "Successfully short-circuit read, duration " << timer.elapsed2() << ", path "
             << QvoStrUtil::toPrint(path) << ", offset " << slot->getOffset() << ", blockletId "
             << QvoStrUtil::toPrint(id) << ", offset in blocklet " << offset << ", length " << length;
    return 0;
  }
  LOG(WARNING) << "Failed to short-circuit read blocklet " << QvoStrUtil::toPrint(id) << " from file "
               << QvoStrUtil::toPrint(path) << " as failed to read offset in blocklet " << offset << ", length "
               << length;
  impl.resetCurrentBlocklet();
  return -1;
}

// The reader stays usable: with no slot held, the next read opens the container again.
void QvfsxLocalReplicaReader::close() { _impl->resetCurrentBlocklet(); }

int QvfsxLocalReplicaReader::Impl::initCurrentBlocklet(const std::shared_ptr<std::string>& id,
                                                       const QvfsxBlockletLocationInfo& location,
                                                       const std::shared_ptr<QvfsxReadingSlot>& newSlot) {
  // Set before the steps that can fail. If the caller did not reset after -1, a retry with an
  // equal slot would skip this setup.
  slot = newSlot;
  const auto& path = newSlot->getContainerPath();
  auto ctx = std::make_shared<QvoHandleCtx>();
  // Two blocklets in the same container share one open reader; only a different path closes it and
  // opens another.
  if (!volumeReader || !QvoStrUtil::equals(volumeReader->getPath(), path)) {
    if (volumeReader) {
      volumeReader->close(ctx);
      // The same ctx serves the open below, so an error from the close must not be mistaken for a
      // failed open.
      ctx->clear();
      volumeReader.reset();
    }
    volumeReader = qvfsxreplica::volumeReaderOf(path);
    if (!volumeReader) return -1;
    VLOG(99) << "Open container " << QvoStrUtil::toPrint(path) << " for read";
    volumeReader->open(ctx, false);
    if (ctx->hasErr()) {
      LOG(WARNING) << "Failed to short-circuit read blocklet " << QvoStrUtil::toPrint(id) << " from file "
                   << QvoStrUtil::toPrint(path) << " as failed to open file";
      return -1;
    }
  }
  const auto thumbnail = location.getThumbnail();
  // Verification needs both the context's setting and a thumbnail in the location; lacking either,
  // the blocklet is accepted unchecked.
  if (!dataVerify || QvoStrUtil::isEmpty(thumbnail)) return 0;
  VLOG(99) << "Check thumbnail for blocklet " << QvoStrUtil::toPrint(id);
  // The check is given the slot's offset because the container can hold other blocklets too.
  volumeReader->checkThumbnail(ctx, thumbnail, newSlot->getOffset());
  if (ctx->hasErr()) {
    LOG(ERROR) << "Failed to short-circuit read blocklet " << QvoStrUtil::toPrint(id) << " from file "
               << QvoStrUtil::toPrint(path) << " as data corrupted";
    return -1;
  }
  return 0;
}

// Can be called repeatedly: with no reader open it only clears the slot. The result of the close
// stays in the local ctx and does not reach the caller.
void QvfsxLocalReplicaReader::Impl::resetCurrentBlocklet() {
  slot.reset();
  if (volumeReader) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    volumeReader->close(ctx);
    volumeReader.reset();
  }
}
