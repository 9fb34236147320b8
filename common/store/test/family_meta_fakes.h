// A metadata group for tests: every call factory that a store must implement returns null, and
// the refusing defaults stay as the base class has them. Tests derive from it to offer calls.
#pragma once

#include <memory>

#include "core/qvo_meta_operation.h"
#include "core/qvo_store_handle_ctx.h"

class MetaTestOperation : public QvoMetaOperation {
 public:
#define META_TEST_FACTORY_PURE(lower, Upper)                                                              \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx>,                       \
                                                std::shared_ptr<Qvo##Upper##Options>) override {          \
    return nullptr;                                                                                       \
  }
#define META_TEST_FACTORY_REFUSE(lower, Upper)
#define META_TEST_FACTORY(lower, Upper, Result, getter, factory, refusal) META_TEST_FACTORY_##factory(lower, Upper)
  QVO_META_OPERATIONS(META_TEST_FACTORY)
#undef META_TEST_FACTORY
#undef META_TEST_FACTORY_REFUSE
#undef META_TEST_FACTORY_PURE
};

// Makes a call class concrete with an execute that does nothing.
template <typename Call>
class MetaIdleCall : public Call {
 public:
  using Call::Call;
  void execute(std::shared_ptr<QvoStoreHandleCtx>) override {}
};
