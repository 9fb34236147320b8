#include "core/qvo_io_calls.h"

void QvoPreadCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  doTask(std::weak_ptr<QvoPreadCall>(shared_from_this()), nullptr);
}

void QvoPreadvCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  doTask(std::weak_ptr<QvoPreadvCall>(shared_from_this()), nullptr);
}

void QvoCopyCall::asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  doTask(std::weak_ptr<QvoCopyCall>(shared_from_this()), nullptr);
}
