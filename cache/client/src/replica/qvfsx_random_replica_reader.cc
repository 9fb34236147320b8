/*
 * Serves a random read of one blocklet range, first from a container on the local disks, then from
 * the replica hosts one after another. A source that fails is switched off in the caller's
 * location object, so the next read through that object skips it. A local read reuses the one kept
 * container where it still fits, checks the thumbnail before the blocklet's first data when
 * verification is on, and keeps the container only after success. Remote reads record per host and
 * blocklet whether the data arrived, which decides if a later read verifies it again.
 */
#include "replica/qvfsx_random_replica_reader.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_reading_slot.h"
#include "common/qvfsx_storage_volume.h"
#include "common/qvfsx_util.h"
#include "core/qvcom_safe_map.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_client_random_download_call.h"
#include "qvfsx_replica_container.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_cache_read_request.h"

struct QvfsxRandomReplicaReader::Impl {
  std::shared_ptr<QvfsxCacheEngineClients> engine;
  std::shared_ptr<QvfsxReadCacheContext> context;
  int64_t blockletSize = 0;
  bool dataVerify = false;
  std::mutex thumbnailMutex;
  // One flag per blocklet of the file, filled only when dataVerify is set. Guarded by
  // thumbnailMutex because vector<bool> packs neighbouring flags together, so unlocked writes to
  // different indexes would still race.
  std::vector<bool> thumbnailDone;
  // Keyed by host address, a dash and the blocklet id. A recorded true lets later reads of that
  // pair go without verification.
  QvcomSafeHashMap<std::string, bool> hostResults;
  // A negative value leaves the choice of the first replica to TransferTry.
  std::atomic<int32_t> trialStart{-1};
  // The open container of the blocklet and slot last read locally, kept for the next read of that
  // blocklet in that slot. Only dropped, never closed here: a call still reading through it holds
  // it, and the last holder's destructor closes the file.
  // Kept only while the local data directories stay as they were listed when it was opened, and
  // for a new location of the slot only while its path still names the file held.
  std::mutex keptMutex;
  // Null means that no container is kept, whatever keptBlocklet and keptList still hold.
  std::shared_ptr<QvfsxReadingSlot> keptSlot;
  std::string keptBlocklet;
  std::shared_ptr<QvfsxVolumeReader> keptReader;
  uint64_t keptList = 0;

  std::shared_ptr<QvfsxVolumeReader> keptFor(const std::shared_ptr<QvfsxReadingSlot>& slot,
                                             const std::string& blocklet);
  void keep(const std::shared_ptr<QvfsxReadingSlot>& slot, const std::string& blocklet,
            const std::shared_ptr<QvfsxVolumeReader>& reader, uint64_t list);
  void forget(const std::shared_ptr<QvfsxVolumeReader>& reader);
  std::shared_ptr<QvfsxVolumeReader> openContainer(const std::string& idText,
                                                   const std::shared_ptr<std::string>& containerPath);

  int readContainer(int64_t index, const std::shared_ptr<std::string>& id, int64_t offset, int64_t length,
                    char* buffer, const QvfsxBlockletLocationInfo& location);
  int readRemote(const std::shared_ptr<std::string>& id, int64_t offset, int64_t length, char* buffer,
                 const std::shared_ptr<std::string>& address);
};

QvfsxRandomReplicaReader::QvfsxRandomReplicaReader(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                   std::shared_ptr<QvfsxReadCacheContext> context)
    : _impl(std::make_shared<Impl>()) {
  _impl->engine = std::move(engine);
  _impl->context = std::move(context);
  _impl->blockletSize = static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
  _impl->dataVerify = _impl->context && _impl->context->getDataVerify();
  if (_impl->dataVerify && _impl->blockletSize > 0) {
    const auto& file = _impl->context->getFileletStatus();
    const int64_t size = file ? file->getSize() : 0;
    // Rounds up so that a partial last blocklet gets a flag: a blocklet size of 100 and a file of
    // 250 bytes give (250 + 99) / 100 = 3 flags. With no flags, readContainer refuses each index
    // while dataVerify is set, and the read moves on to the remote hosts.
    _impl->thumbnailDone.assign(size > 0 ? static_cast<std::size_t>((size + _impl->blockletSize - 1) / _impl->blockletSize) : 0,
                                false);
  }
}

