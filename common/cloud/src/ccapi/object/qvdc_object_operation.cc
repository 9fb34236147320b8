#include "ccapi/object/qvdc_object_operation.h"

#include "ccapi/common/qvdc_refusal.h"

#define QVDC_OBJECT_REFUSE(lower, Upper, ResultT, init)                                                       \
  std::shared_ptr<Qvo##Upper##Call> QvdcObjectOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,   \
                                                                     std::shared_ptr<Qvo##Upper##Options>) { \
    qvdc::refuseOperation(ctx, #lower);                                                                       \
    return nullptr;                                                                                           \
  }
QVO_OBJECT_OPERATIONS(QVDC_OBJECT_REFUSE)
#undef QVDC_OBJECT_REFUSE
