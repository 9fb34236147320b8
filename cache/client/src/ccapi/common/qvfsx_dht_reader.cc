/*
 * Reader facade whose data calls refuse: they set a not-supported error in the caller's handle
 * context, leave the buffer alone and give -1 where a count is reported. Length and position are
 * answered from two atomics without touching the context.
 */
#include "ccapi/common/qvfsx_dht_reader.h"

#include "ccapi/common/qvfsx_context.h"
#include "ccapi/common/qvfsx_store_handle_ctx.h"
#include "client/qvfsx_reader_impl.h"
#include "common/qvfsx_error_code_parser.h"

namespace {


void notBuilt(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // Subtracting kOffset turns the internal code into the one exported to callers. With a null ctx
  // the refusal shows only in the count, where there is one.
  if (ctx) ctx->setError(QvfsxErrorCode::kNotSupported - QvfsxErrorCodeParser::kOffset, "not built yet");
}

}  // namespace

QvfsxDHTReader::QvfsxDHTReader(const std::shared_ptr<QvfsxContext>&) {}
QvfsxDHTReader::~QvfsxDHTReader() = default;

void QvfsxDHTReader::pread(CtxPtr ctx, int64_t, int64_t, char*, int64_t& count) {
  count = -1;
  notBuilt(ctx);
}
void QvfsxDHTReader::preadv(CtxPtr ctx, std::vector<std::shared_ptr<QvoPreadRange>>&, int64_t& count) {
  count = -1;
  notBuilt(ctx);
}
void QvfsxDHTReader::readFully(CtxPtr ctx, int64_t, char*) { notBuilt(ctx); }
void QvfsxDHTReader::read(CtxPtr ctx, int64_t, char*, int64_t& count) {
  count = -1;
  notBuilt(ctx);
}
void QvfsxDHTReader::seek(CtxPtr ctx, int64_t) { notBuilt(ctx); }
void QvfsxDHTReader::close(CtxPtr) {}
int64_t QvfsxDHTReader::getFileLength(CtxPtr) { return _fileLength.load(); }
int64_t QvfsxDHTReader::tell(CtxPtr) { return _position.load(); }
// The pointer is swapped atomically, so code that reads _reader on another thread has to use
// std::atomic_load.
void QvfsxDHTReader::setReader(std::shared_ptr<QvfsxReaderImpl> reader) { std::atomic_store(&_reader, std::move(reader)); }
int64_t QvfsxDHTReader::doRead(const CtxPtr& ctx, int64_t, int64_t, char*, bool, bool) {
  notBuilt(ctx);
  return -1;
}
void QvfsxDHTReader::setStatus(const CtxPtr& ctx, int32_t, const std::shared_ptr<std::string>&) { notBuilt(ctx); }
