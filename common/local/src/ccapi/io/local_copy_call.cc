#include "ccapi/io/local_copy_call.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ccapi/common/local_store_context.h"
#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace fs = std::filesystem;

namespace {
// True when `inner` names `outer` itself or a path below it (both made absolute and canonical as
// far as they exist).
bool isWithin(const fs::path& inner, const fs::path& outer, std::error_code& ec) {
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}
}  // namespace

namespace {
// Directories on the way from the copy's source down to the entry being copied, by device and
// inode: a link back to one of them would make the copy endless.
using DirStack = std::vector<std::pair<dev_t, ino_t>>;

// Copies one entry to `to`, which is the entry's own new name. The entry's kind is taken after
// following symbolic links, so a link is copied as the file or directory it names. No existing
// entry is replaced.
std::error_code copyEntry(const fs::path& from, const fs::path& to, DirStack& dirs) {
  std::error_code ec;
  const fs::file_status status = fs::status(from, ec);
  if (ec) return ec;
  if (fs::is_regular_file(status)) {
    fs::copy_file(from, to, fs::copy_options::none, ec);
    return ec;
  }
  if (!fs::is_directory(status)) return std::make_error_code(std::errc::not_supported);
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return std::error_code(errno, std::generic_category());
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (std::find(dirs.begin(), dirs.end(), id) != dirs.end()) {
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  }
  const fs::file_status target = fs::symlink_status(to, ec);
  if (!fs::exists(target)) {
    ec.clear();
    fs::create_directory(to, from, ec);  // with the source directory's attributes
    if (ec) return ec;
  } else if (!fs::is_directory(target)) {
    return std::make_error_code(std::errc::file_exists);
  }
  fs::directory_iterator it(from, ec);
  if (ec) return ec;
  dirs.push_back(id);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    ec = copyEntry(it->path(), to / it->path().filename(), dirs);
    if (ec) break;
  }
  dirs.pop_back();
  return ec;
}
}  // namespace

std::error_code LocalCopyCall::copyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  const fs::path src(from);
  fs::path dst(to);
  const fs::file_status srcStatus = fs::status(src, ec);
  if (ec) return ec;
  const bool dstIsDir = fs::is_directory(fs::symlink_status(dst, ec));
  ec.clear();
  if (fs::is_directory(srcStatus)) {
    // A copy into its own subtree would never end.
    const bool within = isWithin(dst, src, ec);
    if (ec) return ec;
    if (within) return std::make_error_code(std::errc::invalid_argument);
  } else if (dstIsDir) {
    dst /= src.filename();
  }
  DirStack dirs;
  return copyEntry(src, dst, dirs);
}

void LocalCopyCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<LocalStoreContext> store = LocalStreamUtil::storeOf(ctx);
  if (store == nullptr) return;
  const QvoSharedString oldUri = _options->getOldPath();
  const QvoSharedString newUri = _options->getNewPath();
  std::shared_ptr<QvoPath> src = store->resolveUri(ctx, oldUri);
  if (!ctx->isOk() || src == nullptr) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  const QvoSharedString srcPath = src->getPath();
  std::shared_ptr<QvoPath> dst = store->resolveUri(ctx, newUri);
  if (!ctx->isOk() || dst == nullptr) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  const QvoSharedString dstPath = dst->getPath();
  const char* oldText = QvoStrUtil::toPrint(oldUri);
  const char* newText = QvoStrUtil::toPrint(newUri);
  VLOG(3) << "Rename srcPath " << oldText << " to dstPath " << newText;

  CommonTimer timer;
  std::shared_ptr<QvoFileStatus> dstStatus = LocalUtils::getFileStatus(ctx, dst);
  if (dstStatus != nullptr) {
    const bool same = QvoStrUtil::equals(dstPath, srcPath);
    if (dstStatus->isDir()) {
      if (same) {
        ctx->setError(QvoStatusCode::SAME_DIRECTORY, std::string("File ") + oldText + " equals as directory");
        return;
      }
    } else if (same) {
      ctx->setError(QvoStatusCode::SAME_FILE, std::string("File ") + oldText + " equals as file");
      return;
    } else {
      ctx->setError(QvoStatusCode::DEST_EXISTS_AS_FILE, std::string("File ") + newText + " exist as file");
      return;
    }
  }
  ctx->clear();

  const std::error_code ec =
      copyTree(QvoStrUtil::toStrAllowingEmtpy(srcPath), QvoStrUtil::toStrAllowingEmtpy(dstPath));
  if (ec) {
    LocalUtils::handleError(ctx, ec, *src, *dst);
    VLOG(2) << "Failed to rename " << oldText << " to dstPath " << newText << " errorCode " << ctx->getErrCode()
            << " errorMessage " << QvoStrUtil::toPrint(ctx->getErrMsg()) << " dur " << timer.elapsed2();
    return;
  }
  _result = true;
  VLOG(3) << "Successfully rename " << oldText << " to dstPath " << newText << " dur " << timer.elapsed2();
}
