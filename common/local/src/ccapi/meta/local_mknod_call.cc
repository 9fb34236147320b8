/*
 * Creates an empty file with a single exclusive open and closes the descriptor at once. The result
 * is true only if both steps succeed; otherwise errno is turned into a status in ctx.
 */
#include "ccapi/meta/local_mknod_call.h"

#include <fcntl.h>
#include <unistd.h>

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

void LocalMknodCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;
  // The umask of the process is applied to these bits by open: 0666 under a umask of 022 gives
  // 0644.
  const int16_t permission = _options->getPermission();

  VLOG(3) << "Mknod " << QvoStrUtil::toPrint(given) << " createParent " << _options->isCreateParent() << " perm "
          << permission;
  CommonTimer timer;
  const auto local = path->getPath();
  // O_EXCL refuses any existing path, a symbolic link included, in the same step as the creation.
  const int fd = ::open(local->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(static_cast<uint16_t>(permission)));
  if (fd < 0) {
    // No error number is passed, so nothing that may change errno can come between the failed open
    // and this line.
    LocalUtils::handleErrno(ctx, *path);
    _result = false;
    return;
  }
  if (::close(fd) != 0) {
    LocalUtils::handleErrno(ctx, *path);
    _result = false;
    return;
  }
  _result = true;
  VLOG(3) << "Successfully Mknod " << QvoStrUtil::toPrint(given) << " dur " << timer.elapsed2();
}
