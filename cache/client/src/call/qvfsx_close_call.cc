#include "call/qvfsx_close_call.h"

#include "call/qvfsx_call_run.h"
#include "call/qvfsx_writer.h"
#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_io_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "readwrite/qvfsx_write_context.h"
#include "readwrite/qvfsx_writer_impl.h"

void QvfsxCloseCall::execute(Ctx ctx) {
  // The store's close only runs this on a stream this store opened for writing; anything else is
  // refused rather than completed with a file id nobody wrote.
  auto writer = std::dynamic_pointer_cast<QvfsxWriter>(_writer);
  const auto& impl = writer ? writer->getWriterImpl() : nullptr;
  const auto& writeContext = impl ? impl->getWriteContext() : nullptr;
  if (!writeContext || !writeContext->getFileletStatus()) {
    ctx->setError(QvfsxErrorCode::kInvalidArgument - QvfsxErrorCodeParser::kOffset, "Writer is not initialized.");
    return;
  }
  auto io = ctx->getQvfsxIOContext();
  if (!io) {
    ctx->setError(QvfsxErrorCode::kInvalidArgument - QvfsxErrorCodeParser::kOffset,
                  "qvfsxIOContext is not initialized.");
    return;
  }
  StrPtr converted;
  checkAndConvertPath(ctx, io->getPath(), converted);
  if (ctx->hasErr()) return;
  qvfsx_call::complete(ctx, converted, writeContext->getFileletStatus()->getId(), _fileSize, nullptr,
                       io->getRequestHeader(), {io->getFileStoreOpContext(), io->getFsxPath(), io->getCacheSet()});
}
