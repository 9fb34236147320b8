// Stateless helpers of every local call: operating-system errors as status codes, the file status
// and length of a path, and the current path of an open descriptor.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <system_error>

#include "ccapi/common/local_store_handle_ctx.h"

class QvoFileStatus;
class QvoPath;

class LocalUtils {
 public:
  LocalUtils() = delete;

  // 0 -> 0, mapped error numbers -> their codes, anything else -> 1000.
  static int32_t convertErrorCode(int err);
  // Records the calling thread's errno (code, then the system's text) in ctx. Call it right after
  // the failing system call.
  static void handleErrno(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  // The same for an explicit error number.
  static void handleErrno(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int err);
  // Records a file-system library error: code from its value, message its own text.
  static void handleError(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::error_code& ec);
  // The same three, naming the path component of `path` when the file is missing or access is
  // denied (3001, 5002): the message is the text above, ": " and the path. The errno form reads
  // errno before anything else.
  static void handleErrno(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoPath& path);
  static void handleErrno(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int err, const QvoPath& path);
  static void handleError(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::error_code& ec,
                          const QvoPath& path);
  // For a call on two paths (rename, copy): both named, "<from> to <to>".
  static void handleError(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::error_code& ec,
                          const QvoPath& from, const QvoPath& to);

  // Status of the path component of path, not following a final symbolic link; null with the
  // status in ctx on failure (4120 "path is empty" without a path component).
  static std::shared_ptr<QvoFileStatus> getFileStatus(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                                      const std::shared_ptr<QvoPath>& path);
  // Size lstat reports for the path component (fd is not used); -1 on failure (no status when
  // the path component is absent).
  static int64_t getFileLength(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int fd,
                               const std::shared_ptr<QvoPath>& path);
  // Replaces the path component of path by the current path of the open descriptor. On failure
  // (also when the open file no longer has a name) the status is set and path is unchanged.
  static void updateRealPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int fd,
                             const std::shared_ptr<QvoPath>& path);

  // Milliseconds since the epoch, the nanoseconds rounded half away from zero.
  static int64_t calcTimeSpec(const struct timespec& ts);
  static const struct timespec& getAtime(const struct stat& st) { return st.st_atim; }
  static const struct timespec& getMtime(const struct stat& st) { return st.st_mtim; }
};
