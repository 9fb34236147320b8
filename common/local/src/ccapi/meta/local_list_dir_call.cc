/*
 * Builds a list of file statuses for one local path. A path that is no directory gives a list of
 * one, its own status; a directory is walked with local_meta::walkTree, and the visitor looks up
 * and appends a status for each entry it is shown. The list is published as the result only if ctx
 * is still ok after the walk, so a caller does not receive a partial list along with an error.
 */
#include "ccapi/meta/local_list_dir_call.h"

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/vev2_glog.h"

namespace fs = std::filesystem;

void LocalListDirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;
  const bool recursive = _options->isRecursive();

  VLOG(3) << "ListDir " << QvoStrUtil::toPrint(given) << " recursive " << recursive;
  CommonTimer timer;
  auto self = LocalUtils::getFileStatus(ctx, path);
  if (self == nullptr) return;

  auto result = std::make_shared<QvoListDirResult>();
  auto list = std::make_shared<QvoFileStatusList>();
  if (!self->isDir()) {
    list->push_back(self);
  } else {
    const auto uri = path->toString();
    const auto local = path->getPath();
    const std::error_code rootError = local_meta::walkTree(
        fs::path(*local), recursive,
        [&](const fs::directory_entry& entry) {
          // Each entry gets a path object of its own: it starts from the URI of the listed
          // directory, and setPath then puts the entry's local path in place. This has to come
          // after init and before the status look-up.
          auto entryPath = std::make_shared<QvoPath>(uri);
          entryPath->init(ctx);
          entryPath->setPath(std::make_shared<std::string>(entry.path().string()));
          auto status = LocalUtils::getFileStatus(ctx, entryPath);
          // Ends the walk at the first entry without a status. walkTree returns an empty error
          // code in that case, so the check of ctx below decides whether the list is published.
          if (status == nullptr) return false;
          list->push_back(std::move(status));
          return true;
        },
        [](const fs::path& at, const std::error_code& ec) {
          LOG(WARNING) << "directory_entry " << at.string() << " err " << ec.message();
        });
    // A directory that cannot be read is a failure, not an empty listing.
    if (rootError) LocalUtils::handleError(ctx, rootError, *path);
  }

  if (ctx->isOk()) {
    result->setQvoFileStatuss(list);
    _result = result;
    VLOG(3) << "Successfully listDir " << QvoStrUtil::toPrint(given) << " recursive " << recursive << " dur "
            << timer.elapsed2();
  } else {
    VLOG(3) << "Failed to listDir " << QvoStrUtil::toPrint(given) << " recursive " << recursive << " dur "
            << timer.elapsed2();
  }
}
