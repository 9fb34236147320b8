/*
 * Reports the stream's current position without changing it. A closed stream and a failed lseek
 * both record their error in ctx and leave position at -1, so they share one failure exit. The
 * recorded path is used only for the log and is not refreshed here. execute stores the result and
 * publishes it.
 */
#include "ccapi/io/local_tell_call.h"

#include <unistd.h>

#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalTellCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

int64_t LocalTellCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<LocalIOContext> io = LocalStreamUtil::streamOf(ctx);
  if (io == nullptr) return -1;
  const std::shared_ptr<QvoPath>& path = io->getPath();
  const int32_t flags = io->getFlags();
  VLOG(3) << "Tell " << LocalStreamUtil::pathText(path) << " flags " << flags;
  CommonTimer timer;
  LocalIOContext::FdUse use = io->useFd();
  int64_t position = -1;
  if (!use) {
    LocalStreamUtil::setClosed(ctx);
  } else {
    // Moving by 0 from the current position returns that position; it fails on a descriptor that
    // cannot seek, such as a pipe.
    position = ::lseek(use.fd(), 0, SEEK_CUR);
    if (position < 0) LocalUtils::handleErrno(ctx);
  }
  if (position < 0) {
    VLOG(3) << "Failed to tell " << LocalStreamUtil::pathText(path) << " flags " << flags << " errorCode "
            << ctx->getErrCode() << " errorMessage " << QvoStrUtil::toPrint(ctx->getErrMsg()) << " dur "
            << timer.elapsed2();
    return -1;
  }
  VLOG(3) << "Successfully tell " << LocalStreamUtil::pathText(path) << " flags " << flags << " result " << position
          << " dur " << timer.elapsed2();
  return position;
}
