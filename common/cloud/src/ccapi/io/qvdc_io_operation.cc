/*
 * Defines the call factories of QvdcIOOperation: the macro is expanded for each entry of
 * QVO_IO_OPERATIONS, and each expansion moves the options into a new call object.
 */
#include "ccapi/io/qvdc_io_operation.h"

#include "ccapi/io/qvdc_stream_calls.h"

#define QVDC_IO_MAKE(lower, Upper, base)                                                                    \
  std::shared_ptr<Qvo##Upper##Call> QvdcIOOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx>,         \
                                                                 std::shared_ptr<Qvo##Upper##Options> options) { \
    return std::make_shared<Qvdc##Upper##Call>(std::move(options));                                         \
  }
QVO_IO_OPERATIONS(QVDC_IO_MAKE)
#undef QVDC_IO_MAKE
