/*
 * Turns results of Linux file calls into the library's own terms. Failures go through handleErrno
 * and handleError, which put a code and the system's text into the handle context and, in the
 * forms taking a path, let namePath extend that text afterwards. The status and length queries are
 * built on lstat, while updateRealPath asks the proc file system which name an open descriptor has
 * now. The only state shared between calls is the id name cache reached through LocalIdNames.
 */
#include "ccapi/common/local_utils.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "ccapi/common/local_id_names.h"
#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "core/qvo_permission.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"

namespace {

// A link text that fills the whole buffer is treated as cut off, so the longest name accepted is
// 4095 bytes.
constexpr size_t kPathBufferSize = 4096;
// Linux appends this to the descriptor's link text once the name it was opened by is removed.
constexpr char kDeletedSuffix[] = " (deleted)";

// The local path of `path` for a status message.
std::string localOf(const QvoPath& path) { return QvoStrUtil::toStrAllowingEmtpy(path.getPath()); }

// Appends ": <named>" to the message of a missing file or a refused access.
void namePath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& named) {
  if (ctx == nullptr) return;
  const int32_t code = ctx->getErrCode();
  // Works on the code already stored in ctx, so the error must be recorded before this runs; other
  // codes keep the plain system text.
  if (code != QvoStatusCode::NOT_FOUND && code != QvoStatusCode::PERMISSION_DENIED) return;
  ctx->setErrMsg(std::make_shared<std::string>(QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg()) + ": " + named));
}

int32_t typeOf(mode_t mode) {
  if (S_ISREG(mode)) return QVO_FILE_TYPE_FILE;
  if (S_ISDIR(mode)) return QVO_FILE_TYPE_DIRECTORY;
  if (S_ISLNK(mode)) return QVO_FILE_TYPE_SYMLINK;
  // Devices, pipes and sockets end up here.
  return QVO_FILE_TYPE_NOT_SET;
}

}  // namespace

int32_t LocalUtils::convertErrorCode(int err) {
  return err == 0 ? QvoStatusCode::OK : QvoStatusCode::fromErrno(err);
}

void LocalUtils::handleErrno(const std::shared_ptr<QvoStoreHandleCtx>& ctx) { handleErrno(ctx, errno); }

void LocalUtils::handleErrno(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int err) {
  if (ctx == nullptr) return;
  ctx->setErrCode(convertErrorCode(err));
  // The system's text for the number, without strerror's shared buffer.
  ctx->setErrMsg(std::make_shared<std::string>(std::system_category().message(err)));
}

void LocalUtils::handleError(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::error_code& ec) {
  if (ctx == nullptr) return;
  ctx->setErrCode(convertErrorCode(ec.value()));
  ctx->setErrMsg(std::make_shared<std::string>(ec.message()));
}

void LocalUtils::handleErrno(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoPath& path) {
  const int err = errno;
  handleErrno(ctx, err, path);
}

void LocalUtils::handleErrno(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int err, const QvoPath& path) {
  handleErrno(ctx, err);
  namePath(ctx, localOf(path));
}

void LocalUtils::handleError(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::error_code& ec,
                             const QvoPath& path) {
  handleError(ctx, ec);
  namePath(ctx, localOf(path));
}

void LocalUtils::handleError(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::error_code& ec,
                             const QvoPath& from, const QvoPath& to) {
  handleError(ctx, ec);
  // For a missing source the message ends in ": /a to /b", with both paths in one suffix.
  namePath(ctx, localOf(from) + " to " + localOf(to));
}

int64_t LocalUtils::calcTimeSpec(const struct timespec& ts) {
  // 5 s and 1500000 ns give 5000 + round(1.5) = 5002. Rounding may carry into the next second: 5 s
  // and 999600000 ns give 6000.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + std::llround(static_cast<double>(ts.tv_nsec) / 1000000.0);
}

