/*
 * Shared steps of the operation calls: check that the handle context belongs to a cache store,
 * apply the caller's credentials, resolve the path and word a failure. The constructor must have
 * left the frame ok before the other methods run, since they dereference its context and store
 * unchecked. When resolution changed a backend path, urlAsAsked and nameAsAsked turn results back
 * into the form the caller used.
 */
#include "ccapi/common/qvfsx_op_call_frame.h"

#include "context/qvfsx_context.h"
#include "context/qvfsx_export_util.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_file_status.h"
#include "core/qvo_options.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

QvfsxOpCallFrame::QvfsxOpCallFrame(const std::shared_ptr<QvoStoreHandleCtx>& ctx)
    : _ctx(std::dynamic_pointer_cast<QvfsxStoreHandleCtx>(ctx)) {
  if (_ctx != nullptr) _store = std::dynamic_pointer_cast<QvfsxContext>(_ctx->getStoreContext());
  // A null ctx has nowhere to take the error, so callers have to test ok() rather than rely on the
  // context.
  if (!ok() && ctx != nullptr) {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, "operation call needs a cache store handle context");
  }
}

void QvfsxOpCallFrame::applyCredentials(const QvoOperationOptions& options) const {
  // Options without provider options leave the credentials already in the context as they are.
  if (options.getProviderOptions() != nullptr) _ctx->setCredentialInfo(options.getProviderOptions());
}

std::shared_ptr<QvoPath> QvfsxOpCallFrame::resolvePath(const StrPtr& path) const {
  std::shared_ptr<QvoPath> resolved = _store->resolveUri(_ctx, path);
  // A null return covers both an error in the context and a resolution that gave no path; callers
  // test the pointer.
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
  // Credentials go in first, because the resolution runs on the same context.
  applyCredentials(options);
  return resolve(options.getPath());
}

namespace {

// "scheme://authority" of a URL text; empty when it has none.
std::string schemeAndAuthority(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return std::string();
  const auto slash = url.find('/', scheme + 3);
  return url.substr(0, slash == std::string::npos ? url.size() : slash);
}

// Whether results named after `resolved` are to be named after `asked`: a backend path whose
// resolution changed it (the endpoint completed).
bool renamesResults(const QvfsxOpCallFrame::StrPtr& asked, const QvfsxOpCallFrame::StrPtr& resolved) {
  return !QvoStrUtil::isEmpty(asked) && !QvoStrUtil::isEmpty(resolved) && !QvoStrUtil::startsWith(asked, "tarvo://") &&
         *asked != *resolved;
}

}  // namespace

QvfsxOpCallFrame::StrPtr QvfsxOpCallFrame::urlAsAsked(const StrPtr& asked, const StrPtr& resolved,
                                                      const StrPtr& text) const {
  if (!renamesResults(asked, resolved) || QvoStrUtil::isEmpty(text)) return text;
  const std::string from = schemeAndAuthority(*resolved);
  const std::string to = schemeAndAuthority(*asked);
  if (from.empty() || to.empty() || text->compare(0, from.size(), from) != 0) return text;
  if (text->size() > from.size() && (*text)[from.size()] != '/') return text;
  return std::make_shared<std::string>(to + text->substr(from.size()));
}

void QvfsxOpCallFrame::nameAsAsked(const StrPtr& asked, const StrPtr& resolved,
                                   const std::shared_ptr<QvoFileStatus>& status) const {
  if (status == nullptr || status->path == nullptr || !renamesResults(asked, resolved)) return;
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
  // A key present in the options wins over the typed field even when its value is false.
  return options.contains(key) ? options.getBool(key, false) : typed;
}

int32_t qvfsxInt32Of(const QvoOptions& options, const char* key, int32_t typed) {
  return options.contains(key) ? options.getInt32(key, 0) : typed;
}
