/*
 * Reader facade that answers data calls with a not-supported error in the caller's handle context
 * and, where a count is returned, with -1. The file length and the position are plain loads of
 * atomics, so asking for them neither needs a context nor changes one.
 */
#include "ccapi/common/qvfsx_reader.h"

#include "ccapi/common/qvfsx_context.h"
#include "ccapi/common/qvfsx_store_handle_ctx.h"
#include "client/qvfsx_reader_impl.h"
#include "common/qvfsx_error_code_parser.h"

namespace {

void notBuilt(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // The context receives exported codes, hence the internal one minus kOffset. A null ctx is
  // accepted and drops the error.
  if (ctx) ctx->setError(QvfsxErrorCode::kNotSupported - QvfsxErrorCodeParser::kOffset, "not built yet");
}

}  // namespace

QvfsxReader::QvfsxReader(const std::shared_ptr<QvfsxContext>&) {}
QvfsxReader::~QvfsxReader() = default;

void QvfsxReader::pread(CtxPtr ctx, int64_t, int64_t, char*, int64_t& count) {
  // Set before the refusal, so a caller that looks at the count alone does not take it for zero
  // bytes read.
  count = -1;
  notBuilt(ctx);
}
void QvfsxReader::preadv(CtxPtr ctx, std::vector<std::shared_ptr<QvoPreadRange>>&, int64_t& count) {
  count = -1;
  notBuilt(ctx);
}
void QvfsxReader::readFully(CtxPtr ctx, int64_t, char*) { notBuilt(ctx); }
void QvfsxReader::read(CtxPtr ctx, int64_t, char*, int64_t& count) {
  count = -1;
  notBuilt(ctx);
}
void QvfsxReader::seek(CtxPtr ctx, int64_t) { notBuilt(ctx); }
void QvfsxReader::close(CtxPtr) {}
int64_t QvfsxReader::getFileLength(CtxPtr) { return _fileLength.load(); }
int64_t QvfsxReader::tell(CtxPtr) { return _position.load(); }
// Replaces the shared pointer in one atomic step; concurrent users of _reader need
// std::atomic_load to match it.
void QvfsxReader::setReader(std::shared_ptr<QvfsxReaderImpl> reader) { std::atomic_store(&_reader, std::move(reader)); }
void QvfsxReader::doRead(const CtxPtr& ctx, int64_t, int64_t, char*, bool) { notBuilt(ctx); }
void QvfsxReader::checkEOF(const CtxPtr&, int64_t, int64_t) {}
void QvfsxReader::checkIdleOrHeavy(const CtxPtr&) {}
void QvfsxReader::setStatus(const CtxPtr& ctx, int32_t, const std::shared_ptr<std::string>&) { notBuilt(ctx); }
