/*
 * Answers a writer's stream operations with error 4001 in the caller's handle context and moves no
 * bytes. The void methods report only through that context, so a caller has to look there after
 * the call. cleanUp and isFlushEnabled go to _impl instead when it is set, and setStatus records a
 * code and message that the caller chooses.
 */
#include "ccapi/common/qvfsx_writer.h"

#include "ccapi/common/qvfsx_context.h"
#include "core/qvo_store_handle_ctx.h"
#include "readwrite/qvfsx_writer_impl.h"

namespace {

constexpr int32_t kNotBuilt = 4001;

void notBuilt(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  if (ctx) ctx->setError(kNotBuilt, std::make_shared<std::string>("not built yet"));
}

}  // namespace

QvfsxWriter::QvfsxWriter(const std::shared_ptr<QvfsxContext>&) {}

QvfsxWriter::~QvfsxWriter() = default;

void QvfsxWriter::write(std::shared_ptr<QvoStoreHandleCtx> ctx, const char*, int64_t) { notBuilt(ctx); }
void QvfsxWriter::seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t) { notBuilt(ctx); }
void QvfsxWriter::write(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t, const char*, int64_t) { notBuilt(ctx); }
void QvfsxWriter::directUpload(std::shared_ptr<QvoStoreHandleCtx> ctx, const char*, int64_t) { notBuilt(ctx); }
void QvfsxWriter::flush(std::shared_ptr<QvoStoreHandleCtx> ctx) { notBuilt(ctx); }
void QvfsxWriter::close(std::shared_ptr<QvoStoreHandleCtx> ctx, bool) { notBuilt(ctx); }
void QvfsxWriter::cleanUp() {
  if (_impl) _impl->cleanUp();
}
// The returned 0 can be told from a real offset of 0 only by the error left in ctx.
int64_t QvfsxWriter::tell(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  notBuilt(ctx);
  return 0;
}
void QvfsxWriter::getFinalizeReply(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                   std::shared_ptr<QvoGetFinalizeReplyResult>&) {
  notBuilt(ctx);
}
// Without an _impl the answer is false.
bool QvfsxWriter::isFlushEnabled() const { return _impl && _impl->isFlushEnabled(); }

void QvfsxWriter::setStatus(const std::shared_ptr<QvoHandleCtx>& ctx, int32_t code,
                            const std::shared_ptr<std::string>& message) {
  if (ctx) ctx->setError(code, message);
}
