/*
 * Writes a buffer at the stream's position through LocalStreamUtil::writeLoop. run turns the
 * loop's count and error number into one of three outcomes: everything written, a partial count
 * with no status, or -1 with the error in ctx. execute stores that value and publishes it.
 */
#include "ccapi/io/local_write_call.h"

#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalWriteCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

int64_t LocalWriteCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<LocalIOContext> io = LocalStreamUtil::streamOf(ctx);
  if (io == nullptr) return -1;
  const std::shared_ptr<QvoPath>& path = io->getPath();
  const int32_t flags = io->getFlags();
  const char* buf = _options->getBuf();
  const int64_t length = _options->getLength();
  VLOG(3) << "Write " << LocalStreamUtil::pathText(path) << " flags " << flags << " length " << length;
  // writeLoop would skip its loop for a negative length and return 0 without an error, which would
  // look like success.
  if (length < 0) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "invalid argument");
    return -1;
  }
  CommonTimer timer;
  int err = 0;
  // Stays -1 when the stream is closed, so that EBADF misses the partial-write branch and is
  // reported as a failure.
  int64_t count = -1;
  {
    // The inner block ends the use of the descriptor before any error handling or logging.
    LocalIOContext::FdUse use = io->useFd();
    if (!use) {
      err = EBADF;
    } else {
      count = LocalStreamUtil::writeLoop(use.fd(), buf, length, &err);
    }
  }
  if (err != 0 && count > 0) {
    // The stream's position has moved past the bytes that went out: report them, as write(2)
    // does. The error shows on the next write, which cannot write anything either.
    VLOG(3) << "Partly write " << LocalStreamUtil::pathText(path) << " flags " << flags << " length " << length
            << " written " << count << " errno " << err << " dur " << timer.elapsed2();
    // If 60 of 100 bytes went out before the disk filled, the result is 60, so callers must
    // compare it with their length.
    return count;
  }
  if (err != 0) {
    LocalUtils::handleErrno(ctx, err);
    VLOG(3) << "Failed to write " << LocalStreamUtil::pathText(path) << " flags " << flags << " length " << length
            << " errorCode " << ctx->getErrCode() << " errorMessage " << QvoStrUtil::toPrint(ctx->getErrMsg())
            << " dur " << timer.elapsed2();
    return -1;
  }
  VLOG(3) << "Successfully write " << LocalStreamUtil::pathText(path) << " flags " << flags << " length " << length
          << " dur " << timer.elapsed2();
  return count;
}
