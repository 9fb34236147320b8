/*
 * Creates a directory, with its missing ancestors if asked, and then sets the permission bits in a
 * second step. The result is true only when this call made the directory and the bits were
 * applied. A directory that already exists gives false without an error from this code, while
 * failures of the system calls are put into ctx.
 */
#include "ccapi/meta/local_mkdir_call.h"

#include <sys/stat.h>

#include <filesystem>

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

namespace fs = std::filesystem;

void LocalMkdirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;
  const bool createParent = _options->isCreateParent();
  const int16_t permission = _options->getPermission();
  const auto pieces = [&] {
    return std::string(QvoStrUtil::toPrint(given)) + " createParent " + (createParent ? "1" : "0") + " perm " +
           std::to_string(permission);
  };

  VLOG(3) << "Mkdir " << pieces();
  CommonTimer timer;
  const fs::path local(*path->getPath());
  std::error_code ec;
  // The return value tells whether this call made the directory; an existing one is left as it is.
  const bool created = createParent ? fs::create_directories(local, ec) : fs::create_directory(local, ec);
  if (ec) {
    struct stat st {};
    // stat follows links, so a link to a directory is not reported as file_exists; the original
    // error stays in that case.
    if (::stat(local.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      ec = std::make_error_code(std::errc::file_exists);  // exists as something other than a directory
    }
    LocalUtils::handleError(ctx, ec, *path);
    _result = false;
    VLOG(3) << "Failed to mkdir " << pieces() << local_meta::errorPieces(ctx) << " dur " << timer.elapsed2();
    return;
  }
  // No error code and nothing created means that the directory was already there.
  if (!created) {
    _result = false;
    VLOG(3) << "Failed to mkdir " << pieces() << " dur " << timer.elapsed2();
    return;
  }
  // Set explicitly because the mode used at creation is narrowed by the process umask. Ancestors
  // made on the way keep that default mode. The value is decimal in the trace: 493 there is 0755
  // here.
  fs::permissions(local, static_cast<fs::perms>(static_cast<uint16_t>(permission) & 07777), fs::perm_options::replace,
                  ec);
  if (ec) {
    LocalUtils::handleError(ctx, ec, *path);
    // A separate error code keeps a failed clean-up from replacing the permission error, which is
    // already in ctx.
    std::error_code ignored;
    fs::remove_all(local, ignored);
    _result = false;
    VLOG(3) << "Failed to mkdir " << pieces() << local_meta::errorPieces(ctx) << " dur " << timer.elapsed2();
    return;
  }
  _result = true;
  VLOG(3) << "Successfully Mkdir " << pieces() << " dur " << timer.elapsed2();
}
