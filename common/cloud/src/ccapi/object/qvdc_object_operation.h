// Object operations (family 3) of the object store: the factory of the object store's call of
// every object operation. Stateless; making a call checks nothing and sends nothing.
#pragma once

#include <memory>

#include "core/qvo_object_operation.h"

class QvdcObjectOperation : public QvoObjectOperation {
 public:
  QvdcObjectOperation() = default;
  ~QvdcObjectOperation() override = default;

#define QVDC_OBJECT_FACTORY(lower, Upper, ResultT, init)                                \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  QVO_OBJECT_OPERATIONS(QVDC_OBJECT_FACTORY)
#undef QVDC_OBJECT_FACTORY
};
