#include "core/qvo_exception_status.h"

#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

std::string qvoExceptionText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown exception";
}

void qvoSetExceptionStatus(QvoHandleCtx* ctx, const char* where, const std::exception_ptr& error) noexcept {
  try {
    const std::string text = qvoExceptionText(error);
    LOG(ERROR) << where << " ended with an exception: " << text;
    if (ctx != nullptr) ctx->setError(QvoStatusCode::IO_ERROR, text);
    return;
  } catch (...) {
  }
  // Out of memory while reporting: the code alone, with a fixed text when that still fits.
  if (ctx == nullptr) return;
  try {
    ctx->setError(QvoStatusCode::IO_ERROR, "exception");
  } catch (...) {
    try {
      ctx->setErrCode(QvoStatusCode::IO_ERROR);
    } catch (...) {
    }
  }
}
