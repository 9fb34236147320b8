// Stream operations (family 2) of the object store and its I/O context. Until the object
// streams exist, every call factory refuses with 4001 "current store not support <operation>
// yet." and no I/O context is ever opened.
#pragma once

#include <memory>

#include "core/qvo_io_context.h"
#include "core/qvo_io_operation.h"

class QvdcIOContext : public QvoIOContext {
 public:
  QvdcIOContext() = default;
  ~QvdcIOContext() override = default;
};

class QvdcIOOperation : public QvoIOOperation {
 public:
  QvdcIOOperation() = default;
  ~QvdcIOOperation() override = default;

#define QVDC_IO_FACTORY(lower, Upper, base)                                             \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  QVO_IO_OPERATIONS(QVDC_IO_FACTORY)
#undef QVDC_IO_FACTORY
};
