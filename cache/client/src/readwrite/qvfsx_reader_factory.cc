/*
 * Answers a request for a reader with null and, if a ctx was passed, sets kNotSupported on it, so
 * callers must check the result before using it.
 */
#include "readwrite/qvfsx_reader_factory.h"

#include "ccapi/common/qvfsx_store_handle_ctx.h"
#include "client/qvfsx_reader_impl.h"
#include "common/qvfsx_error_code_parser.h"

std::shared_ptr<QvfsxReaderImpl> QvfsxReaderFactory::create(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx,
                                                            const std::shared_ptr<std::string>&,
                                                            const std::shared_ptr<QvfsxRequestHeaderProto>&, bool) {
  if (ctx) ctx->setError(QvfsxErrorCode::kNotSupported, "not built yet");
  return nullptr;
}
