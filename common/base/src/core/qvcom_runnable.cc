#include "core/qvcom_runnable.h"

void QvcomRunnable::run() {
  if (!isAborted()) {
    doRun();
  }
}

void QvcomRunnable::abort() { aborted_.store(true, std::memory_order_release); }

bool QvcomRunnable::isAborted() const { return aborted_.load(std::memory_order_acquire); }
