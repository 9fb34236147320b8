/*
 * Adds up bytes, files and directories for one local path and returns them as a summary. The
 * status of the resolved path picks the branch: a file is measured directly, while a directory is
 * handed to local_meta::walkTree, whose visitor updates counters captured by reference. Failures
 * of the path itself go into ctx, and those of single entries below it are only logged. The result
 * is set at the end, and only if ctx is still ok.
 */
#include "ccapi/meta/local_get_content_summary_call.h"

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/vev2_glog.h"

namespace fs = std::filesystem;

void LocalGetContentSummaryCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;
  // This value reaches only the trace lines; the walk below is told to recurse whatever it holds.
  const bool recursive = _options->isRecursive();

  VLOG(3) << "GetContentSummary " << QvoStrUtil::toPrint(given) << " recursive " << recursive;
  CommonTimer timer;
  auto self = LocalUtils::getFileStatus(ctx, path);
  if (self == nullptr) return;

  const fs::path local(*path->getPath());
  int64_t totalLength = 0;
  int64_t files = 0;
  int64_t directories = 0;
  if (self->type == QVO_FILE_TYPE_FILE) {
    std::error_code ec;
    const auto size = fs::file_size(local, ec);
    if (ec) {
      LOG(WARNING) << "file_size " << local.string() << " err " << ec.message();
      LocalUtils::handleError(ctx, ec, *path);
    } else {
      totalLength += static_cast<int64_t>(size);
      ++files;
    }
  } else if (self->isDir()) {
    // A root holding one 5-byte file and one empty subdirectory ends as 2 directories, 1 file and
    // 5 bytes.
    ++directories;  // the root counts itself
    const std::error_code rootError = local_meta::walkTree(
        local, true,
        [&](const fs::directory_entry& entry) {
          std::error_code ec;
          // A link to a file adds the size of its target. A link to a directory adds one directory
          // but none of its contents, because walkTree does not enter links.
          const fs::file_status target = entry.status(ec);  // follows symbolic links
          if (ec) return true;                               // dangling link: not counted
          if (fs::is_regular_file(target)) {
            const auto size = fs::file_size(entry.path(), ec);
            if (ec) {
              LOG(WARNING) << "file_size " << entry.path().string() << " err " << ec.message();
              // An entry that cannot be measured is left out of both the length and the file
              // count, and the walk goes on with the next one.
              return true;
            }
            totalLength += static_cast<int64_t>(size);
            ++files;
          } else if (fs::is_directory(target)) {
            ++directories;
          }
          return true;
        },
        [&](const fs::path& at, const std::error_code& ec) {
          LOG(WARNING) << "directory_entry " << local.string() << " now " << at.string() << " err " << ec.message();
        });
    // A root directory that cannot be read is a failure, not an empty summary.
    if (rootError) LocalUtils::handleError(ctx, rootError, *path);
  }

  if (ctx->isOk()) {
    auto summary = std::make_shared<QvoContentSummary>();
    summary->setDirectoryCount(directories);
    summary->setFileCount(files);
    summary->setFileSize(totalLength);
    _result = summary;
    VLOG(3) << "Successfully getContentSummary " << QvoStrUtil::toPrint(given) << " recursive " << recursive
            << " dur " << timer.elapsed2();
  } else {
    VLOG(3) << "Failed to getContentSummary " << QvoStrUtil::toPrint(given) << " recursive " << recursive << " dur "
            << timer.elapsed2();
  }
}
