/*
 * Answers which operations a store offers for a path, and which concrete path a caller's path
 * stands for. init loads the settings first and then fills the capability sets; until settings
 * exist, isAsync answers false. resolveUri sends product-scheme paths through the mount table and
 * others through scheme and endpoint checks, and both ways end in one parse into a QvoPath. Path
 * failures are written into the handle context, when there is one, next to a false or null result.
 */
#include "context/qvfsx_context.h"

#include <stdexcept>

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_mount_points_manager.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_util.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_cap_set.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_file_store_manager.h"
#include "format/qvfsx_path.h"

namespace {

constexpr char kProductScheme[] = "tarvo://";
constexpr int32_t kInvalidPathInternal = 14112;
// Ids at or above it are the cache engine's.
constexpr int kCacheEngineIds = 0x50000;

// Adds the id under the name of its constant.
void declare(QvoStoreCapSet& set, int id) {
  const QvoStoreCapSet::CapInfo* table = QvoStoreCapSet::capTable();
  for (std::size_t i = 0; i < QvoStoreCapSet::capTableSize(); ++i) {
    if (table[i].id == id) {
      set.setCap(id, table[i].name);
      return;
    }
  }
}

void fail(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int32_t code, const std::string& message) {
  if (ctx) ctx->setError(code, message);
}

}  // namespace

QvfsxContext::QvfsxContext(std::shared_ptr<QvfsxClientMain> runtime, std::shared_ptr<QvoStoreConfig> config,
                           StrPtr uri)
    : QvoStoreContext(std::move(config), std::move(uri)), _runtime(std::move(runtime)) {
  if (!_runtime) throw std::runtime_error("internal system is empty");
}

QvfsxContext::~QvfsxContext() = default;

void QvfsxContext::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser>) {
  auto settings = std::make_shared<QvfsxStoreConfig>();
  settings->loadFrom(ctx, getInitConfig());
  // The settings are kept even when loading reported an error, but then the step that fills the
  // capability sets is skipped.
  _settings = std::move(settings);
  if (ctx && !ctx->isOk()) return;
  initCapSet(ctx);
}

void QvfsxContext::initCapSet(const std::shared_ptr<QvoStoreHandleCtx>&) {
  // Both cache sets are made afresh on each init, whereas _capSet is not made here and must
  // already exist, since it is dereferenced below.
  _cacheCaps = std::make_shared<QvoStoreCapSet>();
  _conditionalCacheCaps = std::make_shared<QvoStoreCapSet>();
  for (int id : {QVO_OPERATION_CAP_MKDIR, QVO_OPERATION_CAP_REMOVE, QVO_OPERATION_CAP_GET_FILE_STATUS,
                 QVO_OPERATION_CAP_LIST_DIR, QVO_OPERATION_CAP_RENAME, QVO_OPERATION_CAP_GET_CONTENT_SUMMARY,
                 QVO_OPERATION_CAP_SET_OWNER, QVO_OPERATION_CAP_SET_PERMISSION, QVO_OPERATION_CAP_SET_TIMES,
                 QVO_OPERATION_CAP_TRUNCATE, QVO_OPERATION_CAP_CREATE_SYMLINK, QVO_OPERATION_CAP_GET_LINK_TARGET,
                 QVO_OPERATION_CAP_GET_FILE_LINK_STATUS, QVO_OPERATION_CAP_OPEN, QVO_OPERATION_CAP_CLOSE,
                 QVO_OPERATION_CAP_READ, QVO_OPERATION_CAP_PREAD, QVO_OPERATION_CAP_WRITE, QVO_OPERATION_CAP_FLUSH,
                 QVO_OPERATION_CAP_SEEK, QVO_OPERATION_CAP_TELL, QVO_OPERATION_CAP_GET_FILE_LENGTH,
                 QVO_OPERATION_CAP_PUT_OBJECT, QVO_OPERATION_CAP_COMPLETE_MULTIPART_UPLOAD}) {
    declare(*_capSet, id);
  }
  for (int id : {QVO_OPERATION_CAP_XENGINE_READ_CACHE, QVO_OPERATION_CAP_XENGINE_TIERED_CACHE,
                 QVO_OPERATION_CAP_XENGINE_ATOMIC_CACHE, QVO_OPERATION_CAP_XENGINE_CACHE_WARMUP,
                 QVO_OPERATION_CAP_XENGINE_META_CACHE, QVO_OPERATION_CAP_XENGINE_UNIFIED_NS,
                 QVO_OPERATION_CAP_XENGINE_SLICE_CACHE}) {
    declare(*_cacheCaps, id);
  }
  // Kept apart from _cacheCaps because the id alone does not settle these: hasCapOf grants path
  // rewrite by the path's prefix and answers false for the other.
  for (int id : {QVO_OPERATION_CAP_XENGINE_PATH_REWRITE, QVO_OPERATION_CAP_XENGINE_P2P_ACCELERATE}) {
    declare(*_conditionalCacheCaps, id);
  }
}

bool QvfsxContext::isAsync() const { return _settings && _settings->asyncEnable(); }

