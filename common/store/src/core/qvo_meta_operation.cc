/*
 * Expands the QVO_META_OPERATIONS table three times, so each row gets the asyncExecute of its
 * call, a factory for its options and, where the row asks for it, a call factory that refuses. The
 * factory column picks the last by token pasting: PURE expands to nothing, REFUSE defines the
 * method. A refusing factory records NOT_SUPPORTED with the row's own text when there is a
 * context, and returns null either way.
 */
#include "core/qvo_meta_operation.h"

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

// shared_from_this needs the call to be owned by a shared_ptr already; doTask is handed a weak
// reference.
#define QVO_META_ASYNC_EXECUTE(lower, Upper, Result, getter, factory, refusal) \
  void Qvo##Upper##Call::asyncExecute(std::shared_ptr<QvoStoreHandleCtx>) {    \
    doTask(std::weak_ptr<Qvo##Upper##Call>(shared_from_this()), nullptr);      \
  }
QVO_META_OPERATIONS(QVO_META_ASYNC_EXECUTE)
#undef QVO_META_ASYNC_EXECUTE

#define QVO_META_OPTIONS_FACTORY(lower, Upper, Result, getter, factory, refusal)                           \
  std::shared_ptr<Qvo##Upper##Options> QvoMetaOperation::lower##Options(std::shared_ptr<QvoStoreHandleCtx>) { \
    return std::make_shared<Qvo##Upper##Options>();                                                     \
  }
QVO_META_OPERATIONS(QVO_META_OPTIONS_FACTORY)
#undef QVO_META_OPTIONS_FACTORY

#define QVO_META_REFUSAL_PURE(lower, Upper, refusal)
#define QVO_META_REFUSAL_REFUSE(lower, Upper, refusal)                                                       \
  std::shared_ptr<Qvo##Upper##Call> QvoMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                  std::shared_ptr<Qvo##Upper##Options>) { \
    if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, refusal);                            \
    return nullptr;                                                                                      \
  }
#define QVO_META_REFUSAL(lower, Upper, Result, getter, factory, refusal) \
  QVO_META_REFUSAL_##factory(lower, Upper, refusal)
QVO_META_OPERATIONS(QVO_META_REFUSAL)
#undef QVO_META_REFUSAL
#undef QVO_META_REFUSAL_REFUSE
#undef QVO_META_REFUSAL_PURE
