/*
 * Reads at a given offset through pread(2), so the position that read, seek and tell use stays
 * where it was. run refreshes the recorded path, checks the arguments, then reads up to the end
 * the file had at that moment. execute only stores the result and has no publishing step.
 */
#include "ccapi/io/local_pread_call.h"

#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalPreadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) { _result = run(ctx); }

int64_t LocalPreadCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<LocalIOContext> io = LocalStreamUtil::streamOf(ctx);
  if (io == nullptr) return -1;
  const std::shared_ptr<QvoPath>& path = io->getPath();
  const int32_t flags = io->getFlags();
  char* buf = _options->getBuf();
  const int64_t offset = _options->getPosition();
  const int64_t length = _options->getLength();
  VLOG(3) << "Pread " << LocalStreamUtil::pathText(path) << " flags " << flags << " offset " << offset << " length "
          << length;
  CommonTimer timer;
  auto failed = [&]() {
    VLOG(3) << "Failed to pread " << LocalStreamUtil::pathText(path) << " flags " << flags << " offset " << offset
            << " length " << length << " errorCode " << ctx->getErrCode() << " errorMessage "
            << QvoStrUtil::toPrint(ctx->getErrMsg()) << " dur " << timer.elapsed2();
  };

  LocalIOContext::FdUse use = io->useFd();
  if (!use) {
    LocalStreamUtil::setClosed(ctx);
    failed();
    return -1;
  }
  LocalStreamUtil::refreshPath(ctx, use.fd(), path);
  if (!ctx->isOk()) return -1;
  if (offset < 0 || length < 0) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "invalid argument");
    return -1;
  }
  // Tested before the file length, so a zero-length read gives 0 even past the end, where other
  // lengths give -1.
  if (length == 0) return 0;
  const int64_t fileLength = LocalStreamUtil::fileLength(ctx, use.fd(), path);
  // Starting at or past the end gives -1 without setting a status.
  if (!ctx->isOk() || offset >= fileLength) return -1;

  int err = 0;
  // With a 100-byte file, offset 80 and length 50, 20 bytes are wanted, so the loop stops there
  // without another call just to see the end.
  const int64_t count = LocalStreamUtil::readLoop(use.fd(), buf, length, offset, fileLength - offset, &err);
  // An error after some bytes arrived is not reported; the count is returned instead.
  if (err != 0 && count == 0) {
    LocalUtils::handleErrno(ctx, err);
    failed();
    return -1;
  }
  VLOG(3) << "Successfully pread " << LocalStreamUtil::pathText(path) << " flags " << flags << " offset " << offset
          << " length " << length << " result " << count << " dur " << timer.elapsed2();
  return count;
}
