// Operation group of family 1 (metadata): for each operation an options factory and a call
// factory, in the slot order of QVO_META_OPERATIONS.
//
// Calling order (mkdir as the example): mkdirOptions, fill the record (per-call keys into its
// option map, then the typed fields), mkdirCall, and only when the handle context is still OK
// the store's perform; then getResult of the call. A call factory reports failure only through
// the handle context and returns null then; a null call is never performed.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_meta_operation_calls.h"
#include "core/qvo_store_operation.h"

class QvoStoreHandleCtx;

#define QVO_META_CALL_FACTORY_PURE = 0
#define QVO_META_CALL_FACTORY_REFUSE

// Holds no state and does no I/O; one object serves every thread of a store.
class QvoMetaOperation : public QvoStoreOperation {
 public:
  static constexpr int16_t kFamily = 1;

  QvoMetaOperation() : QvoStoreOperation(kFamily) {}
  ~QvoMetaOperation() override = default;

  // Each options factory returns a new record with its defaults (ctx is not used, may be null).
  // Each call factory returns the store's call on the options; the refusing defaults set 4001
  // "current store not support <operation> yet." in ctx (replacing its status) and return null.
#define QVO_META_FACTORIES(lower, Upper, Result, getter, factory, refusal)                              \
  virtual std::shared_ptr<Qvo##Upper##Options> lower##Options(std::shared_ptr<QvoStoreHandleCtx> ctx); \
  virtual std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,        \
                                                        std::shared_ptr<Qvo##Upper##Options> options)  \
      QVO_META_CALL_FACTORY_##factory;
  QVO_META_OPERATIONS(QVO_META_FACTORIES)
#undef QVO_META_FACTORIES
};
