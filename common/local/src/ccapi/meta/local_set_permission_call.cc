/*
 * Applies the requested mode to the resolved path with chmod and reports a failure through errno
 * and ctx.
 */
#include "ccapi/meta/local_set_permission_call.h"

#include <sys/stat.h>

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

void LocalSetPermissionCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;
  const int16_t permission = _options->getPermission();

  VLOG(3) << "SetPermission " << QvoStrUtil::toPrint(given) << " perm " << permission;
  CommonTimer timer;
  // Going through uint16_t keeps a negative int16_t from being sign-extended into the wider
  // mode_t: -1 becomes 65535. The umask plays no part in chmod.
  if (::chmod(path->getPath()->c_str(), static_cast<mode_t>(static_cast<uint16_t>(permission))) != 0) {
    LocalUtils::handleErrno(ctx, *path);
    _result = false;
    return;
  }
  _result = true;
  VLOG(3) << "Successfully SetPermission " << QvoStrUtil::toPrint(given) << " perm " << permission << " dur "
          << timer.elapsed2();
}
