#include "ccapi/io/qvdc_io_operation.h"

#include "ccapi/common/qvdc_refusal.h"

#define QVDC_IO_REFUSE(lower, Upper, base)                                                                  \
  std::shared_ptr<Qvo##Upper##Call> QvdcIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,     \
                                                                 std::shared_ptr<Qvo##Upper##Options>) { \
    qvdc::refuseOperation(ctx, #lower);                                                                     \
    return nullptr;                                                                                         \
  }
QVO_IO_OPERATIONS(QVDC_IO_REFUSE)
#undef QVDC_IO_REFUSE
