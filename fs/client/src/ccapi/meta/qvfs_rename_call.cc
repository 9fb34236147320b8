#include "ccapi/meta/qvfs_rename_call.h"

#include "ccapi/meta/qvfs_meta_call_frame.h"
#include "core/meta/call/qvfs_mkdirs_rename_truncate_calls.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

void QvfsRenameCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsMetaCallFrame frame(ctx, _options);
  if (!frame.ok()) return;
  QvfsMetaCallFrame::Target source;
  if (!frame.resolve(_options->getOldPath(), &source)) return;
  QvfsMetaCallFrame::Target destination;
  if (!frame.resolve(_options->getNewPath(), &destination)) return;
  const char* srcBucket = QvfsMetaCallFrame::text(source.bucket);
  const char* dstBucket = QvfsMetaCallFrame::text(destination.bucket);
  frame.run(_result, source.path, RESOLVE_EXCEPT_LAST, destination.path, RESOLVE_LAST_MAY_BE_MISSING,
            [&](const QvoSharedString& src, const QvoSharedString& dst) {
              const std::string route = std::string(QvfsMetaCallFrame::text(src)) + " in srcBucket " + srcBucket +
                                        " to dstPath " + QvfsMetaCallFrame::text(dst) + " in dstBucket " + dstBucket;
              VLOG(3) << "Rename srcPath " << route;
              CommonTimer timer;
              QvfsRenameInnerCall call(frame.http());
              call.setSrcPath(src);
              call.setDstPath(dst);
              call.execute(frame.ctx());
              if (!frame.ctx()->isOk()) {
                frame.logFailure("Failed rename " + route);
                return false;
              }
              const bool result = call.getResponse()->getResult();
              VLOG(3) << "Successfully rename " << route << " result " << result << " dur " << timer.elapsed2();
              return result;
            });
}
