#include "core/io/unified_call_support.h"

#include <cstdlib>

#include "core/common/unified_store_context.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_status.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace unified_call {

std::shared_ptr<UnifiedStoreContext> contextOf(const HandleCtxPtr& ctx) {
  auto unified = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  return unified ? unified->getUnifiedStoreContext() : nullptr;
}

Entry::Entry(const HandleCtxPtr& ctx) : _ctx(ctx), _context(contextOf(ctx)), _counter(_context) {}

bool Entry::enter() {
  if (_ctx == nullptr) return false;
  if (_context == nullptr) {
    UnifiedStoreContext::HandleError(_ctx, -1, "handleCtx is not a unified store handle");
    return false;
  }
  if (_context->isClosing()) {
    LOG(WARNING) << kClosingLog;
    _ctx->setError(QvoStatusCode::NOT_SUPPORTED, kClosingMessage);
    return false;
  }
  return true;
}

std::shared_ptr<QvoStore> lockStoreOrAbort(const HandleCtxPtr& realCtx) {
  std::shared_ptr<QvoStore> store = realCtx ? realCtx->getStoreSystem().lock() : nullptr;
  if (store == nullptr) {
    LOG(ERROR) << "realStoreSystem is NULL";
    std::abort();
  }
  return store;
}

void reportRefusal(const HandleCtxPtr& realCtx, const HandleCtxPtr& ctx) {
  LOG(WARNING) << QvoStrUtil::toPrint(realCtx->getErrMsg());
  UnifiedStoreContext::copyHandleCtxError(realCtx, ctx);
}

bool acceptBuilt(bool hasCall, const HandleCtxPtr& realCtx, const HandleCtxPtr& ctx, const std::string& operation) {
  if (!realCtx->isOk()) {
    reportRefusal(realCtx, ctx);
    return false;
  }
  if (!hasCall) {
    refuseMissingFamily(ctx, operation);
    return false;
  }
  return true;
}

void refuseMissingFamily(const HandleCtxPtr& ctx, const std::string& operation) {
  const std::string text = "current store not support " + operation + " yet.";
  LOG(WARNING) << text;
  ctx->setError(QvoStatusCode::NOT_SUPPORTED, text);
}

void awaitBackendRun(const std::shared_ptr<QvoOperationCall>& call) {
  if (call == nullptr) return;
  const auto& event = call->getCallEvent();
  if (event != nullptr) event->wait();
}

std::string printableUri(const std::shared_ptr<std::string>& uri) {
  if (uri == nullptr) return "<null>";
  std::string text = *uri;
  const size_t authority = text.find("://");
  if (authority == std::string::npos) return text;
  const size_t start = authority + 3;
  const size_t end = text.find_first_of("/?#", start);
  const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return text;
  return text.substr(0, start) + "***" + text.substr(at);
}

}  // namespace unified_call
