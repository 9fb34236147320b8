// The object store's call of every object operation. Each turns its options record into one REST
// call of the object store, runs it on the caller's handle context (whose status becomes the
// call's) and fills the result: a new record on success, null (or false) on failure. Vendor-only
// operations refuse the S3 dialect with 4001 before anything is sent. GetObject, PutObject and
// UploadPart are coroutines; their execute waits for lazyExecute on the calling thread.
#pragma once

#include <memory>

#include "core/qvo_object_operation.h"
#include "runtime/coro/lazy.h"

#define QVDC_OBJECT_CALL_CLASS(Upper)                                                                    \
  class Qvdc##Upper##Call : public Qvo##Upper##Call {                                                    \
   public:                                                                                               \
    explicit Qvdc##Upper##Call(std::shared_ptr<Qvo##Upper##Options> options)                              \
        : Qvo##Upper##Call(std::move(options)) {}                                                        \
    ~Qvdc##Upper##Call() override = default;                                                             \
    void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                                      \
  };

#define QVDC_OBJECT_CORO_CALL_CLASS(Upper)                                                               \
  class Qvdc##Upper##Call : public Qvo##Upper##Call {                                                    \
   public:                                                                                               \
    explicit Qvdc##Upper##Call(std::shared_ptr<Qvo##Upper##Options> options)                              \
        : Qvo##Upper##Call(std::move(options)) {}                                                        \
    ~Qvdc##Upper##Call() override = default;                                                             \
    void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                                      \
    qvrt::coro::Lazy<void> lazyExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                 \
  };

QVDC_OBJECT_CALL_CLASS(GetBucketInfo)
QVDC_OBJECT_CALL_CLASS(PutArchiveDirectRead)
QVDC_OBJECT_CALL_CLASS(GetArchiveDirectRead)
QVDC_OBJECT_CORO_CALL_CLASS(PutObject)
QVDC_OBJECT_CALL_CLASS(AppendObject)
QVDC_OBJECT_CALL_CLASS(InitiateMultipartUpload)
QVDC_OBJECT_CORO_CALL_CLASS(UploadPart)
QVDC_OBJECT_CALL_CLASS(CompleteMultipartUpload)
QVDC_OBJECT_CALL_CLASS(AbortMultipartUpload)
QVDC_OBJECT_CALL_CLASS(ListMultipartUploads)
QVDC_OBJECT_CALL_CLASS(ListParts)
QVDC_OBJECT_CALL_CLASS(UploadPartCopy)
QVDC_OBJECT_CORO_CALL_CLASS(GetObject)
QVDC_OBJECT_CALL_CLASS(GetObjectMeta)
QVDC_OBJECT_CALL_CLASS(HeadObject)
QVDC_OBJECT_CALL_CLASS(CopyObject)
QVDC_OBJECT_CALL_CLASS(DeleteObject)
QVDC_OBJECT_CALL_CLASS(DeleteMultipleObjects)
QVDC_OBJECT_CALL_CLASS(ListObjects)
QVDC_OBJECT_CALL_CLASS(ListObjectsV2)
QVDC_OBJECT_CALL_CLASS(ListObjectVersions)
QVDC_OBJECT_CALL_CLASS(PutObjectTagging)
QVDC_OBJECT_CALL_CLASS(GetObjectTagging)
QVDC_OBJECT_CALL_CLASS(DeleteObjectTagging)
QVDC_OBJECT_CALL_CLASS(PutSymlink)
QVDC_OBJECT_CALL_CLASS(GetSymlink)
QVDC_OBJECT_CALL_CLASS(RestoreObject)

#undef QVDC_OBJECT_CORO_CALL_CLASS
#undef QVDC_OBJECT_CALL_CLASS
