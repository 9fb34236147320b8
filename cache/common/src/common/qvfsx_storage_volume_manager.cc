#include "common/qvfsx_storage_volume_manager.h"

#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_simulated_storage_volume.h"
#include "common/qvfsx_storage_volume.h"
#include "common/qvfsx_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

bool isEmpty(const std::shared_ptr<std::string>& s) { return !s || s->empty(); }

std::string normalised(const std::shared_ptr<std::string>& dataDir) { return *QvfsxUtil::stripSlashDeep(dataDir); }

bool sameType(const std::shared_ptr<std::string>& a, const std::shared_ptr<std::string>& b) {
  if (!a || !b) {
    return !a && !b;
  }
  return QvoStrUtil::equalsIgnoreCase(*a, *b);
}

}  // namespace

std::shared_ptr<QvfsxStorageVolumeManagerImpl> QvfsxStorageVolumeManagerImpl::getInstance() {
  static const std::shared_ptr<QvfsxStorageVolumeManagerImpl> instance =
      std::make_shared<QvfsxStorageVolumeManagerImpl>();
  return instance;
}

QvfsxStorageVolumeManagerImpl::VolumePtr QvfsxStorageVolumeManagerImpl::createInternal(CtxPtr& ctx,
                                                                                       const std::string& dataDir,
                                                                                       const StrPtr& type) {
  VolumePtr volume;
  if (type && QvoStrUtil::equalsIgnoreCase(*type, "simulated")) {
    volume = std::make_shared<QvfsxSimulatedStorageVolume>(std::make_shared<std::string>(dataDir));
  } else {
    if (QvfsxLocalDataDirs::resolveAllowed(dataDir).empty()) {
      LOG(WARNING) << "No disk volume for " << dataDir << ": not a data directory of the local storage node";
      ctx->setError(QvfsxErrorCode::kInvalidPath, "dataDir is not a local data directory.");
      return nullptr;
    }
    volume = std::make_shared<QvfsxDiskStorageVolume>(std::make_shared<std::string>(dataDir));
  }
  volume->init(ctx);
  if (ctx->hasErr()) {
    return nullptr;
  }
  _volumes[dataDir] = volume;
  return volume;
}

QvfsxStorageVolumeManagerImpl::VolumePtr QvfsxStorageVolumeManagerImpl::lookupOrCreate(CtxPtr& ctx,
                                                                                       const StrPtr& dataDir,
                                                                                       const StrPtr& type,
                                                                                       bool sameTypeOnly) {
  if (isEmpty(dataDir)) {
    ctx->setError(QvfsxErrorCode::kInvalidPath, "dataDir cannot be empty.");
    return nullptr;
  }
  const std::string dir = normalised(dataDir);
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _volumes.find(dir);
  if (it != _volumes.end() && (!sameTypeOnly || (it->second && sameType(it->second->getType(), type)))) {
    return it->second;
  }
  return createInternal(ctx, dir, type);
}

QvfsxStorageVolumeManagerImpl::VolumePtr QvfsxStorageVolumeManagerImpl::create(CtxPtr& ctx, StrPtr dataDir,
                                                                               StrPtr type) {
  return lookupOrCreate(ctx, dataDir, type, true);
}

QvfsxStorageVolumeManagerImpl::VolumePtr QvfsxStorageVolumeManagerImpl::getOrCreate(CtxPtr& ctx, StrPtr dataDir,
                                                                                    StrPtr type) {
  return lookupOrCreate(ctx, dataDir, type, false);
}

QvfsxStorageVolumeManagerImpl::VolumePtr QvfsxStorageVolumeManagerImpl::get(StrPtr dataDir) {
  if (isEmpty(dataDir)) {
    return nullptr;
  }
  const std::string dir = normalised(dataDir);
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _volumes.find(dir);
  return it == _volumes.end() ? nullptr : it->second;
}

void QvfsxStorageVolumeManagerImpl::remove(StrPtr dataDir) {
  if (isEmpty(dataDir)) {
    return;
  }
  const std::string dir = normalised(dataDir);
  std::lock_guard<std::mutex> lock(_mutex);
  _volumes.erase(dir);
}
