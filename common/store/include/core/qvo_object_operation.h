// Operation group of family 3 (objects): buckets, whole and appendable objects, multipart
// uploads, listings, tags, symbolic-link objects, archive restore and the archive direct-read
// setting; each operation has an options record, a thread-run call class and a result.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/qvo_object_options.h"
#include "core/qvo_object_records.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_store_operation.h"

class QvoStoreHandleCtx;

using QvoDeleteMultipleObjectsResultList = std::vector<std::shared_ptr<QvoDeleteMultipleObjectsResult>>;
using QvoDeleteMultipleObjectsResultListPtr = std::shared_ptr<QvoDeleteMultipleObjectsResultList>;

// The object operations in slot order, as OP(lowerName, UpperName, result type, initial result);
// the options record of each is Qvo<UpperName>Options and its call Qvo<UpperName>Call.
#define QVO_OBJECT_OPERATIONS(OP)                                                                                 \
  OP(getBucketInfo, GetBucketInfo, std::shared_ptr<QvoBucketInfo>, nullptr)                                       \
  OP(putArchiveDirectRead, PutArchiveDirectRead, bool, false)                                                     \
  OP(getArchiveDirectRead, GetArchiveDirectRead, bool, false)                                                     \
  OP(putObject, PutObject, std::shared_ptr<QvoPutObjectResult>, nullptr)                                          \
  OP(appendObject, AppendObject, std::shared_ptr<QvoAppendObjectResult>, nullptr)                                 \
  OP(initiateMultipartUpload, InitiateMultipartUpload, std::shared_ptr<QvoInitiateMultipartUploadResult>, nullptr) \
  OP(uploadPart, UploadPart, std::shared_ptr<QvoUploadPartResult>, nullptr)                                       \
  OP(completeMultipartUpload, CompleteMultipartUpload, std::shared_ptr<QvoCompleteMultipartUploadResult>, nullptr) \
  OP(abortMultipartUpload, AbortMultipartUpload, bool, false)                                                     \
  OP(listMultipartUploads, ListMultipartUploads, std::shared_ptr<QvoListMultipartUploadsResult>, nullptr)         \
  OP(listParts, ListParts, std::shared_ptr<QvoListPartsResult>, nullptr)                                          \
  OP(uploadPartCopy, UploadPartCopy, std::shared_ptr<QvoUploadPartCopyResult>, nullptr)                           \
  OP(getObject, GetObject, std::shared_ptr<QvoGetObjectResult>, nullptr)                                          \
  OP(getObjectMeta, GetObjectMeta, std::shared_ptr<QvoGetObjectMetaResult>, nullptr)                              \
  OP(headObject, HeadObject, std::shared_ptr<QvoHeadObjectResult>, nullptr)                                       \
  OP(copyObject, CopyObject, std::shared_ptr<QvoCopyObjectResult>, nullptr)                                       \
  OP(deleteObject, DeleteObject, std::shared_ptr<QvoDeleteObjectResult>, nullptr)                                 \
  OP(deleteMultipleObjects, DeleteMultipleObjects, QvoDeleteMultipleObjectsResultListPtr, nullptr)                \
  OP(listObjects, ListObjects, std::shared_ptr<QvoListObjectsResult>, nullptr)                                    \
  OP(listObjectsV2, ListObjectsV2, std::shared_ptr<QvoListObjectsV2Result>, nullptr)                              \
  OP(listObjectVersions, ListObjectVersions, std::shared_ptr<QvoListObjectVersionsResult>, nullptr)               \
  OP(putObjectTagging, PutObjectTagging, bool, false)                                                             \
  OP(getObjectTagging, GetObjectTagging, std::shared_ptr<QvoGetObjectTaggingResult>, nullptr)                     \
  OP(deleteObjectTagging, DeleteObjectTagging, bool, false)                                                       \
  OP(putSymlink, PutSymlink, std::shared_ptr<QvoPutSymlinkResult>, nullptr)                                       \
  OP(getSymlink, GetSymlink, std::shared_ptr<QvoGetSymlinkResult>, nullptr)                                       \
  OP(restoreObject, RestoreObject, bool, false)

// One call class per operation. A store derives from it, implements execute and writes _result;
// asyncExecute runs the call on a light task of its own with the handle context stored in it.
#define QVO_OBJECT_CALL_CLASS(lower, Upper, ResultT, init)                                                        \
  class Qvo##Upper##Call : public QvoOperationCall, public std::enable_shared_from_this<Qvo##Upper##Call> {       \
   public:                                                                                                        \
    explicit Qvo##Upper##Call(std::shared_ptr<Qvo##Upper##Options> options) : _options(std::move(options)) {}    \
    Qvo##Upper##Call(const Qvo##Upper##Call& other) = default;                                                    \
    ~Qvo##Upper##Call() override = default;                                                                       \
                                                                                                                  \
    ResultT getResult() const { return _result; }                                                                 \
    void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                                          \
                                                                                                                  \
   protected:                                                                                                     \
    std::shared_ptr<Qvo##Upper##Options> _options;                                                                \
    ResultT _result = init;                                                                                       \
  };
QVO_OBJECT_OPERATIONS(QVO_OBJECT_CALL_CLASS)
#undef QVO_OBJECT_CALL_CLASS

class QvoObjectOperation : public QvoStoreOperation {
 public:
  static constexpr int16_t kFamily = 3;

  QvoObjectOperation() : QvoStoreOperation(kFamily) {}
  ~QvoObjectOperation() override = default;

  // For each operation: the options factory returns a new record with its defaults (ctx is not
  // used); the call factory, which every store implements, returns the store's call on the
  // options, or sets the store's refusal in ctx and returns null.
#define QVO_OBJECT_OPERATION_FACTORIES(lower, Upper, ResultT, init)                                    \
  virtual std::shared_ptr<Qvo##Upper##Options> lower##Options(std::shared_ptr<QvoStoreHandleCtx> ctx); \
  virtual std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,        \
                                                        std::shared_ptr<Qvo##Upper##Options> options) = 0;
  QVO_OBJECT_OPERATIONS(QVO_OBJECT_OPERATION_FACTORIES)
#undef QVO_OBJECT_OPERATION_FACTORIES
};
