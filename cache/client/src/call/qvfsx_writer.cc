/*
 * Turns a caller's stream calls into blocking calls on a QvfsxWriterImpl and reports the outcome
 * in the caller's handle context. A write, seek or flush first passes three gates (closed, failed
 * before, no writer), and the gate that refuses sets its own error. A call object is then built
 * with the open file's header, handed to the implementation and waited for in run, and setStatus
 * exports its code. flush and close also hand their outcome to keepFailure, whose first recorded
 * failure refuses later writes, seeks and flushes.
 */
#include "call/qvfsx_writer.h"

#include "client/qvfsx_client_call_base.h"
#include "common/qvfsx_error_code_parser.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "readwrite/qvfsx_write_context.h"
#include "readwrite/qvfsx_writer_impl.h"

namespace {

// Exported codes the facade sets itself.
constexpr int32_t kNotSupported = 4001;
constexpr int32_t kInvalidArgument = 4120;

// The runtime of the cache store the handle context belongs to (null for a context of another
// store).
std::shared_ptr<QvfsxClientMain> runtimeOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // dynamic_cast on a null pointer yields null, so a missing ctx and a context of another type
  // both end in a null runtime.
  const auto* handle = dynamic_cast<const QvfsxStoreHandleCtx*>(ctx.get());
  const auto context = handle ? handle->getQvfsxStoreContext() : nullptr;
  return context ? context->getClientMain() : nullptr;
}

}  // namespace

QvfsxWriter::QvfsxWriter(const std::shared_ptr<QvfsxContext>&) {}

QvfsxWriter::~QvfsxWriter() = default;

void QvfsxWriter::setStatus(const std::shared_ptr<QvoHandleCtx>& ctx, int32_t code,
                            const std::shared_ptr<std::string>& message) {
  if (!ctx) return;
  // Success wipes whatever error ctx still carried from an earlier call.
  if (code == 0) return ctx->clear();
  const int32_t exported = QvfsxErrorCodeParser::toExport(code);
  if (QvfsxErrorCodeParser::isNetworkErr(code)) {
    // The text keeps the internal code, which the conversion to the exported one replaces:
    // internal code N with the message "reset" reads "ErrorCode=N, ErrorMsg: reset".
    ctx->setError(exported, "ErrorCode=" + std::to_string(code) + ", ErrorMsg: " + QvoStrUtil::toStrAllowingEmtpy(message));
    return;
  }
  ctx->setError(exported, message);
}

namespace {

// Whether the facade has a writer to hand requests to; 4120 in ctx otherwise.
bool hasWriter(const std::shared_ptr<QvfsxWriterImpl>& impl, const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // requestOf and the random write dereference the write context unchecked, so this gate has to
  // come before them.
  if (impl && impl->getWriteContext()) return true;
  if (ctx) ctx->setError(kInvalidArgument, "Writer is not initialized.");
  return false;
}

// A request carrying the open file's header (and the caller's bytes for a write).
std::shared_ptr<QvfsxSimpleRequest> requestOf(const QvfsxWriterImpl& impl, const char* data = nullptr,
                                              int64_t length = 0) {
  auto request = std::make_shared<QvfsxSimpleRequest>();
  request->setHeader(impl.getWriteContext()->getHeader());
  // The writer only reads the bytes.
  if (data) request->setBuffer(const_cast<char*>(data), length);
  return request;
}

// Hands the call to `op`, waits for it and exports its outcome into ctx.
template <typename Call, typename Op>
void run(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<Call>& call, Op&& op) {
  op(call);
  // The error code is read only after the wait, because the implementation may still be working on
  // the call when op returns.
  call->waitFinish();
  const auto& request = call->getRequestObject();
  QvfsxWriter::setStatus(ctx, request->getErrorCode(), request->getErrorMessage());
}

}  // namespace

bool QvfsxWriter::refusedAsClosed(const std::shared_ptr<QvoStoreHandleCtx>& ctx) const {
  if (!_closed.load()) return false;
  if (ctx) ctx->setError(1000, "Stream is closed.");
  return true;
}

void QvfsxWriter::keepFailure(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // A refusal of what the policy does not serve leaves the stream as it was.
  if (!ctx || ctx->getErrCode() == 0 || ctx->getErrCode() == kNotSupported) return;
  std::lock_guard<std::mutex> lock(_failureMutex);
  // The first failure stays: after a flush that exported 2000, a close that exports 3005 leaves
  // 2000 in place, so later refusals name the original cause.
  if (_failureCode != 0) return;
  _failureCode = ctx->getErrCode();
  const auto& message = ctx->getErrMsg();
  _failureMessage = message ? *message : std::string();
}

bool QvfsxWriter::refusedAsFailed(const std::shared_ptr<QvoStoreHandleCtx>& ctx) const {
  // Code and message are read under one lock, so a refusal cannot pair the code of one failure
  // with the text of another. The kept code is already an exported one and goes into ctx without a
  // second conversion.
  std::lock_guard<std::mutex> lock(_failureMutex);
  if (_failureCode == 0) return false;
  if (ctx) ctx->setError(_failureCode, _failureMessage);
  return true;
}

