// Forwarding of a call on a stream opened through the unified store to the back-end stream
// recorded at open.
#pragma once

#include <memory>
#include <string>

#include "core/common/unified_store_context.h"
#include "core/common/unified_store_handle_ctx.h"
#include "core/io/unified_call_support.h"
#include "core/io/unified_io_context.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"

namespace unified_stream {

using HandleCtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

template <typename CallT, typename OptionsT>
using Maker = std::shared_ptr<CallT> (QvoIOOperation::*)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<OptionsT>);

// The unified stream state of a unified handle context (null when it carries none).
inline std::shared_ptr<UnifiedIOContext> streamOf(const HandleCtxPtr& ctx) {
  auto unified = std::dynamic_pointer_cast<UnifiedStoreHandleCtx>(ctx);
  return unified ? unified->getUnifiedIOContext() : nullptr;
}

constexpr const char* kNoStreamMessage = "handleCtx->_unifiedHandle is NULL";

// The unified stream state a queued call is queued on; a handle context without one gets the
// refusal of the synchronous calls, which the queue then completes the call with.
inline std::shared_ptr<UnifiedIOContext> queueOf(const HandleCtxPtr& ctx) {
  std::shared_ptr<UnifiedIOContext> stream = streamOf(ctx);
  if (stream == nullptr && ctx != nullptr) UnifiedStoreContext::HandleError(ctx, -1, kNoStreamMessage);
  return stream;
}

// Builds the back end's call of the operation on its stream family with `options` (shared, not
// copied), performs it on the real store through a handle context bound to the real stream and
// copies that context's status into ctx. Returns the performed call; null when none was built
// (ctx then holds the refusal).
template <typename CallT, typename OptionsT>
std::shared_ptr<CallT> performOnStream(const HandleCtxPtr& ctx, const std::shared_ptr<QvoStore>& realStore,
                                       const std::shared_ptr<QvoIOContext>& realIO, Maker<CallT, OptionsT> maker,
                                       const std::shared_ptr<OptionsT>& options, const char* operation) {
  HandleCtxPtr realCtx = UnifiedStoreContext::createRealHandleCtx(realStore, realIO);
  std::shared_ptr<QvoStore> store = unified_call::lockStoreOrAbort(realCtx);
  auto family = std::dynamic_pointer_cast<QvoIOOperation>(store->getStoreOperation(QvoIOOperation::kFamily));
  if (family == nullptr) {
    unified_call::refuseMissingFamily(ctx, operation);
    return nullptr;
  }
  std::shared_ptr<CallT> call = ((*family).*maker)(realCtx, options);
  if (!unified_call::acceptBuilt(call != nullptr, realCtx, ctx, operation)) return nullptr;
  store->perform(realCtx, call);
  unified_call::awaitBackendRun(call);
  UnifiedStoreContext::copyHandleCtxError(realCtx, ctx);
  return call;
}

// Every step of a call on an open stream: entry, the stream state, the drain of a synchronous
// terminal call, then performOnStream. Returns the performed back-end call, null when none ran.
template <typename CallT, typename OptionsT>
std::shared_ptr<CallT> forward(const HandleCtxPtr& ctx, const QvoIOOperationCall& self, bool terminal,
                               Maker<CallT, OptionsT> maker, const std::shared_ptr<OptionsT>& options,
                               const char* operation) {
  unified_call::Entry entry(ctx);
  if (!entry.enter()) return nullptr;
  std::shared_ptr<UnifiedIOContext> stream = streamOf(ctx);
  if (stream == nullptr) {
    UnifiedStoreContext::HandleError(ctx, -1, kNoStreamMessage);
    return nullptr;
  }
  if (terminal) self.drainQueueIfSync(stream);
  std::shared_ptr<QvoIOContext> realIO = stream->getRealIOContext();
  if (realIO == nullptr) {
    UnifiedStoreContext::HandleError(ctx, -1, "realIOContext is NULL");
    return nullptr;
  }
  std::shared_ptr<QvoStore> realStore = stream->getRealStore();
  if (realStore == nullptr) {
    UnifiedStoreContext::HandleError(ctx, -1, "realStore is NULL");
    return nullptr;
  }
  return performOnStream(ctx, realStore, realIO, maker, options, operation);
}

}  // namespace unified_stream
