/*
 * Changes a file's length through truncate(2), using the path that the store context resolves from
 * the URI, so no open stream is involved. _result becomes true only at the very end; the earlier
 * returns leave it as it was.
 */
#include "ccapi/io/local_truncate_call.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "ccapi/common/local_store_context.h"
#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_path.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

void LocalTruncateCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  std::shared_ptr<LocalStoreContext> store = LocalStreamUtil::storeOf(ctx);
  if (store == nullptr) return;
  const QvoSharedString uri = _options->getPath();
  const int64_t size = _options->getSize();
  std::shared_ptr<QvoPath> path = store->resolveUri(ctx, uri);
  if (!ctx->isOk() || path == nullptr) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  VLOG(3) << "Truncate " << QvoStrUtil::toPrint(uri) << " size " << size;
  CommonTimer timer;
  const std::string localPath = QvoStrUtil::toStrAllowingEmtpy(path->getPath());
  int rc;
  do {
    // A negative size is not checked beforehand: the system call refuses it with EINVAL, which
    // then takes the error path below.
    rc = ::truncate(localPath.c_str(), static_cast<off_t>(size));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    LocalUtils::handleErrno(ctx, *path);
    return;
  }
  VLOG(3) << "Successfully Truncate " << QvoStrUtil::toPrint(uri) << " size " << size << " dur " << timer.elapsed2();
  _result = true;
}
