/*
 * Lists the mount points under a path as an operation call. QvfsxCacheOperation wraps the options
 * in a call object, and its execute checks the handle context through a QvfsxOpCallFrame, applies
 * the credentials, runs the listing on the frame's context and keeps the result if that context
 * ends without an error.
 */
#include "ccapi/cache/qvfsx_cache_operation.h"

#include <string>

#include "call/qvfsx_list_directory_call.h"
#include "ccapi/common/qvfsx_op_call_frame.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvcom_util.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void QvfsxListMountPointsUnderPathOpCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsxOpCallFrame frame(ctx);
  // The frame's constructor has already put the error into a non-null ctx, so returning is enough.
  if (!frame.ok()) return;
  frame.applyCredentials(*_options);
  // The path goes to the listing as the caller gave it: the listing itself refuses a path outside
  // the cache's scheme.
  const auto& path = _options->getPath();
  VLOG(3) << "List mount points under path " << QvoStrUtil::toPrint(path);
  CommonTimer timer;
  QvfsxListMountPointsUnderPathCall call;
  call.setPath(path);
  call.execute(frame.ctx());
  // On failure _result is not assigned, and the error stays in the context for the caller.
  if (frame.succeeded()) {
    _result = call.getResult();
    const auto statuses = _result ? _result->getFileStatuses() : nullptr;
    VLOG(3) << "Successfully list mount points under path " << QvoStrUtil::toPrint(path) << " result "
            << (statuses ? statuses->size() : 0) << " dur " << timer.elapsed2();
  } else {
    VLOG(2) << frame.failure("Failed list mount points under path " + std::string(QvoStrUtil::toPrint(path)));
  }
}

std::shared_ptr<QvoListMountPointsUnderPathCall> QvfsxCacheOperation::listMountPointsUnderPathCall(
    std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoListMountPointsUnderPathOptions> options) {
  return std::make_shared<QvfsxListMountPointsUnderPathOpCall>(std::move(options));
}
