// Helpers shared by the local stream calls: reaching the stream of a handle context, guarded
// access to the stream's shared path, and system-call loops that finish short counts and
// retry after interruptions.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ccapi/common/local_io_context.h"
#include "ccapi/common/local_store_handle_ctx.h"

class LocalStoreContext;
class QvoPath;

class LocalStreamUtil {
 public:
  LocalStreamUtil() = delete;

  // The stream the handle context was made for; null with 1001 "io context is null" in ctx when
  // it carries none (or one of another store).
  static std::shared_ptr<LocalIOContext> streamOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
  // The store context of the handle context; null with 1001 "store context is null" when absent.
  static std::shared_ptr<LocalStoreContext> storeOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx);

  // A stream's path is refreshed in place by concurrent calls of the stream; every access goes
  // through this lock.
  static std::mutex& pathMutex(const QvoPath* path);
  // The printable URI of the path ("<null>" without one).
  static std::string pathText(const std::shared_ptr<QvoPath>& path);
  // The path component of the path (empty without one).
  static std::string localPathText(const std::shared_ptr<QvoPath>& path);
  // LocalUtils::updateRealPath and LocalUtils::getFileLength under the path lock.
  static void refreshPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int fd, const std::shared_ptr<QvoPath>& path);
  static int64_t fileLength(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int fd,
                            const std::shared_ptr<QvoPath>& path);

  // Adds 1 to the static counter `name` of the metrics service when metrics are on.
  static void countStreamMetric(const std::string& name);

  // Records EBADF for a call on a released stream.
  static void setClosed(const std::shared_ptr<QvoStoreHandleCtx>& ctx);

  // Reads into buf (capacity `length`) at the current position (offset -1) or at an offset
  // without moving the position. Interrupted calls are retried, and a short count is followed by
  // further reads while fewer than `want` bytes arrived and the end of the file was not reached.
  // Returns the count read; *err is 0, or the error number that stopped the loop.
  static int64_t readLoop(int fd, char* buf, int64_t length, int64_t offset, int64_t want, int* err);
  // Writes all `length` bytes, retrying interrupted calls and continuing after short counts.
  // Returns the count written; *err is 0, or the error number that stopped the loop.
  static int64_t writeLoop(int fd, const char* buf, int64_t length, int* err);
};
