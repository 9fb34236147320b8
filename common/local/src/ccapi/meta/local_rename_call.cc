/*
 * Moves a path with the system's rename after looking at the destination. Both paths are resolved
 * before anything is touched, then the status of the destination decides: a non-directory is
 * refused, and so is a directory equal to the source. Otherwise ctx is cleared and the rename
 * itself reports what goes wrong.
 */
#include "ccapi/meta/local_rename_call.h"

#include <filesystem>

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace fs = std::filesystem;

void LocalRenameCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto givenOld = _options->getOldPath();
  const auto givenNew = _options->getNewPath();
  auto oldPath = local_meta::resolvePath(ctx, givenOld);
  if (oldPath == nullptr) return;
  auto newPath = local_meta::resolvePath(ctx, givenNew);
  if (newPath == nullptr) return;
  const auto src = oldPath->getPath();
  const auto dst = newPath->getPath();

  VLOG(3) << "Rename srcPath " << QvoStrUtil::toPrint(givenOld) << " to dstPath " << QvoStrUtil::toPrint(givenNew);
  CommonTimer timer;
  // Returns null for a missing destination and leaves an error in ctx, which is why ctx is cleared
  // before the rename.
  auto dstStatus = LocalUtils::getFileStatus(ctx, newPath);
  // Compares the resolved local paths as text, so two spellings of one place are not seen as the
  // same here.
  const bool same = QvoStrUtil::equals(src, dst);
  if (dstStatus != nullptr && !dstStatus->isDir()) {
    // The order picks the more precise code: renaming file a to a gives SAME_FILE, while a to an
    // existing file b gives DEST_EXISTS_AS_FILE.
    if (same) {
      ctx->setError(QvoStatusCode::SAME_FILE, "File " + QvoStrUtil::toStrAllowingEmtpy(givenOld) + " equals as file");
    } else {
      ctx->setError(QvoStatusCode::DEST_EXISTS_AS_FILE,
                    "File " + QvoStrUtil::toStrAllowingEmtpy(givenNew) + " exist as file");
    }
    return;
  }
  if (dstStatus != nullptr && same) {
    ctx->setError(QvoStatusCode::SAME_DIRECTORY,
                  "File " + QvoStrUtil::toStrAllowingEmtpy(givenOld) + " equals as directory");
    return;
  }
  ctx->clear();  // a missing destination is the normal case, not an error

  std::error_code ec;
  // An existing directory as destination gets this far. The system replaces it only if it is empty
  // and the source is a directory too; the source is not moved into it.
  fs::rename(fs::path(*src), fs::path(*dst), ec);
  if (ec) {
    // Both paths are passed because either one can be the cause of the failure.
    LocalUtils::handleError(ctx, ec, *oldPath, *newPath);
    _result = false;
    VLOG(2) << "Failed to rename " << QvoStrUtil::toPrint(givenOld) << " to dstPath " << QvoStrUtil::toPrint(givenNew)
            << local_meta::errorPieces(ctx) << " dur " << timer.elapsed2();
    return;
  }
  _result = true;
  VLOG(3) << "Successfully rename " << QvoStrUtil::toPrint(givenOld) << " to dstPath " << QvoStrUtil::toPrint(givenNew)
          << " dur " << timer.elapsed2();
}