void QvfsxRandomReplicaReader::setTrialStart(int32_t start) { _impl->trialStart.store(start); }

// A null reader makes forget drop whichever container is kept.
void QvfsxRandomReplicaReader::close() { _impl->forget(nullptr); }

int QvfsxRandomReplicaReader::read(const std::shared_ptr<QvfsxBlockletLocationInfo>& location,
                                   const std::shared_ptr<QvfsxCacheReadRequest>& request) {
  if (!location || !request) return -1;
  CommonTimer timer;
  auto& impl = *_impl;
  if (location->getIsLocal()) {
    if (impl.readContainer(request->blockletIndex, request->blockletId, request->offset, request->length,
                           request->buffer, *location) == 0) {
      request->readSource = QvfsxCacheReadRequest::kSourceLocal;
      QvfsxClientMetricsSystem::getInstance()->addLocalRead(request->length, timer.elapsedMilli());
      return 0;
    }
    // The caller's object is changed, so later reads with it go straight to the remote hosts
    // instead of failing on the same container again.
    location->setIsLocal(false);
  }
  if (!location->getIsRemote()) return -1;
  // The vector is a copy, so the trial cannot reorder or shorten the location's own list; the
  // address strings stay shared.
  auto replicas = std::make_shared<std::vector<std::shared_ptr<std::string>>>();
  if (const auto l = location->getLocations()) replicas->assign(l->begin(), l->end());
  const int32_t start = impl.trialStart.load();
  // The start wraps around the replica count: start 7 with 3 replicas begins at index 1. The test
  // for an empty list has to come first, as a modulo by zero is undefined.
  TransferTry attempt = start < 0 || replicas->empty()
                            ? TransferTry(replicas)
                            : TransferTry(replicas, start % static_cast<int32_t>(replicas->size()));
  if (attempt.getReplica() == 0) {
    LOG(WARNING) << "Failed to find any replica for random read";
    location->setIsRemote(false);
    return -1;
  }
  // Each attempt asks for the full range into the start of the buffer, so nothing a failed host
  // left there is relied on. A null address ends the trial.
  for (auto address = attempt.nextAddress(); address; address = attempt.nextAddress()) {
    if (impl.readRemote(request->blockletId, request->offset, request->length, request->buffer, address) == 0) {
      request->readSource = QvfsxCacheReadRequest::kSourceRemote;
      QvfsxClientMetricsSystem::getInstance()->addRemoteRead(request->length, timer.elapsedMilli());
      return 0;
    }
  }
  // Local reading is already off at this point, so the next read with this location returns -1 at
  // once, until the caller sets a flag again or brings a new location.
  location->setIsRemote(false);
  return -1;
}

