/*
 * Groundwork for the local stream calls: it casts contexts to their local types, guards the shared
 * path object, and loops over read, pread and write. The path functions lock a mutex picked by the
 * path's address, so calls that share a path object take turns. The I/O loops touch neither
 * context nor path; they return a count and an error number, and the caller decides what these
 * mean.
 */
#include "ccapi/io/local_stream_util.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

#include "ccapi/common/local_store_context.h"
#include "ccapi/common/local_utils.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"

namespace {
// One system call moves at most this much; the kernel caps a single transfer near 2 GiB anyway.
constexpr int64_t kMaxChunk = int64_t{1} << 30;
// Different paths may share a stripe, which costs only some waiting. Code holding one path lock
// must not take another, since both may be the same non-recursive mutex.
constexpr size_t kPathLockStripes = 64;
}  // namespace

// A null ctx gives null with no status, as there is nowhere to record one.
std::shared_ptr<LocalIOContext> LocalStreamUtil::streamOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  if (ctx == nullptr) return nullptr;
  auto io = std::dynamic_pointer_cast<LocalIOContext>(ctx->getIOContext());
  if (io == nullptr) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "io context is null");
  return io;
}

std::shared_ptr<LocalStoreContext> LocalStreamUtil::storeOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  if (ctx == nullptr) return nullptr;
  auto store = std::dynamic_pointer_cast<LocalStoreContext>(ctx->getStoreContext());
  if (store == nullptr) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "store context is null");
  return store;
}

// The address is hashed, not the text, so two path objects naming the same file do not exclude
// each other.
std::mutex& LocalStreamUtil::pathMutex(const QvoPath* path) {
  static std::array<std::mutex, kPathLockStripes> stripes;
  return stripes[std::hash<const QvoPath*>{}(path) % kPathLockStripes];
}

std::string LocalStreamUtil::pathText(const std::shared_ptr<QvoPath>& path) {
  if (path == nullptr) return "<null>";
  std::lock_guard<std::mutex> lock(pathMutex(path.get()));
  return path->toPrintable();
}

// Returns a string of its own, built under the lock, so the caller can use it while another call
// refreshes the path.
std::string LocalStreamUtil::localPathText(const std::shared_ptr<QvoPath>& path) {
  if (path == nullptr) return {};
  std::lock_guard<std::mutex> lock(pathMutex(path.get()));
  return QvoStrUtil::toStrAllowingEmtpy(path->getPath());
}

void LocalStreamUtil::refreshPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int fd,
                                  const std::shared_ptr<QvoPath>& path) {
  // A missing path is recorded as EBADF, the same error as a closed stream; fileLength instead
  // returns -1 with no status.
  if (path == nullptr) {
    LocalUtils::handleErrno(ctx, EBADF);
    return;
  }
  std::lock_guard<std::mutex> lock(pathMutex(path.get()));
  LocalUtils::updateRealPath(ctx, fd, path);
}

int64_t LocalStreamUtil::fileLength(const std::shared_ptr<QvoStoreHandleCtx>& ctx, int fd,
                                    const std::shared_ptr<QvoPath>& path) {
  if (path == nullptr) return -1;
  std::lock_guard<std::mutex> lock(pathMutex(path.get()));
  return LocalUtils::getFileLength(ctx, fd, path);
}

void LocalStreamUtil::setClosed(const std::shared_ptr<QvoStoreHandleCtx>& ctx) { LocalUtils::handleErrno(ctx, EBADF); }

int64_t LocalStreamUtil::readLoop(int fd, char* buf, int64_t length, int64_t offset, int64_t want, int* err) {
  *err = 0;
  int64_t done = 0;
  if (want > length) want = length;
  // With length 100 and want 40, reads of 25 and then 15 end the loop. The first read is tried
  // even when want is 0, and a length of 0 makes no system call.
  while (done < length && (done == 0 || done < want)) {
    // Asks for the rest of the buffer, not of want, so more than want may arrive if the file has
    // grown. A 3 GiB length takes at least three calls.
    const size_t chunk = static_cast<size_t>(std::min(length - done, kMaxChunk));
    // pread leaves the position alone, so the bytes already done are added to the offset; read
    // advances by itself.
    const ssize_t n = offset < 0 ? ::read(fd, buf + done, chunk) : ::pread(fd, buf + done, chunk, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      break;
    }
    if (n == 0) break;  // end of the file
    done += n;
  }
  return done;
}

int64_t LocalStreamUtil::writeLoop(int fd, const char* buf, int64_t length, int* err) {
  *err = 0;
  int64_t done = 0;
  // A zero-length write still reaches the descriptor, so a bad descriptor is reported.
  if (length == 0) {
    while (::write(fd, buf, 0) < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      break;
    }
    return 0;
  }
  while (done < length) {
    const size_t chunk = static_cast<size_t>(std::min(length - done, kMaxChunk));
    const ssize_t n = ::write(fd, buf + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      break;
    }
    // A write that takes nothing would repeat forever, so it ends the loop as EIO.
    if (n == 0) {
      *err = EIO;
      break;
    }
    done += n;
  }
  return done;
}

void LocalStreamUtil::countStreamMetric(const std::string& name) {
  const std::shared_ptr<QvoMetricsService>& metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() > 0) metrics->incCounter(QvoMetricsType::STATIC, name, {}, 1);
}
