#include "ccapi/io/local_close_call.h"

#include <unistd.h>

#include <cerrno>

#include "ccapi/common/local_store_context.h"
#include "ccapi/common/local_store_handle_ctx.h"
#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_path.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalCloseCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = run(ctx);
  publishResult();
}

bool LocalCloseCall::run(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<LocalIOContext> io = LocalStreamUtil::streamOf(ctx);
  if (io == nullptr) return false;
  std::shared_ptr<LocalStoreContext> store = LocalStreamUtil::storeOf(ctx);
  if (store == nullptr) return false;
  // A direct close lets the calls queued before it run first; a queued close is itself last.
  drainQueueIfSync(io);
  if (!ctx->isOk()) return false;

  const std::shared_ptr<QvoPath>& path = io->getPath();
  const int32_t flags = io->getFlags();
  {
    LocalIOContext::FdUse use = io->useFd();
    if (!use) {
      LocalStreamUtil::setClosed(ctx);
      VLOG(3) << "Failed to close " << LocalStreamUtil::pathText(path) << " flags " << flags << " errorCode "
              << ctx->getErrCode() << " errorMessage " << QvoStrUtil::toPrint(ctx->getErrMsg()) << " dur 0MS";
      return false;
    }
    // The refreshed name is only for the records: a file removed while open has none, and its
    // descriptor must still be released, so a failed refresh does not stop the close.
    auto scratch = std::make_shared<LocalStoreHandleCtx>();
    LocalStreamUtil::refreshPath(scratch, use.fd(), path);
  }
  VLOG(3) << "Close " << LocalStreamUtil::pathText(path) << " flags " << flags;
  CommonTimer timer;
  // Waits for the stream's calls in progress; no call reaches the descriptor afterwards.
  const int fd = io->releaseFd();
  // The entry goes before the descriptor: once closed, its number may be handed to another
  // writer of the same path, whose entry must stay.
  if (fd >= 0 && flags != 0) store->removeWriteFd(io->getWriteFdKey(), fd);
  if (fd < 0) {
    LocalStreamUtil::setClosed(ctx);
  } else {
    // On this platform the descriptor is released even when close reports an error.
    if (::close(fd) < 0 && errno != EINTR) LocalUtils::handleErrno(ctx);
    static const std::string kReadCloses = "tarvosdk_read_stream_close_count";
    static const std::string kWriteCloses = "tarvosdk_write_stream_close_count";
    LocalStreamUtil::countStreamMetric(flags != 0 ? kWriteCloses : kReadCloses);
  }
  if (!ctx->isOk()) {
    VLOG(3) << "Failed to close " << LocalStreamUtil::pathText(path) << " flags " << flags << " errorCode "
            << ctx->getErrCode() << " errorMessage " << QvoStrUtil::toPrint(ctx->getErrMsg()) << " dur "
            << timer.elapsed2();
    return false;
  }
  VLOG(3) << "Successfully close " << LocalStreamUtil::pathText(path) << " flags " << flags << " dur "
          << timer.elapsed2();
  return true;
}
