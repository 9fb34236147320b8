#include "core/object/unified_object_calls.h"

#include "core/common/unified_permission.h"
#include "core/io/unified_io_context.h"
#include "core/object/unified_object_run.h"

namespace perm = unified_permission;

// Result taken from the back end on success only.
#define UNIFIED_OBJECT_EXECUTE(Upper, lower, action, words, changesData)                                 \
  void Unified##Upper##Call::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {                           \
    UnifiedObjectRun run(ctx);                                                                           \
    auto call = run.single<Qvo##Upper##Call, Qvo##Upper##Options>(_options, action, true,                \
                                                                  &QvoObjectOperation::lower##Call, words); \
    if (call == nullptr) return;                                                                         \
    if (changesData) UnifiedIOContext::noteDataChanged(run.lastPathText());                              \
    if (ctx->isOk()) _result = call->getResult();                                                        \
  }

UNIFIED_OBJECT_EXECUTE(InitiateMultipartUpload, initiateMultipartUpload, perm::kActionMultipartUpload,
                       "initiate multipart upload", false)
UNIFIED_OBJECT_EXECUTE(UploadPart, uploadPart, perm::kActionMultipartUpload, "upload part", false)
UNIFIED_OBJECT_EXECUTE(AbortMultipartUpload, abortMultipartUpload, perm::kActionMultipartUpload,
                       "abort multipart upload", false)
UNIFIED_OBJECT_EXECUTE(ListMultipartUploads, listMultipartUploads, perm::kActionMultipartUpload,
                       "list multipart uploads", false)
UNIFIED_OBJECT_EXECUTE(GetObject, getObject, perm::kActionGetObject, "get object", false)
UNIFIED_OBJECT_EXECUTE(GetObjectMeta, getObjectMeta, perm::kActionStatus, "get object meta", false)
UNIFIED_OBJECT_EXECUTE(DeleteObject, deleteObject, perm::kActionRemove, "delete object", true)
UNIFIED_OBJECT_EXECUTE(ListObjects, listObjects, perm::kActionList, "list objects", false)
UNIFIED_OBJECT_EXECUTE(PutObjectTagging, putObjectTagging, perm::kActionModify, "put object tagging", false)
UNIFIED_OBJECT_EXECUTE(GetObjectTagging, getObjectTagging, perm::kActionStatus, "get object tagging", false)

#undef UNIFIED_OBJECT_EXECUTE

// Only the bucket goes on the copy; the result is kept whatever the back end's status.
void UnifiedGetBucketInfoCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  UnifiedObjectRun run(ctx);
  auto call = run.single<QvoGetBucketInfoCall, QvoGetBucketInfoOptions>(
      _options, perm::kActionBucketInfo, false, &QvoObjectOperation::getBucketInfoCall, "get bucket info");
  if (call != nullptr) _result = call->getResult();
}
