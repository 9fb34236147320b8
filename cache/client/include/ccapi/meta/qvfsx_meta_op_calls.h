// The operation calls of the cache store's metadata table: each the cache store's subclass of the
// core's call of its operation, with no field of its own. execute resolves the path (or both
// paths) through the store context, runs one call of the cache call logic with the cache handle
// context and copies its answer into the core call's result; the outcome is the status that the
// resolution or the cache call left in the handle context. The core's asyncExecute runs execute
// on a light task; lazyExecute answers 4001.
#pragma once

#include <memory>

#include "ccapi/meta/qvfsx_meta_operation.h"

#define QVFSX_META_OP_CALL_CLASS(lower, Upper)                                                     \
  class Qvfsx##Upper##OpCall : public Qvo##Upper##Call {                                           \
   public:                                                                                         \
    explicit Qvfsx##Upper##OpCall(std::shared_ptr<Qvo##Upper##Options> options)                   \
        : Qvo##Upper##Call(std::move(options)) {}                                                  \
    ~Qvfsx##Upper##OpCall() override = default;                                                    \
                                                                                                   \
    void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                                 \
  };
QVFSX_META_OFFERED(QVFSX_META_OP_CALL_CLASS)
#undef QVFSX_META_OP_CALL_CLASS
