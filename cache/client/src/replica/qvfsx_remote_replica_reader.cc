/*
 * Reads blocklet ranges over one download call that stays open between reads, and requests the
 * following chunk ahead of time. A read reuses the open call when its host is also listed for the
 * wanted blocklet; otherwise, or when that fails, it opens calls to the replica hosts in turn and
 * leaves the first that delivers open. updateLocationInfo has to supply the locations first, or no
 * replica is found. No lock guards the shared state, including the current trial and log prefix,
 * so calls on one reader must not overlap.
 */
#include "replica/qvfsx_remote_replica_reader.h"

#include <algorithm>

#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_client_download_call.h"
#include "qvfsx_replica_container.h"
#include "replica/qvfsx_blocklet_location_info.h"

namespace {

// A missing location or a missing host list gives an empty vector, never null, so callers can pass
// the result straight to TransferTry.
std::shared_ptr<std::vector<std::shared_ptr<std::string>>> replicasOf(const QvfsxBlockletLocationInfo* location) {
  auto out = std::make_shared<std::vector<std::shared_ptr<std::string>>>();
  if (location) {
    if (const auto l = location->getLocations()) out->assign(l->begin(), l->end());
  }
  return out;
}

}  // namespace

struct QvfsxRemoteReplicaReader::Impl {
  std::shared_ptr<QvfsxCacheEngineClients> engine;
  std::shared_ptr<QvfsxReadCacheContext> context;
  int64_t fileSize = 0;
  std::shared_ptr<std::string> fileId;
  int64_t preReadSize = 0;
  int64_t blockletSize = 0;
  std::shared_ptr<QvfsxClientDownloadCall> call;
  std::shared_ptr<std::string> host;
  std::shared_ptr<TransferTry> attempt;
  std::string prefix;
  std::shared_ptr<Locations> locations;
  // The blocklet index that entry 0 of locations stands for.
  int64_t firstIndex = -1;

  std::shared_ptr<QvfsxBlockletLocationInfo> locationOf(int64_t index) const {
    return qvfsxreplica::locationAt(locations, firstIndex, index);
  }
  int readBuffer(int32_t index, int64_t offset, int64_t length, char* buffer);
  int tryAllReplicas(int32_t index, int64_t offset, int64_t length, char* buffer);
  void resetStream() {
    if (call) call->close();
    call.reset();
  }
};

QvfsxRemoteReplicaReader::QvfsxRemoteReplicaReader(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                                   std::shared_ptr<QvfsxReadCacheContext> context)
    : _impl(std::make_shared<Impl>()) {
  auto& impl = *_impl;
  impl.engine = std::move(engine);
  impl.context = std::move(context);
  if (impl.context && impl.context->getFileletStatus()) {
    impl.fileSize = impl.context->getFileletStatus()->getSize();
    impl.fileId = impl.context->getFileletStatus()->getId();
  }
  const auto conf = QvfsxBlockletConf::getGlobalConf();
  impl.preReadSize = conf->getChunkSize();
  impl.blockletSize = static_cast<int64_t>(conf->getBlockletSize());
}

void QvfsxRemoteReplicaReader::updateLocationInfo(std::shared_ptr<Locations> locations, int64_t firstIndex) {
  _impl->locations = std::move(locations);
  _impl->firstIndex = firstIndex;
}

void QvfsxRemoteReplicaReader::close() {
  _impl->resetStream();
  _impl->host.reset();
}

