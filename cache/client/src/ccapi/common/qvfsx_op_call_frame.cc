#include "ccapi/common/qvfsx_op_call_frame.h"

#include "ccapi/common/qvfsx_context.h"
#include "ccapi/common/qvfsx_export_util.h"
#include "ccapi/common/qvfsx_store_handle_ctx.h"
#include "core/qvo_file_status.h"
#include "core/qvo_options.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

QvfsxOpCallFrame::QvfsxOpCallFrame(const std::shared_ptr<QvoStoreHandleCtx>& ctx)
    : _ctx(std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx)) {
  if (_ctx != nullptr) _store = std::dynamic_pointer_cast<QvfsxContext>(_ctx->getStoreContext());
  if (!ok() && ctx != nullptr) {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, "operation call needs a cache store handle context");
  }
}

void QvfsxOpCallFrame::applyCredentials(const QvoOperationOptions& options) const {
  if (options.getProviderOptions() != nullptr) _ctx->setCredentialInfo(options.getProviderOptions());
}

std::shared_ptr<QvoPath> QvfsxOpCallFrame::resolvePath(const StrPtr& path) const {
  std::shared_ptr<QvoPath> resolved = _store->resolveUri(_ctx, path);
  if (!_ctx->isOk() || resolved == nullptr) {
    LOG(WARNING) << QvoStrUtil::toPrint(_ctx->getErrMsg());
    return nullptr;
  }
  return resolved;
}

QvfsxOpCallFrame::StrPtr QvfsxOpCallFrame::resolve(const StrPtr& path) const {
  std::shared_ptr<QvoPath> resolved = resolvePath(path);
  return resolved == nullptr ? nullptr : resolved->toString();
}

QvfsxOpCallFrame::StrPtr QvfsxOpCallFrame::start(const QvoPathedOptions& options) const {
  applyCredentials(options);
  return resolve(options.getPath());
}

void QvfsxOpCallFrame::nameAsAsked(const StrPtr& asked, const StrPtr& resolved,
                                   const std::shared_ptr<QvoFileStatus>& status) const {
  if (status == nullptr || status->path == nullptr || QvoStrUtil::isEmpty(asked) || QvoStrUtil::isEmpty(resolved)) {
    return;
  }
  if (QvoStrUtil::startsWith(asked, "tarvo://") || *asked == *resolved) return;
  auto name = status->path->toString();
  if (QvoStrUtil::isEmpty(name) || name->compare(0, resolved->size(), *resolved) != 0) return;
  status->path = QvfsxExportUtil::convertFileName(_ctx, name, asked, resolved);
  if (status->symlink != nullptr) {
    // The link path carries the status path's scheme and authority.
    auto link = std::make_shared<QvoPath>(status->path->toString());
    link->init(_ctx);
    link->setPath(status->symlink->getPath());
    status->symlink = std::move(link);
  }
}

bool QvfsxOpCallFrame::succeeded() const { return _ctx->isOk(); }

std::string QvfsxOpCallFrame::failure(const std::string& head) const {
  return head + ", errorCode: " + std::to_string(_ctx->getErrCode()) +
         ", errorMessage: " + QvoStrUtil::toPrint(_ctx->getErrMsg());
}

bool qvfsxFlagOf(const QvoOptions& options, const char* key, bool typed) {
  return options.contains(key) ? options.getBool(key, false) : typed;
}

int32_t qvfsxInt32Of(const QvoOptions& options, const char* key, int32_t typed) {
  return options.contains(key) ? options.getInt32(key, 0) : typed;
}
