/*
 * Flushes an open local stream by duplicating its descriptor and closing the duplicate, then
 * publishes the outcome. The stream's descriptor stays open throughout, and no fsync is issued.
 */
#include "ccapi/io/local_flush_call.h"

#include <unistd.h>

#include <cerrno>

#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalFlushCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

bool LocalFlushCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<LocalIOContext> io = LocalStreamUtil::streamOf(ctx);
  if (io == nullptr) return false;
  const std::shared_ptr<QvoPath>& path = io->getPath();
  const int32_t flags = io->getFlags();
  // Held until run returns: a close waits in releaseFd for calls in progress, so the descriptor
  // cannot be closed during the dup below.
  LocalIOContext::FdUse use = io->useFd();
  if (!use) {
    LocalStreamUtil::setClosed(ctx);
    return false;
  }
  LocalStreamUtil::refreshPath(ctx, use.fd(), path);
  // A failed refresh ends the flush, unlike in the close call, which refreshes into a scratch
  // context and goes on.
  if (!ctx->isOk()) return false;
  VLOG(3) << "Flush " << LocalStreamUtil::pathText(path) << " flags " << flags;
  CommonTimer timer;
  // Closing a duplicate reports delayed write errors of the file without closing the stream.
  int err = 0;
  const int dupFd = ::dup(use.fd());
  if (dupFd < 0) {
    err = errno;
  } else if (::close(dupFd) < 0 && errno != EINTR) {
    err = errno;
  }
  // An interrupted close (EINTR) leaves err at 0 and counts as success, since Linux has released
  // the duplicate by then.
  if (err != 0) {
    LocalUtils::handleErrno(ctx, err);
    VLOG(3) << "Failed to flush " << LocalStreamUtil::pathText(path) << " flags " << flags << " errorCode "
            << ctx->getErrCode() << " errorMessage " << QvoStrUtil::toPrint(ctx->getErrMsg()) << " dur "
            << timer.elapsed2();
    return false;
  }
  VLOG(3) << "Successfully flush " << LocalStreamUtil::pathText(path) << " flags " << flags << " dur "
          << timer.elapsed2();
  return true;
}
