#include "ccapi/meta/qvfs_mknod_call.h"

#include <cstdint>
#include <string>

#include "ccapi/common/qvfs_store_system.h"
#include "ccapi/meta/qvfs_meta_call_frame.h"
#include "core/io/qvfs_file_output_stream.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kCreateFlag = 1;
constexpr int32_t kDefaultReplication = 1;
constexpr int64_t kDefaultBlockSize = 134217728;

}  // namespace

void QvfsMknodCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsMetaCallFrame frame(ctx, _options);
  if (!frame.ok()) return;
  bool createParent = _options->isCreateParent();
  const int16_t permission = _options->getPermission();
  auto fs = std::dynamic_pointer_cast<QvfsStoreSystem>(ctx->getStoreSystem().lock());
  QvfsMetaCallFrame::Target at;
  if (!frame.resolve(_options->getPath(), &at)) return;
  const char* bucket = QvfsMetaCallFrame::text(at.bucket);

  int32_t replication = kDefaultReplication;
  int64_t blockSize = kDefaultBlockSize;
  for (const auto& [key, value] : _options->getAll()) {
    if (key == "QVO_CREATE_OPTS_IS_CREATE_PARENT") {
      createParent = _options->getBool(key, true);
    } else if (key == "QVO_CREATE_OPTS_REPLICATION") {
      replication = _options->getInt32(key, kDefaultReplication);
    } else if (key == "QVO_CREATE_OPTS_BLOCKSIZE") {
      blockSize = _options->getInt64(key, kDefaultBlockSize);
    } else {
      QvfsMetaCallFrame::traceUnknownOption(key, value);
    }
  }

  // A missing last component is accepted whatever createParent says: a missing parent below a
  // link fails the retry's resolution.
  frame.run(_result, at.path, RESOLVE_LAST_MAY_BE_MISSING, [&](const QvoSharedString& path) {
    const char* shown = QvfsMetaCallFrame::text(path);
    VLOG(3) << "mknod " << shown << " from bucket " << bucket;
    CommonTimer timer;
    QvfsFileOutputStream stream;
    stream.open(frame.ctx(), fs, path, kCreateFlag, permission, createParent, replication, blockSize, _options,
                nullptr);
    if (!frame.ctx()->isOk()) return false;
    stream.close(frame.ctx());
    if (!frame.ctx()->isOk()) {
      frame.ctx()->setError(frame.ctx()->getErrCode(),
                            "TarvoFS close writer failed, internal error:" +
                                QvoStrUtil::toStrAllowingEmtpy(frame.ctx()->getErrMsg()));
      return false;
    }
    VLOG(3) << "Successfully mknod " << shown << " from bucket " << bucket << " dur " << timer.elapsed2();
    return true;
  });
}
