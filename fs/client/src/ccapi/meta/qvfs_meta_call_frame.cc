#include "ccapi/meta/qvfs_meta_call_frame.h"

#include "core/http/qvfs_http_options.h"
#include "core/qvo_options.h"
#include "core/vev2_glog.h"

QvfsMetaCallFrame::QvfsMetaCallFrame(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                     std::shared_ptr<QvoOperationOptions> options)
    : _options(std::move(options)) {
  auto qvfs = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(ctx);
  auto store = qvfs != nullptr ? qvfs->getQvfsStoreContext() : nullptr;
  if (store == nullptr) {
    if (ctx != nullptr) {
      ctx->setError(QvoStatusCode::NOT_SUPPORTED, "handle context is not of a file-system store");
    }
    return;
  }
  _ctx = std::move(qvfs);
  _store = std::move(store);
  _http = _store->sharedQvfsHttpOptions(_options, false);
}

bool QvfsMetaCallFrame::resolve(const QvoSharedString& path, Target* out) const {
  std::shared_ptr<QvoPath> url = _store->resolveUri(_ctx, path);
  if (!_ctx->isOk() || url == nullptr) {
    if (_ctx->isOk()) _ctx->setError(QvoStatusCode::INVALID_PATH, "url is NULL");
    LOG(WARNING) << text(_ctx->getErrMsg());
    return false;
  }
  out->url = url;
  out->path = url->getPath();
  if (out->path == nullptr) out->path = QvoStrUtil::toPtr();
  out->bucket = url->getBucket();
  return true;
}

void QvfsMetaCallFrame::logFailure(const std::string& what) const {
  VLOG(2) << what << ", errorCode: " << _ctx->getErrCode() << ", errorMessage: " << text(_ctx->getErrMsg());
}

void QvfsMetaCallFrame::traceUnknownOption(const std::string& key, const std::string& value) {
  VLOG(99) << "unknown options " << key << ":" << (QvoOptions::isSecretKey(key) ? "******" : value);
}

bool QvfsMetaCallFrame::linkOnPath() const {
  if (_ctx->getErrCode() != QvoStatusCode::SYMLINK_ON_PATH) return false;
  _ctx->clear();
  return true;
}

QvoSharedString QvfsMetaCallFrame::resolveLinks(const QvoSharedString& path, QvfsResolveSymlinkOpType mode) const {
  QvoSharedString resolved = _store->resolveSymlink(_ctx, path, _options, mode);
  if (!_ctx->isOk()) return nullptr;
  return resolved;
}
