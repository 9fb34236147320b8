#include "ccapi/meta/qvfs_mkdir_call.h"

#include "ccapi/meta/qvfs_meta_call_frame.h"
#include "core/meta/call/qvfs_mkdirs_rename_truncate_calls.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

void QvfsMkdirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsMetaCallFrame frame(ctx, _options);
  if (!frame.ok()) return;
  const bool createParent = _options->isCreateParent();
  const int32_t permission = _options->getPermission();
  QvfsMetaCallFrame::Target at;
  if (!frame.resolve(_options->getPath(), &at)) return;
  const char* bucket = QvfsMetaCallFrame::text(at.bucket);
  const auto mode = createParent ? RESOLVE_ANY_MAY_BE_MISSING : RESOLVE_LAST_MAY_BE_MISSING;
  frame.run(_result, at.path, mode, [&](const QvoSharedString& path) {
    const char* shown = QvfsMetaCallFrame::text(path);
    VLOG(3) << "mkdir " << shown << " from bucket " << bucket;
    CommonTimer timer;
    QvfsMkdirsInnerCall call(frame.http());
    call.setPath(path);
    call.setCreateParent(createParent);
    call.setPermission(permission);
    call.execute(frame.ctx());
    if (!frame.ctx()->isOk()) {
      frame.logFailure(std::string("Failed to mkdir ") + shown + " from bucket " + bucket);
      return false;
    }
    const bool result = call.getResponse()->getResult();
    VLOG(3) << "Successfully mkdir " << shown << " from bucket " << bucket << " result " << result << " dur "
            << timer.elapsed2();
    return result;
  });
}
