/*
 * Resolves the given path and stores what LocalUtils::getFileStatus returns for it as the result,
 * leaving any failure in ctx for the caller.
 */
#include "ccapi/meta/local_get_file_status_call.h"

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

void LocalGetFileStatusCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;

  VLOG(3) << "GetFileStatus " << QvoStrUtil::toPrint(given) << " lsExtend " << _options->isLsExtended();
  CommonTimer timer;
  _result = LocalUtils::getFileStatus(ctx, path);
  // The pointer is tested along with ctx because the trace line reads fields through it; the other
  // branch prints the code and message from ctx instead.
  if (ctx->isOk() && _result != nullptr) {
    VLOG(3) << "Successfully getFileStatus " << QvoStrUtil::toPrint(given) << " modifyTime " << _result->mtime
            << " size " << _result->length << " type " << _result->type << " dur " << timer.elapsed2();
  } else {
    VLOG(3) << "Failed to getFileStatus " << QvoStrUtil::toPrint(given) << local_meta::errorPieces(ctx) << " dur "
            << timer.elapsed2();
  }
}