int QvfsxRandomReplicaReader::Impl::readContainer(int64_t index, const std::shared_ptr<std::string>& id,
                                                  int64_t offset, int64_t length, char* buffer,
                                                  const QvfsxBlockletLocationInfo& location) {
  const auto slot = location.getReadingSlot();
  if (!slot) return -1;
  const auto& containerPath = slot->getContainerPath();
  const std::string idText = QvoStrUtil::toPrint(id);
  // One entry per blocklet of the file: an index past them cannot have its thumbnail recorded.
  if (dataVerify && (index < 0 || index >= static_cast<int64_t>(thumbnailDone.size()))) {
    LOG(WARNING) << "Failed to short-circuit random read blocklet " << idText << " as blocklet index " << index
                 << " is outside the file";
    return -1;
  }
  CommonTimer timer;
  // Taken before the container is looked up or opened. If the directories change in between, the
  // number stored by keep is already old and the next keptFor drops the container; taken
  // afterwards, it would pass off a container of the old listing as current.
  const uint64_t list = QvfsxLocalDataDirs::generation();
  auto reader = keptFor(slot, idText);
  if (!reader) reader = openContainer(idText, containerPath);
  if (!reader) return -1;
  auto ctx = std::make_shared<QvoHandleCtx>();
  if (dataVerify) {
    // The lock covers only the flag, not the check itself. Two threads may therefore both check
    // the same blocklet, which costs time but ends in the same flag.
    bool done;
    {
      std::lock_guard<std::mutex> lock(thumbnailMutex);
      done = thumbnailDone[static_cast<std::size_t>(index)];
    }
    if (!done) {
      const auto thumbnail = location.getThumbnail();
      if (!QvoStrUtil::isEmpty(thumbnail)) {
        VLOG(99) << "Check thumbnail for blocklet " << idText;
        // Gets the slot's offset and not the requested one, because the flag set below stands for
        // the blocklet as a whole and spares later reads at other offsets the check.
        reader->checkThumbnail(ctx, thumbnail, slot->getOffset());
        if (ctx->hasErr()) {
          LOG(ERROR) << "Failed to short-circuit random read blocklet " << idText << " from file "
                     << QvoStrUtil::toPrint(containerPath) << " as data corrupted";
          forget(reader);
          return -1;
        }
      }
      std::lock_guard<std::mutex> lock(thumbnailMutex);
      thumbnailDone[static_cast<std::size_t>(index)] = true;
    }
  }
  int64_t at = 0;
  // Request offsets count from the blocklet's start, while the reader wants a position in the
  // container. The value of at is set only when the range fits, so it must not be used after a
  // false.
  if (!qvfsxreplica::rangeInContainer(*slot, offset, length, at)) {
    LOG(WARNING) << "Failed to short-circuit random read blocklet " << idText << " offset " << offset << " length "
                 << length << " exceeds blocklet size " << slot->getSize();
    forget(reader);
    return -1;
  }
  reader->read(ctx, buffer, at, length);
  if (ctx->hasErr()) {
    LOG(WARNING) << "Failed to short-circuit random read blocklet " << idText << " offset " << offset
                 << " from container " << QvoStrUtil::toPrint(containerPath) << ", duration = " << timer.elapsed2();
    forget(reader);
    return -1;
  }
  VLOG(99) << "Successfully random read blocklet " << idText << " offset " << offset << " from container "
           << QvoStrUtil::toPrint(containerPath) << ", length = " << length << ", duration = " << timer.elapsed2();
  // Only a container that has just delivered data is kept. When two threads opened one each, the
  // later call here replaces the earlier one's, which lives on until its last user lets go.
  keep(slot, idText, reader, list);
  return 0;
}

std::shared_ptr<QvfsxVolumeReader> QvfsxRandomReplicaReader::Impl::openContainer(
    const std::string& idText, const std::shared_ptr<std::string>& containerPath) {
  auto reader = qvfsxreplica::volumeReaderOf(containerPath);
  if (!reader) return nullptr;
  auto ctx = std::make_shared<QvoHandleCtx>();
  VLOG(99) << "Open container " << QvoStrUtil::toPrint(containerPath) << " for random read";
  // volumeReaderOf hands over a reader that is not open yet. One that fails to open is let go
  // here, so callers get either an open reader or null.
  reader->open(ctx, false);
  if (ctx->hasErr()) {
    LOG(WARNING) << "Failed to short-circuit random read blocklet " << idText << " because of fail to open file "
                 << QvoStrUtil::toPrint(containerPath);
    return nullptr;
  }
  return reader;
}

