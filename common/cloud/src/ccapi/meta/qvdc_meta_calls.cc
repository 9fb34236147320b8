/*
 * Changes what the store holds for a path: one call moves objects to another storage class, the
 * other makes a symbolic link. Both reset _result before anything can fail, so an early return
 * leaves null or false and the reason stays in the context. The archive looks the path up first,
 * because files, directories and links are treated differently. The link call compares both paths
 * and then sends a single request.
 */
#include "ccapi/meta/qvdc_meta_calls.h"

#include <string>

#include "ccapi/common/qvdc_object_status.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_status_lookup.h"
#include "ccapi/object/qvdc_object_call_support.h"
#include "core/meta/call/qvdc_archive_dir_inner_call.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

using qvdc_meta::text;

// ---- archive ----

void QvdcArchiveCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = nullptr;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  const int32_t code = _options->getStorageClass();

  qvdc_meta::StatusSettings how;
  how.listType = setup.ctx->getQvdcStoreContext()->getListType();
  qvdc_meta::settle(*_options, how);
  VLOG(3) << "Archive " << text(key) << " from bucket " << text(bucket);
  // The numeric code is translated by the dialect's own table, as the same class can have
  // different names in the two stores.
  QvoSharedString storageClass =
      setup.isVendor() ? QvdcStoreContext::fromStorageClass(code) : QvdcStoreContext::fromS3StorageClass(code);

  auto response = qvdc_meta::lookUp(setup, bucket, key, how);
  if (response == nullptr) return;
  // Refused before any archive request is sent, so neither the link nor its target is touched.
  if (!response->getIsFolder() && response->getIsSymlink()) {
    setup.ctx->setError(QvoStatusCode::NOT_SUPPORTED, "not support archive symlink");
    return;
  }
  if (response->getIsFolder()) {
    QvdcArchiveDirInnerCall dir(setup.http);
    dir.setBucket(bucket);
    dir.setPath(key);
    dir.setStorageClass(storageClass);
    dir.setListType(how.listType);
    dir.execute(setup.ctx);
    // The lists are the result whatever status the directory call left.
    _result = std::make_shared<QvoArchiveResult>();
    // Archived and skipped paths are handed over separately, so a directory that was moved in part
    // shows which objects went through.
    _result->setSuccessPaths(dir.getResponse()->getArchiveResultList());
    _result->setErrorPaths(dir.getResponse()->getSkipResultList());
    return;
  }
  QvdcArchiveFileInnerCall file(setup.http);
  file.setBucket(bucket);
  file.setPath(key);
  file.setStorageClass(storageClass);
  file.execute(setup.ctx);
  // The result is made before the status is tested, so a failed file still yields one, with its
  // entry among the error paths and the error left in the context. The push_back calls rely on a
  // new QvoArchiveResult already holding both lists.
  _result = std::make_shared<QvoArchiveResult>();
  if (setup.ctx->isOk()) {
    _result->getSuccessPaths()->push_back(file.getResponse()->getArchiveResult());
  } else {
    _result->getErrorPaths()->push_back(file.getResponse()->getSkipResult());
  }
}

// ---- symbolic link ----

void QvdcCreateSymlinkCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  // The link is resolved before the target, so when both paths are bad the link's error is the one
  // reported.
  std::shared_ptr<QvdcUrl> link = qvdc_object::resolvePath(setup, _options->getLink());
  if (link == nullptr) return;
  std::shared_ptr<QvdcUrl> target = qvdc_object::resolvePath(setup, _options->getTarget());
  if (target == nullptr) return;
  const QvoSharedString linkKey = link->getObjectKey();
  const QvoSharedString linkBucket = link->getBucket();
  const QvoSharedString targetKey = target->getObjectKey();
  const QvoSharedString targetBucket = target->getBucket();
  VLOG(3) << "Create symlink " << text(linkKey) << " in bucket " << text(linkBucket) << " to targetPath "
          << text(targetKey) << " in targetBucket " << text(targetBucket);
  // Comes after both paths are resolved: on the S3 dialect a path that cannot be resolved is
  // reported ahead of the refusal.
  if (qvdc_object::refuseOtherDialect(setup, "CreateSymlink")) return;
  if (!QvoStrUtil::equals(linkBucket, targetBucket)) {
    // The request names the target by its key alone: a target of another bucket would silently
    // become the same key in the link's bucket.
    setup.ctx->setError(QvoStatusCode::SYMLINK_ACROSS_STORES,
                        "symlink target should be in the bucket of the link, linkBucket: " +
                            std::string(text(linkBucket)) + ", targetBucket: " + text(targetBucket));
    return;
  }
  CommonTimer timer;
  // The target is not looked up first; whether its key exists plays no part here.
  QvdcVosPutSymlinkCall call(setup.http);
  call.setBucket(linkBucket);
  call.setObject(linkKey);
  call.setTarget(targetKey);
  call.execute(setup.ctx);
  if (setup.ctx->isOk()) {
    // The one place where the result becomes true, after the store has accepted the request.
    _result = true;
    VLOG(3) << "Successfully Create symlink " << text(linkKey) << " from bucket " << text(linkBucket)
            << " to targetPath " << text(targetKey) << " in targetBucket " << text(targetBucket) << " dur "
            << timer.elapsed2();
    return;
  }
  VLOG(2) << "Failed to Create symlink " << text(linkKey) << " from bucket " << text(linkBucket) << " to targetPath "
          << text(targetKey) << " in targetBucket " << text(targetBucket) << ", errorCode: " << setup.ctx->getErrCode()
          << ", errorMessage: " << text(setup.ctx->getErrMsg());
}
