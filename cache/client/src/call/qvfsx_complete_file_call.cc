#include "call/qvfsx_complete_file_call.h"

#include "call/qvfsx_call_run.h"
#include "client/qvfsx_client_main.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "corecall/fs/qvfsx_client_fs_calls.h"
#include "fbproto/qvfsx_fs_proto.h"

namespace qvfsx_call {

Target targetOf(const QvfsxCallCommon2::Ctx& ctx) {
  return {ctx->getFileStoreOpContext(), ctx->getFsxPath(), ctx->getCacheSet()};
}

std::shared_ptr<QvfsxClientMain> runtimeOf(const QvfsxCallCommon2::Ctx& ctx) {
  auto store = ctx->getQvfsxStoreContext();
  return store ? store->getClientMain() : nullptr;
}

void complete(const QvfsxCallCommon2::Ctx& ctx, const Bytes& src, const Bytes& fileId, int64_t length,
              const Bytes& uploadId, const std::shared_ptr<QvfsxRequestHeaderProto>& header, const Target& target) {
  auto table = std::make_shared<QvfsxNssFileletCompleteRequestProto>();
  table->setSrc(src);
  if (fileId) table->setFileId(fileId);
  table->setLength(length);
  if (uploadId) table->setUploadId(uploadId);
  table->setRequestHeaderData(encoded(header));
  auto call = run<QvfsxClientCompleteCall>(runtimeOf(ctx), table, target);
  succeeded(ctx, *call);
}

}  // namespace qvfsx_call

void QvfsxCompleteFileCall::execute(Ctx ctx) {
  StrPtr converted;
  checkAndConvertPath(ctx, _path, converted);
  if (ctx->hasErr()) return;
  qvfsx_call::complete(ctx, converted, nullptr, -1, _uploadId, ctx->getHeader(), qvfsx_call::targetOf(ctx));
}