// The kept container when it was opened for this blocklet and slot; anything else lets it go. A
// new location (another slot object with the same path, offset and size) takes it only while the
// path still names the file held: the storage node may have dropped that container and made a new
// one under its id.
std::shared_ptr<QvfsxVolumeReader> QvfsxRandomReplicaReader::Impl::keptFor(
    const std::shared_ptr<QvfsxReadingSlot>& slot, const std::string& blocklet) {
  std::shared_ptr<QvfsxVolumeReader> dropped;
  std::shared_ptr<QvfsxVolumeReader> reader;
  {
    std::lock_guard<std::mutex> lock(keptMutex);
    // The null test must stay first, since equals is given the dereferenced slot. A mismatch drops
    // the kept container at once, even if the caller then fails to open another.
    if (!keptSlot || keptBlocklet != blocklet || !slot->equals(*keptSlot) ||
        keptList != QvfsxLocalDataDirs::generation()) {
      dropped = std::move(keptReader);
      keptSlot.reset();
      return nullptr;
    }
    if (keptSlot == slot) return keptReader;
    reader = keptReader;
  }
  // Asked without holding keptMutex, so a slow path check does not hold up other readers. The kept
  // state can change meanwhile, which is why it is compared again below.
  if (!reader->namesOpenFile()) {
    forget(reader);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(keptMutex);
  // Taking over the new slot object lets the next read with it return early above, without the
  // path check. If another thread has replaced or dropped the container by now, the kept state is
  // left alone and this reader still serves the current call.
  if (keptReader == reader) keptSlot = slot;
  return reader;
}

void QvfsxRandomReplicaReader::Impl::keep(const std::shared_ptr<QvfsxReadingSlot>& slot, const std::string& blocklet,
                                          const std::shared_ptr<QvfsxVolumeReader>& reader, uint64_t list) {
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // file is closed once the mutex is free. Swapping the two lines would close it under the lock.
  // The same order matters in forget.
  std::shared_ptr<QvfsxVolumeReader> dropped;
  std::lock_guard<std::mutex> lock(keptMutex);
  // The container came from keptFor, which has already stored the current slot, so nothing is left
  // to update.
  if (keptReader == reader) return;
  dropped = std::move(keptReader);
  keptSlot = slot;
  keptBlocklet = blocklet;
  keptReader = reader;
  keptList = list;
}

void QvfsxRandomReplicaReader::Impl::forget(const std::shared_ptr<QvfsxVolumeReader>& reader) {
  std::shared_ptr<QvfsxVolumeReader> dropped;
  std::lock_guard<std::mutex> lock(keptMutex);
  // A failing call may drop only the container it used itself; another thread may have kept a
  // different one since.
  if (reader && keptReader != reader) return;
  dropped = std::move(keptReader);
  keptSlot.reset();
}

int QvfsxRandomReplicaReader::Impl::readRemote(const std::shared_ptr<std::string>& id, int64_t offset,
                                               int64_t length, char* buffer,
                                               const std::shared_ptr<std::string>& address) {
  CommonTimer timer;
  const std::string key = *address + "-" + QvoStrUtil::toPrint(id);
  const auto known = hostResults.get(key);
  // Verifies while no success is recorded for this host and blocklet. A success at one host says
  // nothing about the copy at another, hence the address in the key.
  const bool verify = dataVerify && !(known && *known);
  auto call = std::make_shared<QvfsxClientRandomDownloadCall>(engine, context, id, offset, length, address, verify);
  const int result = call->getBuffer(buffer);
  if (result != 0) {
    hostResults.insert(key, false);
    LOG(WARNING) << "Failed to random read blocklet " << QvoStrUtil::toPrint(id) << " offset " << offset
                 << " from remote host " << *address << ", data verify " << QvoStrUtil::trueOrFalse(verify)
                 << ", duration = " << timer.elapsed2();
  } else {
    hostResults.insert(key, true);
    VLOG(99) << "Successfully random read blocklet " << QvoStrUtil::toPrint(id) << " offset " << offset
             << " from remote host " << *address << ", data verify " << QvoStrUtil::trueOrFalse(verify)
             << ", duration = " << timer.elapsed2();
  }
  return result;
}