void QvfsxWriter::write(std::shared_ptr<QvoStoreHandleCtx> ctx, const char* buffer, int64_t length) {
  // The closed gate comes first, so a stream closed after a failed flush answers 1000 here and not
  // the flush's code. The chain stops at the first refusal, which keeps a later gate from
  // overwriting its error.
  if (refusedAsClosed(ctx) || refusedAsFailed(ctx) || !hasWriter(_impl, ctx)) return;
  auto call = std::make_shared<QvfsxBlockletWriterWriteCall>(runtimeOf(ctx), requestOf(*_impl, buffer, length));
  run(ctx, call, [this](const auto& c) { _impl->write(c); });
}

void QvfsxWriter::write(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t offset, const char* buffer, int64_t length) {
  if (refusedAsClosed(ctx) || refusedAsFailed(ctx) || !hasWriter(_impl, ctx)) return;
  const auto policy = _impl->getWriteContext()->getWritePolicy();
  // These two policies are refused before a call object is built, so the implementation never sees
  // the offset write and the stream stays usable for sequential ones.
  if (policy == QvfsxWritePolicy::WRITE_THROUGH || policy == QvfsxWritePolicy::CACHE_ONLY) {
    if (ctx) ctx->setError(kNotSupported, "Write cache does not support random writer");
    return;
  }
  auto call = std::make_shared<QvfsxBlockletWriterWriteCall>(runtimeOf(ctx), requestOf(*_impl, buffer, length));
  call->setOffset(offset);
  run(ctx, call, [this](const auto& c) { _impl->randomWrite(c); });
}

void QvfsxWriter::seek(std::shared_ptr<QvoStoreHandleCtx> ctx, int64_t position) {
  if (refusedAsClosed(ctx) || refusedAsFailed(ctx) || !hasWriter(_impl, ctx)) return;
  auto call = std::make_shared<QvfsxBlockletWriterSeekCall>(runtimeOf(ctx), requestOf(*_impl));
  call->setPosition(position);
  run(ctx, call, [this](const auto& c) { _impl->seek(c); });
}

void QvfsxWriter::directUpload(std::shared_ptr<QvoStoreHandleCtx> ctx, const char*, int64_t) {
  if (ctx) ctx->setError(kNotSupported, "Write cache does not support direct uploading to VOS.");
}

void QvfsxWriter::flush(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (refusedAsClosed(ctx) || refusedAsFailed(ctx) || !hasWriter(_impl, ctx)) return;
  auto call = std::make_shared<QvfsxBlockletWriterFlushCall>(runtimeOf(ctx), requestOf(*_impl));
  run(ctx, call, [this](const auto& c) { _impl->flush(c); });
  keepFailure(ctx);
}

void QvfsxWriter::close(std::shared_ptr<QvoStoreHandleCtx> ctx, bool completeFile) {
  // The failed gate is left out on purpose of the release: a stream whose flush failed must still
  // reach the implementation's close. Without a writer the close is refused with 4120 and _closed
  // stays false.
  if (refusedAsClosed(ctx) || !hasWriter(_impl, ctx)) return;
  // Set before the finalize call runs, so a close that fails is not repeated: the second one gets
  // 1000.
  _closed.store(true);
  auto call = std::make_shared<QvfsxBlockletWriterFinalizeCall>(runtimeOf(ctx), requestOf(*_impl));
  if (VLOG_IS_ON(99)) {
    LOG(INFO) << "close writer " << QvoStrUtil::toPrint(_impl->getWriteContext()->getPath())
              << ", completeFile: " << (completeFile ? 1 : 0);
  }
  run(ctx, call, [this, completeFile](const auto& c) {
    if (completeFile) {
      _impl->close(c);
    } else {
      _impl->close(c, false);
    }
  });
  // The close still releases what the stream holds; a flush that failed before fails it.
  if (ctx && ctx->getErrCode() == 0) refusedAsFailed(ctx);
  // A failure of the close itself is recorded here, which is what makes a later tell return -1. If
  // the line above put an earlier failure into ctx, that one is already kept and nothing changes.
  keepFailure(ctx);
}

void QvfsxWriter::cleanUp() {
  if (_impl) _impl->cleanUp();
}

int64_t QvfsxWriter::tell(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // Closed after a failure, the position would say bytes were stored that were not; before the
  // close it counts what the backend took.
  if ((_closed.load() && refusedAsFailed(ctx)) || !hasWriter(_impl, ctx)) return -1;
  // The implementation reports internal codes, so they land in a scratch context and setStatus
  // converts them for ctx. The scratch also gives the implementation a context to write to when
  // the caller passed none.
  auto scratch = std::make_shared<QvoHandleCtx>();
  const int64_t position = _impl->tell(scratch);
  setStatus(ctx, scratch->getErrCode(), scratch->getErrMsg());
  return position;
}

void QvfsxWriter::getFinalizeReply(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                   std::shared_ptr<QvoGetFinalizeReplyResult>& result) {
  // No closed gate here, so the reply can be fetched after close. Without a writer, result is left
  // as the caller passed it.
  if (!hasWriter(_impl, ctx)) return;
  auto scratch = std::make_shared<QvoHandleCtx>();
  _impl->getFinalizeReply(scratch, result);
  setStatus(ctx, scratch->getErrCode(), scratch->getErrMsg());
}

bool QvfsxWriter::isFlushEnabled() const { return _impl && _impl->isFlushEnabled(); }