std::shared_ptr<QvoFileStatus> LocalUtils::getFileStatus(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                         const std::shared_ptr<QvoPath>& path) {
  auto local = path != nullptr ? path->getPath() : nullptr;
  if (QvoStrUtil::isEmpty(local)) {
    // ctx is used without a null check here, unlike in the error helpers, so callers must pass
    // one.
    ctx->setError(QvoStatusCode::INVALID_VALUE, "path is empty");
    return nullptr;
  }
  auto status = std::make_shared<QvoFileStatus>();
  struct stat st {};
  // lstat describes a symbolic link itself, which is why the type can be a symlink and a dangling
  // link still has a status.
  if (::lstat(local->c_str(), &st) != 0) {
    handleErrno(ctx, *path);
    return nullptr;
  }
  status->path = path;
  status->length = 0;
  status->type = typeOf(st.st_mode);
  // Directories and links keep length 0, whereas getFileLength returns the size lstat reports for
  // whatever kind of entry it finds.
  if (status->type == QVO_FILE_TYPE_FILE) status->length = static_cast<int64_t>(st.st_size);
  status->fileId = std::make_shared<std::string>(std::to_string(static_cast<uint64_t>(st.st_ino)));
  status->owner = std::make_shared<std::string>(LocalIdNames::instance().userName(st.st_uid));
  status->group = std::make_shared<std::string>(LocalIdNames::instance().groupName(st.st_gid));
  status->atime = calcTimeSpec(getAtime(st));
  status->mtime = calcTimeSpec(getMtime(st));
  // The mask keeps the nine access bits and the sticky bit and drops the file type, set-user-ID
  // and set-group-ID bits: 0104755 becomes 0755.
  status->permission = std::make_shared<QvoFilePermission>(static_cast<int16_t>(st.st_mode & 01777));
  return status;
}

int64_t LocalUtils::getFileLength(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int,
                                  const std::shared_ptr<QvoPath>& path) {
  auto local = path != nullptr ? path->getPath() : nullptr;
  // Only an absent path is caught here; an empty one goes on to lstat, which fails with ENOENT and
  // so leaves a status.
  if (local == nullptr) return -1;
  struct stat st {};
  if (::lstat(local->c_str(), &st) != 0) {
    handleErrno(ctx, *path);
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

void LocalUtils::updateRealPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int fd,
                                const std::shared_ptr<QvoPath>& path) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(kPathBufferSize);
  // readlink adds no terminating zero, so the text is later built from the count n.
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // The failure names the stream's path when it has one.
  auto fail = [&](int err) {
    if (path != nullptr) {
      handleErrno(ctx, err, *path);
    } else {
      handleErrno(ctx, err);
    }
  };
  if (n < 0) {
    fail(errno);
    return;
  }
  // readlink cuts a long text without reporting it, so a full buffer cannot be told from a
  // truncated name and is refused.
  if (static_cast<size_t>(n) >= buffer.size()) {
    fail(ENAMETOOLONG);
    return;
  }
  std::string current(buffer.data(), static_cast<size_t>(n));
  if (current.empty() || current.front() != '/') {
    // Not a file of the file system (pipe, socket, anonymous file).
    fail(ENOENT);
    return;
  }
  // sizeof counts the terminating zero: 11 bytes here, 10 of them text.
  const size_t suffixLen = sizeof(kDeletedSuffix) - 1;
  if (current.size() > suffixLen && current.compare(current.size() - suffixLen, suffixLen, kDeletedSuffix) == 0) {
    struct stat st {};
    // The suffix alone proves nothing, because a file may really be called "a (deleted)"; only a
    // link count of zero confirms the removal.
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
      // The open file was removed: no path reaches it any more.
      fail(ENOENT);
      return;
    }
  }
  // Callers holding the same path object see the new name; with a null path the call only checks
  // that the descriptor still has one.
  if (path != nullptr) path->setPath(std::make_shared<std::string>(std::move(current)));
}
