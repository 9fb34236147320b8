/*
 * Deletes a local path, either as a single entry or as a whole tree. The order of the checks
 * matters: existence first, then the refusal of the file system root, and only then the deletion,
 * which cannot be undone. Every early exit after the path is resolved sets the result to false and
 * leaves the reason in ctx.
 */
#include "ccapi/meta/local_remove_call.h"

#include <sys/stat.h>

#include <filesystem>

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace fs = std::filesystem;

namespace {

// Whether the path itself (not a link to it) is the root directory of the file system.
bool isFileSystemRoot(const std::string& local) {
  struct stat self {};
  struct stat root {};
  // Comparing device and inode recognises the root under other spellings too, such as "//" or
  // "/tmp/..", which a text comparison would miss. A path that cannot be examined counts as not
  // the root.
  if (::lstat(local.c_str(), &self) != 0 || ::lstat("/", &root) != 0) return false;
  return self.st_dev == root.st_dev && self.st_ino == root.st_ino;
}

}  // namespace

void LocalRemoveCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;
  const bool recursive = _options->isRecursive();

  VLOG(3) << "Remove path " << QvoStrUtil::toPrint(given) << " recursive " << recursive;
  CommonTimer timer;
  const auto local = path->getPath();
  const fs::path target(*local);
  std::error_code ec;
  const bool exists = fs::exists(target, ec);  // follows symbolic links: a dangling link is absent
  if (ec) {
    LocalUtils::handleError(ctx, ec, *path);
    _result = false;
    return;
  }
  if (!exists) {
    ctx->setError(QvoStatusCode::NOT_FOUND, "path " + *local + " not found");
    _result = false;
    return;
  }
  // Must stay ahead of both removal branches, as the recursive one would start emptying the file
  // system.
  if (isFileSystemRoot(*local)) {
    ctx->setError(QvoStatusCode::DELETE_ROOT, "Cannot delete root directory ");
    _result = false;
    VLOG(3) << "Failed to remove path " << QvoStrUtil::toPrint(given) << local_meta::errorPieces(ctx) << " dur "
            << timer.elapsed2();
    return;
  }

  bool removed = false;
  if (recursive) {
    // The count includes the target itself, so an empty directory gives 1; the largest uintmax_t
    // value signals an error. A link is removed as a link, and its target stays.
    const auto count = fs::remove_all(target, ec);
    removed = !ec && count != static_cast<std::uintmax_t>(-1) && count > 0;
  } else {
    // Refuses a directory that is not empty and reports that through ec. It returns false without
    // an error if the path has vanished since the existence check.
    removed = fs::remove(target, ec);
  }
  if (ec) {
    LocalUtils::handleError(ctx, ec, *path);
    _result = false;
    VLOG(3) << "Failed to remove path " << QvoStrUtil::toPrint(given) << local_meta::errorPieces(ctx) << " dur "
            << timer.elapsed2();
    return;
  }
  _result = removed;
  if (ctx->isOk()) {
    VLOG(3) << "Successfully remove path " << *local << " recursive " << recursive << " dur " << timer.elapsed2();
  } else {
    _result = false;
  }
}
