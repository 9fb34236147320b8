/*
 * Reads from the stream's current position and moves it. run has two modes over the same
 * LocalStreamUtil::readLoop: a full read wants the whole length and treats less as an error, while
 * a plain read wants only what the file held when the call began. execute stores the count and
 * publishes it to the waiting call.
 */
#include "ccapi/io/local_read_call.h"

#include <unistd.h>

#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalReadCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

int64_t LocalReadCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<LocalIOContext> io = LocalStreamUtil::streamOf(ctx);
  if (io == nullptr) return -1;
  const std::shared_ptr<QvoPath>& path = io->getPath();
  const int32_t flags = io->getFlags();
  char* buf = _options->getBuf();
  const int64_t length = _options->getLength();
  const int fully = _options->isReadFully() ? 1 : 0;
  VLOG(3) << "Read " << LocalStreamUtil::pathText(path) << " flags " << flags << " isReadFully " << fully
          << " length " << length;
  CommonTimer timer;
  auto failed = [&]() {
    VLOG(3) << "Failed to read " << LocalStreamUtil::pathText(path) << " flags " << flags << " isReadFully "
            << fully << " length " << length << " errorCode " << ctx->getErrCode() << " errorMessage "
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
  // readLoop would skip its loop for a negative length and return 0 without an error, which would
  // pass for success.
  if (length < 0) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "invalid argument");
    return -1;
  }

  int err = 0;
  int64_t count;
  if (fully) {
    count = LocalStreamUtil::readLoop(use.fd(), buf, length, -1, length, &err);
    // Here an error gives -1 even when some bytes had arrived; the plain read below returns those
    // bytes instead.
    if (err != 0) {
      LocalUtils::handleErrno(ctx, err);
      failed();
      return -1;
    }
    // With length 50 and 30 bytes left, the result is 30 and the status is END_OF_FILE, so callers
    // have to look at both.
    if (count < length) {
      ctx->setError(QvoStatusCode::END_OF_FILE, "read EOF");
      failed();
      return count;
    }
  } else {
    const int64_t fileLength = LocalStreamUtil::fileLength(ctx, use.fd(), path);
    if (!ctx->isOk()) return -1;
    const int64_t position = ::lseek(use.fd(), 0, SEEK_CUR);
    // This comes before any look at the length, so a zero-length read at the end also gives -1.
    if (position >= fileLength) return -1;  // end of the file: no status
    // Continue after short counts up to the end the file had (a pipe gives one read).
    const int64_t want = position < 0 ? 1 : fileLength - position;
    // At position 80 of a 90-byte file, length 100 wants 10 bytes and stops there. On a pipe lseek
    // fails, and a want of 1 ends the loop after the first read that brings data.
    count = LocalStreamUtil::readLoop(use.fd(), buf, length, -1, want, &err);
    if (err != 0 && count == 0) {
      LocalUtils::handleErrno(ctx, err);
      failed();
      return -1;
    }
  }
  VLOG(3) << "Successfully read " << LocalStreamUtil::pathText(path) << " flags " << flags << " isReadFully "
          << fully << " length " << length << " result " << count << " dur " << timer.elapsed2();
  return count;
}
