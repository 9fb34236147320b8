// Stream operations (family 2) of the object store and the state of one open object-store stream.
#pragma once

#include <atomic>
#include <memory>

#include "core/qvo_io_context.h"
#include "core/qvo_io_operation.h"

// One open stream: its reader or writer (exactly one, fixed at open), its stream id and its
// execution queue, all held by the core context, and whether it was closed: the reader and writer
// stay with a closed stream, but its data calls are refused.
class QvdcIOContext : public QvoIOContext {
 public:
  QvdcIOContext() = default;
  ~QvdcIOContext() override = default;

  bool isClosed() const { return _closed.load(std::memory_order_acquire); }
  void markClosed() { _closed.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> _closed{false};
};

// Every call factory returns a new call of the object store made from its options alone; the
// handle context is not consulted.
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
