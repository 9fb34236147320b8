#include "ccapi/common/local_store_context.h"

#include <string>
#include <string_view>

#include "core/qvo_metrics_service.h"
#include "core/qvo_metrics_settings.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "local/local_store_config.h"

namespace {

// Whether the text, after the leading blanks the parser skips, begins with "local:///": the local
// store names a file by the path alone, so a URI with an authority (host, user info, port) or
// with no path is refused rather than read as another path ("local://tmp/x" is not "/tmp/x").
bool beginsWithLocalRoot(const std::string& uri) {
  static constexpr std::string_view kRoot = "local:///";
  const size_t at = uri.find_first_not_of(' ');
  return at != std::string::npos && std::string_view(uri).substr(at, kRoot.size()) == kRoot;
}

}  // namespace

LocalStoreContext::LocalStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : QvoStoreContext(std::move(config), std::move(uri)) {}

LocalStoreContext::~LocalStoreContext() = default;

void LocalStoreContext::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser>) {
  _localConfig = std::make_shared<LocalStoreConfig>();
  _localConfig->loadFrom(ctx, _initConfig);
  if (ctx != nullptr && !ctx->isOk()) return;

  QvoStoreCapSet& caps = *_capSet;
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_MKDIR);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_REMOVE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_STATUS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_DIR);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_RENAME);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_CONTENT_SUMMARY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_OWNER);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_PERMISSION);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_TIMES);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_TRUNCATE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_MKNOD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_FALLOCATE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_CREATE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_OVERWRITE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_APPEND);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_READ_ONLY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_RANDOM_WRITE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_CLOSE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_READ);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_PREAD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_WRITE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_FLUSH);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SEEK);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_TELL);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_LENGTH);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_COPY);

  // Like every store, the local one starts the process's metrics from its "fs.qvo.metrics."
  // settings; the first store that does so with a non-zero level fixes them for the process.
  QvoMetricsSettings metrics;
  metrics.load(ctx, *_localConfig);
  if (ctx != nullptr && !ctx->isOk()) return;
  metrics.applyTo(*QvoStoreCore::getInstance().getMetricsService());
}

bool LocalStoreContext::hasCapOf(std::shared_ptr<QvoStoreHandleCtx>, int capId, std::shared_ptr<std::string>) {
  return _capSet->hasCapOf(capId);
}

void LocalStoreContext::destroy(std::shared_ptr<QvoStoreHandleCtx>) {}

std::shared_ptr<QvoPath> LocalStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                       std::shared_ptr<std::string> uri) {
  if (QvoStrUtil::isEmpty(uri)) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is NULL");
    return nullptr;
  }
  auto path = std::make_shared<QvoPath>(uri);
  path->init(ctx);
  if (!ctx->isOk()) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is not valid");
    return nullptr;
  }
  if (QvoStrUtil::equals(path->getScheme(), "local") && beginsWithLocalRoot(*uri)) return path;
  ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "path is invalid, should begin with local:///");
  return nullptr;
}

bool LocalStoreContext::isAsync() const { return _localConfig != nullptr && _localConfig->isAsyncEnable(); }

void LocalStoreContext::insertWriteFd(const std::shared_ptr<std::string>& path, int32_t fd) {
  if (QvoStrUtil::isEmpty(path)) return;
  {
    std::lock_guard<std::mutex> lock(_writeFdsMutex);
    _writeFds.insert(*path, fd);
  }
  VLOG(99) << "open write fd " << fd << " on " << QvoStrUtil::toPrint(path);
}

void LocalStoreContext::removeWriteFd(const std::shared_ptr<std::string>& path) {
  if (QvoStrUtil::isEmpty(path)) return;
  auto fd = _writeFds.get2(*path);
  if (!fd) return;
  _writeFds.remove(*path);
  VLOG(99) << "close write fd " << *fd << " on " << QvoStrUtil::toPrint(path);
}

void LocalStoreContext::removeWriteFd(const std::shared_ptr<std::string>& path, int32_t fd) {
  if (QvoStrUtil::isEmpty(path)) return;
  {
    std::lock_guard<std::mutex> lock(_writeFdsMutex);
    auto current = _writeFds.get2(*path);
    if (!current || *current != fd) return;
    _writeFds.remove(*path);
  }
  VLOG(99) << "close write fd " << fd << " on " << QvoStrUtil::toPrint(path);
}

bool LocalStoreContext::containsWriteFd(const std::shared_ptr<std::string>& path) const {
  if (QvoStrUtil::isEmpty(path)) return false;
  return _writeFds.contains(*path);
}

int32_t LocalStoreContext::getWriteFd(const std::shared_ptr<std::string>& path) const {
  if (QvoStrUtil::isEmpty(path)) return -1;
  auto fd = _writeFds.get2(*path);
  const int32_t value = fd ? *fd : -1;
  VLOG(99) << "get write fd " << value << " on " << QvoStrUtil::toPrint(path);
  return value;
}
