/*
 * Resolves the URI of a space reservation request, logs it and then refuses it, without changing
 * the file. A URI that cannot be resolved ends the call earlier, with the resolver's error left in
 * the context.
 */
#include "ccapi/io/local_fallocate_call.h"

#include "ccapi/common/local_store_context.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalFallocateCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<LocalStoreContext> store = LocalStreamUtil::storeOf(ctx);
  if (store == nullptr) return;
  const QvoSharedString uri = _options->getPath();
  const int64_t offset = _options->getOffset();
  const int64_t length = _options->getLength();
  const int32_t flag = _options->getFlag();
  std::shared_ptr<QvoPath> path = store->resolveUri(ctx, uri);
  if (!ctx->isOk() || path == nullptr) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  VLOG(3) << "Fallocate " << QvoStrUtil::toPrint(uri) << " offset " << offset << " length  " << length << " flag "
          << flag;
  if (offset >= 0 && length >= 0) {
    const QvoSharedString localPath = path->getPath();
    // The write descriptor is looked up, but no space is reserved through it.
    if (store->containsWriteFd(localPath)) store->getWriteFd(localPath);
  }
  // Reached whatever the offset and length are: offset 0 with length 4096 gets the same answer as
  // offset -1.
  ctx->setError(QvoStatusCode::INVALID_VALUE, "invalid argument");
  _result = false;
}
