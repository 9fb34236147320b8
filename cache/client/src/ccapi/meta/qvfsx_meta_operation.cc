/*
 * Hands out the metadata calls that the cache store offers and refuses the others, with one macro
 * expanded over each list. An offered method ignores the context and passes its options to a new
 * call object, whose execute does the work. A refused method sets NOT_SUPPORTED when a context is
 * given, and returns null either way.
 */
#include "ccapi/meta/qvfsx_meta_operation.h"

#include "ccapi/meta/qvfsx_meta_op_calls.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

#define QVFSX_META_OFFER(lower, Upper)                                                              \
  std::shared_ptr<Qvo##Upper##Call> QvfsxMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx>, \
                                                                    std::shared_ptr<Qvo##Upper##Options> options) { \
    return std::make_shared<Qvfsx##Upper##OpCall>(std::move(options));                              \
  }
// An entry (rename, Rename) defines renameCall, which returns a QvfsxRenameOpCall.
QVFSX_META_OFFERED(QVFSX_META_OFFER)
#undef QVFSX_META_OFFER

#define QVFSX_META_REFUSE(lower, Upper, words)                                                      \
  std::shared_ptr<Qvo##Upper##Call> QvfsxMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                    std::shared_ptr<Qvo##Upper##Options>) { \
    if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "cache store not support " words " yet"); \
    return nullptr;                                                                                 \
  }
QVFSX_META_REFUSED(QVFSX_META_REFUSE)
#undef QVFSX_META_REFUSE