int QvfsxRemoteReplicaReader::read(int32_t index, const std::shared_ptr<std::string>& id, int64_t offset,
                                   int64_t length, char* buffer) {
  auto& impl = *_impl;
  const auto location = impl.locationOf(index);
  impl.prefix = "[Blocklet " + std::string(QvoStrUtil::toPrint(id)) + " off " + std::to_string(offset) + " len " +
                std::to_string(length) + "] ";
  CommonTimer timer;
  // A new trial for each read, so a host that failed for an earlier blocklet is a candidate again.
  impl.attempt = std::make_shared<TransferTry>(replicasOf(location.get()));
  if (impl.attempt->getReplica() == 0) {
    LOG(WARNING) << impl.prefix << "Failed to find any replica, duration " << timer.elapsed2();
    return -1;
  }
  // Whenever call is set, host is set too: tryAllReplicas assigns the host first, and close clears
  // both. The dereferences of the host below rely on this.
  if (impl.call && impl.attempt->contains(impl.host)) {
    if (impl.readBuffer(index, offset, length, buffer) == 0) {
      QvfsxClientMetricsSystem::getInstance()->addRemoteRead(length, timer.elapsedMicro());
      VLOG(99) << impl.prefix << "Successfully read remote blocklet from currently opened host " << *impl.host
               << ", duration = " << timer.elapsed2();
      return 0;
    }
    LOG(WARNING) << impl.prefix << "Failed to read remote blocklet from currently opened host " << *impl.host
                 << ", duration = " << timer.elapsed2();
    timer.reset();
  } else if (!impl.call) {
    VLOG(99) << impl.prefix << "Remote stream has not been initialized, try to read from remote hosts";
  } else {
    VLOG(99) << impl.prefix << "Currently opened host " << QvoStrUtil::toPrint(impl.host)
             << " is not in the list of the hosts of this blocklet";
  }
  if (impl.tryAllReplicas(index, offset, length, buffer) != 0) {
    LOG(INFO) << impl.prefix << "No blocklet read from remote stream, duration = " << timer.elapsed2();
    return -1;
  }
  return 0;
}

int QvfsxRemoteReplicaReader::Impl::tryAllReplicas(int32_t index, int64_t offset, int64_t length, char* buffer) {
  CommonTimer timer;
  resetStream();
  while (true) {
    // Stored in the member, since the next read compares it with its own replicas. Once the
    // addresses run out it is null, and so is the call.
    host = attempt->nextAddress();
    if (!host) return -1;
    call = std::make_shared<QvfsxClientDownloadCall>(engine, host, context);
    if (readBuffer(index, offset, length, buffer) == 0) break;
    LOG(WARNING) << prefix << "Failed to read remote blocklet from host " << *host << ", duration = "
                 << timer.elapsed2();
    resetStream();
    timer.reset();
  }
  QvfsxClientMetricsSystem::getInstance()->addRemoteRead(length, timer.elapsedMicro());
  VLOG(99) << prefix << "Successfully read remote blocklet from host " << *host << ", duration = " << timer.elapsed2();
  return 0;
}

int QvfsxRemoteReplicaReader::Impl::readBuffer(int32_t index, int64_t offset, int64_t length, char* buffer) {
  const auto id = QvfsxUtil::getBlockletId(fileId, index);
  if (call->getBuffer(index, id, offset, length, buffer) != 0) return -1;
  // The position in the file. The cast comes before the multiplication so that large files do not
  // overflow 32 bits.
  const int64_t start = static_cast<int64_t>(index) * blockletSize + offset;
  // At most one chunk is left from the start of this read, so there is nothing worth requesting
  // ahead.
  if (fileSize - start <= preReadSize) return 0;
  if (offset + preReadSize < blockletSize) {
    // With a chunk of 100, blocklets of 1000 and a file of 1250, reading index 1 at offset 100
    // starts at 1100 and requests offset 200 with min(100, 1250 - 1200) = 50 bytes. The outcome is
    // not looked at, as the data asked for has already arrived.
    call->preRead(index, id, offset + preReadSize, std::min(preReadSize, fileSize - (start + preReadSize)));
    return 0;
  }
  const auto next = locationOf(static_cast<int64_t>(index) + 1);
  // This was the blocklet's last chunk. A next blocklet that can be read locally needs no
  // download, and the request goes out on the open call, so its host must hold that blocklet as
  // well.
  if (!next || next->getIsLocal() || !next->getIsRemote()) return 0;
  TransferTry nextReplicas(replicasOf(next.get()));
  if (nextReplicas.contains(host)) {
    // Lies at or before start + preReadSize, which the test above showed to be less than fileSize,
    // so the length requested is above zero.
    const int64_t nextStart = static_cast<int64_t>(index + 1) * blockletSize;
    call->preRead(index + 1, QvfsxUtil::getBlockletId(fileId, index + 1), 0,
                  std::min(preReadSize, fileSize - nextStart));
  }
  return 0;
}
