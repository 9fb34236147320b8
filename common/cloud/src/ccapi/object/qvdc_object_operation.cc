/*
 * Expands the shared operation list into one factory method per object operation; each moves the
 * options into a new call object and ignores the context, which the call receives at `execute`.
 */
#include "ccapi/object/qvdc_object_operation.h"

#include "ccapi/object/qvdc_object_calls.h"

#define QVDC_OBJECT_MAKE(lower, Upper, ResultT, init)                                                         \
  std::shared_ptr<Qvo##Upper##Call> QvdcObjectOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx>,       \
                                                                     std::shared_ptr<Qvo##Upper##Options> options) { \
    return std::make_shared<Qvdc##Upper##Call>(std::move(options));                                           \
  }
QVO_OBJECT_OPERATIONS(QVDC_OBJECT_MAKE)
#undef QVDC_OBJECT_MAKE
