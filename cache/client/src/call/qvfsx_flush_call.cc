/*
 * Flushes the stream's writer and then reports the file's length to the namespace with an fsync
 * request. execute checks the IO context, the writer and its closed state before any data moves,
 * and flushFile builds and sends the request. The flush comes first and an error there ends the
 * call, so no length is sent for data that failed to go out.
 */
#include "call/qvfsx_flush_call.h"

#include "call/qvfsx_call_run.h"
#include "call/qvfsx_writer.h"
#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_io_context.h"
#include "corecall/fs/qvfsx_client_fs_calls.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "readwrite/qvfsx_write_context.h"
#include "readwrite/qvfsx_writer_impl.h"

namespace {

// The value is the exported form of kInvalidArgument, despite the constant's name.
constexpr int32_t kNotInitialized = QvfsxErrorCode::kInvalidArgument - QvfsxErrorCodeParser::kOffset;

// Gives null both for a missing IO context and for a writer of another type; execute tests the
// context first to tell the two apart in its message.
std::shared_ptr<QvfsxWriter> writerOf(const QvfsxCallCommon2::Ctx& ctx) {
  auto io = ctx->getIOContext();
  return io ? std::dynamic_pointer_cast<QvfsxWriter>(io->getWriter()) : nullptr;
}

}  // namespace

void QvfsxFlushCall::execute(Ctx ctx) {
  if (!ctx->getIOContext()) {
    ctx->setError(kNotInitialized, "qvfsxIOContext is not initialized.");
    return;
  }
  auto writer = writerOf(ctx);
  if (!writer) {
    ctx->setError(kNotInitialized, "Writer is not initialized.");
    return;
  }
  // A closed stream refuses the flush whether or not its writer flushes at all.
  if (writer->refusedAsClosed(ctx) || !writer->isFlushEnabled()) return;
  writer->flush(ctx);
  if (!ctx->isOk()) return;
  flushFile(ctx);
}

void QvfsxFlushCall::flushFile(const Ctx& ctx) {
  auto writer = writerOf(ctx);
  const auto& impl = writer ? writer->getWriterImpl() : nullptr;
  const auto& writeContext = impl ? impl->getWriteContext() : nullptr;
  if (!writeContext || !writeContext->getFileletStatus()) {
    ctx->setError(kNotInitialized, "Writer is not initialized.");
    return;
  }
  const int64_t position = writer->tell(ctx);
  // tell reports failure through ctx, so `position` may be used only after this check. A writer at
  // 300 sends length 300.
  if (ctx->hasErr()) return;
  StrPtr converted;
  checkAndConvertPath(ctx, writeContext->getPath(), converted);
  if (ctx->hasErr()) return;
  auto table = std::make_shared<QvfsxNssFileletFsyncRequestProto>();
  table->setSrc(writeContext->getPath());
  table->setFileId(writeContext->getFileletStatus()->getId());
  table->setLength(position);
  table->setRequestHeaderData(qvfsx_call::encoded(ctx->getHeader()));
  auto call = qvfsx_call::run<QvfsxClientFsyncCall>(qvfsx_call::runtimeOf(ctx), table, qvfsx_call::targetOf(ctx));
  qvfsx_call::succeeded(ctx, *call);
}
