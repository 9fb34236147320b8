#include "ccapi/meta/qvfs_remove_call.h"

#include "ccapi/meta/qvfs_meta_call_frame.h"
#include "core/meta/call/qvfs_delete_symlink_calls.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

void QvfsRemoveCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsMetaCallFrame frame(ctx, _options);
  if (!frame.ok()) return;
  const bool recursive = _options->isRecursive();
  const bool ignoreHidden = _options->isIgnoreHidden();
  const bool withVersions = _options->isDeleteWithVersions();
  const bool quiet = _options->isQuiet();
  QvfsMetaCallFrame::Target at;
  if (!frame.resolve(_options->getPath(), &at)) return;
  const char* bucket = QvfsMetaCallFrame::text(at.bucket);
  frame.run(_result, at.path, RESOLVE_EXCEPT_LAST, [&](const QvoSharedString& path) {
    const char* shown = QvfsMetaCallFrame::text(path);
    VLOG(3) << "Delete path " << shown << " from bucket " << bucket << " recursive " << recursive << " ignoreHidden "
            << ignoreHidden << " withVersions " << withVersions << " quiet " << quiet;
    CommonTimer timer;
    QvfsDeleteInnerCall call(frame.http());
    call.setPath(path);
    call.setRecursive(recursive);
    call.execute(frame.ctx());
    if (!frame.ctx()->isOk()) {
      frame.logFailure(std::string("Failed to remove ") + shown + " from bucket " + bucket);
      return false;
    }
    const bool result = call.getResponse()->getResult();
    VLOG(5) << "Successfully remove " << shown << " recursive " << recursive << " ignoreHidden " << ignoreHidden
            << " result " << result << " dur " << timer.elapsed2();
    return result;
  });
}