QvfsxContext::StrPtr QvfsxContext::headerData(const std::function<StrPtr()>& make) {
  // The first make that returns fixes the value for the life of the object, and later callers get
  // it without their make being run. If make throws, call_once leaves the flag unset and the next
  // caller tries again.
  std::call_once(_headerOnce, [&] { _headerData = make(); });
  return _headerData;
}

bool QvfsxContext::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, StrPtr path) {
  QvfsxPath parsed(path);
  if (QvoStrUtil::isEmpty(path) || !parsed.isValid()) {
    fail(ctx, kInvalidPathInternal, "Invalid path.");
    return false;
  }
  // Cache-engine ids are settled inside this branch and never fall through to _capSet.
  if (capId >= kCacheEngineIds) {
    if (_cacheCaps && _cacheCaps->hasCapOf(capId)) return true;
    if (capId == QVO_OPERATION_CAP_XENGINE_PATH_REWRITE && _conditionalCacheCaps &&
        _conditionalCacheCaps->hasCapOf(capId)) {
      return QvoStrUtil::startsWith(path, kProductScheme) || QvoStrUtil::startsWith(path, "hdfs");
    }
    return false;
  }
  // The general set lists flush, so without append enabled it has to be refused here for these
  // paths, ahead of the lookup. Missing settings count as append disabled.
  if (parsed.isVosPath() && capId == QVO_OPERATION_CAP_FLUSH && !(_settings && _settings->isEnableAppend())) {
    return false;
  }
  return _capSet && _capSet->hasCapOf(capId);
}

std::shared_ptr<QvoPath> QvfsxContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, StrPtr path) {
  if (QvoStrUtil::isEmpty(path)) {
    fail(ctx, QvoStatusCode::INVALID_ARGUMENT, "Input path is empty.");
    return nullptr;
  }
  std::string resolved;
  if (QvoStrUtil::startsWith(path, kProductScheme)) {
    auto mounts = _runtime->getClientMountPointsManager();
    if (!mounts) {
      fail(ctx, QvoStatusCode::NO_CACHE_SET, "server not connected");
      return nullptr;
    }
    // With no matching mount the product path goes on to the parse unchanged.
    resolved = *path;
    if (auto mount = mounts->findMatchingMount(path)) {
      const std::string under = QvoStrUtil::toStrAllowingEmtpy(mount->getUnderPath());
      // Checks the scheme of the path under the mount, since that is where the resolved path will
      // point.
      const std::string scheme = QvfsxPath(std::make_shared<std::string>(under)).getScheme();
      if (!QvfsxFileStoreManager::supportScheme(scheme)) {
        fail(ctx, QvoStatusCode::INVALID_ARGUMENT, "Actual scheme " + scheme + " not supported");
        return nullptr;
      }
      // An empty result means the path climbs out of its mount; it is refused instead of falling
      // back to the product path held in resolved.
      const auto real = QvfsxClientMountPointsManager::realPathOf(path, *mount);
      if (!real) {
        fail(ctx, QvoStatusCode::INVALID_ARGUMENT,
             "Path leaves its mount point " + QvoStrUtil::toStrAllowingEmtpy(mount->getMountPoint()));
        return nullptr;
      }
      resolved = *real;
      VLOG(99) << "GetRealPath call with " << QvfsxPath::maskUserInfo(*path) << ", return "
               << QvfsxPath::maskUserInfo(resolved);
    }
  } else {
    auto parsed = std::make_shared<QvfsxPath>(path);
    if (!parsed->isValid()) {
      fail(ctx, QvoStatusCode::INVALID_ARGUMENT, "Input path is not valid");
      return nullptr;
    }
    const std::string scheme = parsed->getScheme();
    if (!QvfsxFileStoreManager::supportScheme(scheme)) {
      fail(ctx, QvoStatusCode::CREATE_SYSTEM_FAILED, "Scheme " + scheme + " not supported");
      return nullptr;
    }
    // A path outside the local scheme needs an endpoint, and one that lacks it gets it from the
    // backend service: bucket "data" and endpoint "ep" give the host "data.ep".
    if (scheme != "local" && parsed->getEndpoint().empty()) {
      auto backend = _runtime->getBackendService();
      std::string endpoint;
      if (!backend || !backend->getEndpoint(parsed, endpoint)) {
        LOG(WARNING) << "Endpoint can not be empty.";
        fail(ctx, QvoStatusCode::INVALID_ARGUMENT, "Lack of endpoint.");
        return nullptr;
      }
      VLOG(99) << "Adding endpoint " << endpoint;
      parsed->setHost(parsed->getBucket() + "." + endpoint);
    }
    resolved = parsed->toString();
  }
  auto core = std::make_shared<QvoPath>(std::make_shared<std::string>(resolved));
  core->init(ctx);
  // The parser's own error is replaced, so callers see INVALID_ARGUMENT for a path that does not
  // parse.
  if (ctx && !ctx->isOk()) {
    fail(ctx, QvoStatusCode::INVALID_ARGUMENT, "url is not valid");
    return nullptr;
  }
  return core;
}
