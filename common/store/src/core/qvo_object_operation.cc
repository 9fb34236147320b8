/*
 * Gives each row of QVO_OBJECT_OPERATIONS an asyncExecute, which passes the call to doTask by weak
 * reference, and a factory that default-constructs its options.
 */
#include "core/qvo_object_operation.h"

#include "core/qvo_store_handle_ctx.h"

// The call must already be owned by a shared_ptr for shared_from_this to work.
#define QVO_OBJECT_ASYNC_EXECUTE(lower, Upper, ResultT, init)                  \
  void Qvo##Upper##Call::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) { \
    doTask(std::weak_ptr<Qvo##Upper##Call>(shared_from_this()), nullptr);      \
  }
QVO_OBJECT_OPERATIONS(QVO_OBJECT_ASYNC_EXECUTE)
#undef QVO_OBJECT_ASYNC_EXECUTE

#define QVO_OBJECT_OPTIONS_FACTORY(lower, Upper, ResultT, init)                                                   \
  std::shared_ptr<Qvo##Upper##Options> QvoObjectOperation::lower##Options(std::shared_ptr<QvoStoreHandleCtx>) { \
    return std::make_shared<Qvo##Upper##Options>();                                                               \
  }
QVO_OBJECT_OPERATIONS(QVO_OBJECT_OPTIONS_FACTORY)
#undef QVO_OBJECT_OPTIONS_FACTORY
