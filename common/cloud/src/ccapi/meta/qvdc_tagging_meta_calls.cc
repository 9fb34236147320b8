/*
 * Both calls take the same route: set up the context, resolve the path to a bucket and key, look
 * that path up, then write according to what the lookup found. The lookup has to come first
 * because its status selects the tagging request and is handed to the record rewrite. Errors
 * travel in the context rather than as return values, so the steps are followed by a null or isOk
 * check. `_result` becomes true only at the very end, once the context is still ok after the
 * write.
 */
#include "ccapi/meta/qvdc_tagging_meta_calls.h"

#include <string>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_meta_lookup.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/meta/call/qvdc_put_dir_tagging_inner_call.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

using qvdc_meta::text;

void QvdcPutTaggingCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // Set before anything can fail, so the early returns below need to report nothing more than the
  // error in the context.
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  const QvoStringPairMapPtr tags = _options->getTagSet();
  // The settled list type is used twice: inside `how` for the lookup, and again for the directory
  // request, so both work with the same setting.
  const qvdc_meta::StatusSettings how = qvdc_meta::settleForStore(setup, *_options);
  VLOG(3) << "PutTagging " << text(key) << " from bucket " << text(bucket);
  // Tags travel in the vendor's own request, which an S3 store cannot take.
  if (qvdc_object::refuseOtherDialect(setup, "PutTagging")) return;
  CommonTimer timer;
  auto found = qvdc_meta::lookUp(setup, bucket, key, how);
  if (found == nullptr) return;
  std::shared_ptr<QvdcStoreHandleCtx> objectCtx = setup.ctx;
  if (found->getIsFolder()) {
    QvdcPutDirTaggingInnerCall dir(setup.http);
    dir.setBucket(bucket);
    dir.setObject(key);
    dir.setListType(how.listType);
    dir.setTagPair(tags);
    dir.execute(objectCtx);
  } else if (found->getIsSymlink()) {
    setup.ctx->setError(QvoStatusCode::NOT_SUPPORTED, "not support archive symlink");
    return;
  } else {
    QvdcVosPutObjectTaggingCall file(setup.http);
    file.setBucket(bucket);
    file.setObject(key);
    file.setTagPair(tags);
    file.execute(objectCtx);
  }
  // `objectCtx` is the same context as `setup.ctx`, so this one check covers the directory and the
  // file request alike.
  if (!setup.ctx->isOk()) return;
  _result = true;
  VLOG(5) << "Successfully PutTagging " << text(key) << " from bucket " << text(bucket) << " dur "
          << timer.elapsed2();
}

void QvdcSetMetaCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, false);
  if (!setup) return;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, _options->getPath());
  if (url == nullptr) return;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  const std::shared_ptr<QvoFileMetaInfo> record = _options->getMetaInfo();
  const qvdc_meta::StatusSettings how = qvdc_meta::settleForStore(setup, *_options);
  VLOG(3) << "SetMeta " << text(key) << " from bucket " << text(bucket);
  CommonTimer timer;
  auto found = qvdc_meta::lookUp(setup, bucket, key, how);
  // The context is checked before the pointer, so a failed lookup keeps its own error. Only a null
  // status with an ok context reaches the 1000 error below.
  if (!setup.ctx->isOk()) {
    VLOG(2) << "Failed to SetMeta " << text(key) << " files from bucket " << text(bucket)
            << qvdc_meta::failureText(setup);
    return;
  }
  if (found == nullptr) {
    LOG(ERROR) << "shouldn't be here";
    setup.ctx->setError(1000, "response is null");
    return;
  }
  // The rewrite reports through the context, which is why isOk is asked again right after it. The
  // status may be dereferenced here because null was ruled out above.
  qvdc_meta::rewriteRecord(setup, bucket, key, *found, record);
  if (!setup.ctx->isOk()) {
    VLOG(2) << "Failed to SetMeta " << text(key) << " from bucket " << text(bucket) << qvdc_meta::failureText(setup);
    return;
  }
  _result = true;
  VLOG(3) << "Successfully SetMeta " << text(key) << " from bucket " << text(bucket) << " dur " << timer.elapsed2();
}
