// Object operations (family 3) of the object store. Until the object calls exist, every call
// factory refuses with 4001 "current store not support <operation> yet.".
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
