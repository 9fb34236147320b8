// Unified object calls: each resolves its path, asks the permission pre-hook, has the back end
// that serves the path build and run the same operation on a private copy of the caller's record
// (bucket, object key and provider options set on the copy), and hands back the back end's status
// and result.
#pragma once

#include <memory>

#include "core/qvo_object_operation.h"

#define UNIFIED_OBJECT_CALL_CLASS(Upper)                                                           \
  class Unified##Upper##Call : public Qvo##Upper##Call {                                           \
   public:                                                                                         \
    explicit Unified##Upper##Call(std::shared_ptr<Qvo##Upper##Options> options)                     \
        : Qvo##Upper##Call(std::move(options)) {}                                                  \
    Unified##Upper##Call(const Unified##Upper##Call& other) = default;                             \
    ~Unified##Upper##Call() override = default;                                                    \
    void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                                 \
  };

UNIFIED_OBJECT_CALL_CLASS(GetBucketInfo)
UNIFIED_OBJECT_CALL_CLASS(InitiateMultipartUpload)
UNIFIED_OBJECT_CALL_CLASS(UploadPart)
UNIFIED_OBJECT_CALL_CLASS(AbortMultipartUpload)
UNIFIED_OBJECT_CALL_CLASS(ListMultipartUploads)
UNIFIED_OBJECT_CALL_CLASS(GetObject)
UNIFIED_OBJECT_CALL_CLASS(GetObjectMeta)
UNIFIED_OBJECT_CALL_CLASS(DeleteObject)
UNIFIED_OBJECT_CALL_CLASS(ListObjects)
UNIFIED_OBJECT_CALL_CLASS(PutObjectTagging)
UNIFIED_OBJECT_CALL_CLASS(GetObjectTagging)
// Put object and complete multipart upload also tell the cache system about the finished object.
UNIFIED_OBJECT_CALL_CLASS(PutObject)
UNIFIED_OBJECT_CALL_CLASS(CompleteMultipartUpload)
// Copy object and upload part copy: source in the record's path, destination URI in its object
// key; the back end of the source path does the work.
UNIFIED_OBJECT_CALL_CLASS(CopyObject)
UNIFIED_OBJECT_CALL_CLASS(UploadPartCopy)

#undef UNIFIED_OBJECT_CALL_CLASS
