#include "ccapi/meta/qvdc_meta_operation.h"

#include "ccapi/common/qvdc_refusal.h"

#define QVDC_META_REFUSE_PURE(lower, Upper)                                                                   \
  std::shared_ptr<Qvo##Upper##Call> QvdcMetaOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,     \
                                                                   std::shared_ptr<Qvo##Upper##Options>) { \
    qvdc::refuseOperation(ctx, #lower);                                                                       \
    return nullptr;                                                                                           \
  }
#define QVDC_META_REFUSE_REFUSE(lower, Upper)
#define QVDC_META_REFUSE(lower, Upper, Result, getter, factory, refusal) QVDC_META_REFUSE_##factory(lower, Upper)
QVO_META_OPERATIONS(QVDC_META_REFUSE)
#undef QVDC_META_REFUSE
#undef QVDC_META_REFUSE_REFUSE
#undef QVDC_META_REFUSE_PURE
