/*
 * Defines the bodies of the unified store's object call makers, one macro line per operation. A
 * supported maker wraps the options record in a unified call and returns it unexecuted, so work
 * such as the path resolution in UnifiedPutObjectCall::execute happens later. A refused maker
 * builds nothing and reports through the handle context. Callers therefore test the returned
 * pointer before they perform the call.
 */
#include "core/object/unified_object_operation.h"

#include "core/object/unified_object_calls.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

// The record pointer arrives by value and is moved into the call, which saves a reference count
// change and leaves the record shared with the caller. Unified##Upper##Call has to derive from
// Qvo##Upper##Call, or the returned pointer would not convert.
#define UNIFIED_OBJECT_MAKE(lower, Upper)                                                                  \
  std::shared_ptr<Qvo##Upper##Call> UnifiedObjectOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                       std::shared_ptr<Qvo##Upper##Options> options) { \
    return std::make_shared<Unified##Upper##Call>(std::move(options));                                     \
  }

// With a null context the caller gets null and no status, so the null return is the one signal
// present in both cases.
#define UNIFIED_OBJECT_REFUSE(lower, Upper, text)                                                          \
  std::shared_ptr<Qvo##Upper##Call> UnifiedObjectOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                                       std::shared_ptr<Qvo##Upper##Options> options) { \
    if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, text);                                 \
    return nullptr;                                                                                        \
  }

// Expands to getBucketInfoCall, which returns a UnifiedGetBucketInfoCall. The header declares an
// override for each operation of its list, so an operation without a line here stays undefined and
// the link fails.
UNIFIED_OBJECT_MAKE(getBucketInfo, GetBucketInfo)
UNIFIED_OBJECT_REFUSE(putArchiveDirectRead, PutArchiveDirectRead, "unified store not support put archive direct read yet.")
UNIFIED_OBJECT_REFUSE(getArchiveDirectRead, GetArchiveDirectRead, "unified store not support get archive direct read yet.")
UNIFIED_OBJECT_MAKE(putObject, PutObject)
UNIFIED_OBJECT_REFUSE(appendObject, AppendObject, "unified store not support append yet.")
UNIFIED_OBJECT_MAKE(initiateMultipartUpload, InitiateMultipartUpload)
UNIFIED_OBJECT_MAKE(uploadPart, UploadPart)
UNIFIED_OBJECT_MAKE(completeMultipartUpload, CompleteMultipartUpload)
UNIFIED_OBJECT_MAKE(abortMultipartUpload, AbortMultipartUpload)
UNIFIED_OBJECT_MAKE(listMultipartUploads, ListMultipartUploads)
UNIFIED_OBJECT_REFUSE(listParts, ListParts, "unified store not support list parts yet.")
UNIFIED_OBJECT_MAKE(uploadPartCopy, UploadPartCopy)
UNIFIED_OBJECT_MAKE(getObject, GetObject)
UNIFIED_OBJECT_MAKE(getObjectMeta, GetObjectMeta)
UNIFIED_OBJECT_REFUSE(headObject, HeadObject, "unified store not support head object yet.")
UNIFIED_OBJECT_MAKE(copyObject, CopyObject)
UNIFIED_OBJECT_MAKE(deleteObject, DeleteObject)
UNIFIED_OBJECT_REFUSE(deleteMultipleObjects, DeleteMultipleObjects, "unified store not support delete multi objects yet.")
UNIFIED_OBJECT_MAKE(listObjects, ListObjects)
UNIFIED_OBJECT_REFUSE(listObjectsV2, ListObjectsV2, "unified store not support list objects v2 yet.")
UNIFIED_OBJECT_REFUSE(listObjectVersions, ListObjectVersions, "unified store not support list objects versions yet.")
UNIFIED_OBJECT_MAKE(putObjectTagging, PutObjectTagging)
UNIFIED_OBJECT_MAKE(getObjectTagging, GetObjectTagging)
UNIFIED_OBJECT_REFUSE(deleteObjectTagging, DeleteObjectTagging, "unified store not support del object tagging yet.")
UNIFIED_OBJECT_REFUSE(putSymlink, PutSymlink, "unified store not support put symlink yet.")
UNIFIED_OBJECT_REFUSE(getSymlink, GetSymlink, "unified store not support get symlink yet.")
UNIFIED_OBJECT_REFUSE(restoreObject, RestoreObject, "unified store not support restore object yet.")

#undef UNIFIED_OBJECT_REFUSE
#undef UNIFIED_OBJECT_MAKE
