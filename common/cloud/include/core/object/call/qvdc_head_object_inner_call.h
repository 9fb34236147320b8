// Status, copy and delete of single objects: HeadObject (both dialects), GetObjectMeta (vendor),
// CopyObject and DeleteObject (both dialects).
//
// HeadObject and GetObjectMeta report a 404 as not found (3001, the message behind "NoSuchKey. The
// specified key does not exist."), also when the store's message is empty, so that an existence
// check never mistakes a missing object for a failure; a link whose target is not a plain object
// is 4134. GetObjectMeta keeps a 400 and prefixes "Original ErrorCode is 400.". CopyObject and
// DeleteObject hand on the reply's status unchanged.
#pragma once

#include <memory>

#include "core/object/call/qvdc_object_rest_call.h"
#include "core/object/request/qvdc_copy_delete_request.h"
#include "core/object/request/qvdc_get_object_request.h"
#include "core/object/response/qvdc_copy_delete_response.h"
#include "core/object/response/qvdc_get_object_response.h"

class QvoFileMetaInfo;

class QvdcHeadObjectInnerCall : public QvdcObjectRestCall<QvdcHeadObjectInnerRequest, QvdcHeadObjectInnerResponse> {
 public:
  explicit QvdcHeadObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcHeadObjectInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setVersionId(QvoSharedString versionId) { _request->setVersionId(versionId); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosGetObjectMetaCall : public QvdcObjectRestCall<QvdcVosGetObjectMetaRequest, QvdcVosGetObjectMetaResponse> {
 public:
  explicit QvdcVosGetObjectMetaCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosGetObjectMetaCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setVersionId(QvoSharedString versionId) { _request->setVersionId(versionId); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcCopyObjectInnerCall : public QvdcObjectRestCall<QvdcCopyObjectInnerRequest, QvdcCopyObjectInnerResponse> {
 public:
  explicit QvdcCopyObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcCopyObjectInnerCall() override;
  void setSrcBucket(QvoSharedString bucket) { _request->setSrcBucket(bucket); }
  void setSrcObject(QvoSharedString key) { _request->setSrcObject(key); }
  void setDstBucket(QvoSharedString bucket) { _request->setDstBucket(bucket); }
  void setDstObject(QvoSharedString key) { _request->setDstObject(key); }
  void setStorageClass(QvoSharedString storageClass);
  void setVersionId(QvoSharedString versionId) { _request->setVersionId(versionId); }
  void setForbidOverwrite(bool flag) { _request->setForbidOverwrite(flag); }
  void setTaggingDirective(bool flag) { _request->setTaggingDirective(flag); }
  void setMetadataDirective(bool flag) { _request->setMetadataDirective(flag); }
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo);
  void setChecksum(QvoSharedString checksum);
  // On S3 a copy that replaces the metadata first reads the source's set with a HEAD.
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 private:
  bool addSourceMetadata(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcDeleteObjectInnerCall
    : public QvdcObjectRestCall<QvdcDeleteObjectInnerRequest, QvdcDeleteObjectInnerResponse> {
 public:
  explicit QvdcDeleteObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcDeleteObjectInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setVersionId(QvoSharedString versionId) { _request->setVersionId(versionId); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};
