/*
 * Moves the stream's position to an absolute offset with lseek(2). run takes the descriptor,
 * refreshes the recorded path and checks the offset before moving, so a refused seek leaves the
 * position as it was. execute stores the new position, or -1, and publishes it.
 */
#include "ccapi/io/local_seek_call.h"

#include <unistd.h>

#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalSeekCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

int64_t LocalSeekCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<LocalIOContext> io = LocalStreamUtil::streamOf(ctx);
  if (io == nullptr) return -1;
  const std::shared_ptr<QvoPath>& path = io->getPath();
  const int32_t flags = io->getFlags();
  const int64_t position = _options->getPosition();
  VLOG(3) << "Seek " << LocalStreamUtil::pathText(path) << " flags " << flags << " offset " << position;
  CommonTimer timer;
  auto failed = [&]() {
    VLOG(3) << "Failed to seek " << LocalStreamUtil::pathText(path) << " flags " << flags << " offset " << position
            << " errorCode " << ctx->getErrCode() << " errorMessage " << QvoStrUtil::toPrint(ctx->getErrMsg())
            << " dur " << timer.elapsed2();
  };

  // Taken before the argument check, so a closed stream reports EBADF even when the offset is
  // negative too.
  LocalIOContext::FdUse use = io->useFd();
  if (!use) {
    LocalStreamUtil::setClosed(ctx);
    failed();
    return -1;
  }
  LocalStreamUtil::refreshPath(ctx, use.fd(), path);
  if (!ctx->isOk()) return -1;
  if (position < 0) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "invalid argument");
    return -1;
  }
  // These are the system flags stored by the open call, where 0 stands for O_RDONLY alone. Streams
  // with other flags skip the check and may be placed past the end; the seek itself does not
  // lengthen the file.
  if (flags == 0) {
    // A stream opened for reading only cannot be positioned beyond its end.
    const int64_t fileLength = LocalStreamUtil::fileLength(ctx, use.fd(), path);
    if (!ctx->isOk()) return -1;
    // The end itself is allowed: in a 100-byte file 100 is accepted and 101 refused.
    if (position > fileLength) {
      ctx->setError(QvoStatusCode::END_OF_FILE, "seek EOF");
      return -1;
    }
  }
  const int64_t result = ::lseek(use.fd(), position, SEEK_SET);
  if (result < 0) {
    LocalUtils::handleErrno(ctx);
    failed();
    return -1;
  }
  VLOG(3) << "Successfully seek " << LocalStreamUtil::pathText(path) << " flags " << flags << " offset " << position
          << " result " << result << " dur " << timer.elapsed2();
  return result;
}
