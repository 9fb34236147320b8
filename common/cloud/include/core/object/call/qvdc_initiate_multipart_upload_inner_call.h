// The multipart upload lifecycle: InitiateMultipartUpload opens an upload and hands out its id,
// CompleteMultipartUpload ends it from the part list, AbortMultipartUpload drops it; ListParts
// and ListMultipartUploads read one page each (the caller pages with the markers handed back).
//
// Complete, Abort and ListParts refuse an empty upload id, and Complete an empty or null part list,
// with 4120 before anything is sent: "?uploadId=" without a value could address the object
// itself. A reply without the upload id (Initiate) or the ETag (Complete), an Error document in a
// 200 reply, or a listing page that cannot be read fails the call (3005). A Complete whose reply
// was lost after it may have reached the store succeeds when the object is found with the ETag
// the parts make.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/call/qvdc_object_rest_call.h"
#include "core/object/request/qvdc_list_multipart_request.h"
#include "core/object/request/qvdc_multipart_request.h"
#include "core/object/response/qvdc_list_multipart_response.h"
#include "core/object/response/qvdc_multipart_response.h"

class QvoFileMetaInfo;

class QvdcInitiateMultipartUploadInnerCall
    : public QvdcObjectRestCall<QvdcInitiateMultipartUploadInnerRequest, QvdcInitiateMultipartUploadInnerResponse> {
 public:
  explicit QvdcInitiateMultipartUploadInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcInitiateMultipartUploadInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setChecksum(QvoSharedString checksum);
  void setStorageClass(QvoSharedString storageClass);
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo);
  void setForbidOverwrite(bool flag) { _request->setForbidOverwrite(flag); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcCompleteMultipartUploadInnerCall
    : public QvdcObjectRestCall<QvdcCompleteMultipartUploadInnerRequest, QvdcCompleteMultipartUploadInnerResponse> {
 public:
  explicit QvdcCompleteMultipartUploadInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcCompleteMultipartUploadInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) {
    _key = key;
    _request->setObject(key);
  }
  void setUploadId(QvoSharedString uploadId) { _request->setUploadId(uploadId); }
  void setParts(QvoObjectPartInfoListPtr parts);
  void setForbidOverwrite(bool flag) { _request->setForbidOverwrite(flag); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 private:
  QvoObjectPartInfoListPtr _parts;
  QvoSharedString _key;  // as given (an S3 request keeps it encoded)
};

class QvdcAbortMultipartUploadInnerCall
    : public QvdcObjectRestCall<QvdcAbortMultipartUploadInnerRequest, QvdcAbortMultipartUploadInnerResponse> {
 public:
  explicit QvdcAbortMultipartUploadInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcAbortMultipartUploadInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setUploadId(QvoSharedString uploadId) { _request->setUploadId(uploadId); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcListPartsInnerCall : public QvdcObjectRestCall<QvdcListPartsInnerRequest, QvdcListPartsInnerResponse> {
 public:
  explicit QvdcListPartsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcListPartsInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setUploadId(QvoSharedString uploadId) { _request->setUploadId(uploadId); }
  void setMaxParts(int32_t maxParts) { _request->setMaxParts(maxParts); }
  void setPartNumMarker(int32_t marker) { _request->setPartNumMarker(marker); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcListMultipartUploadsInnerCall
    : public QvdcObjectRestCall<QvdcListMultipartUploadsInnerRequest, QvdcListMultipartUploadsInnerResponse> {
 public:
  explicit QvdcListMultipartUploadsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcListMultipartUploadsInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setPrefix(QvoSharedString prefix) { _request->setPrefix(prefix); }
  void setKeyMarker(QvoSharedString marker) { _request->setKeyMarker(marker); }
  void setUploadIdMarker(QvoSharedString marker) { _request->setUploadIdMarker(marker); }
  void setDelimiter(QvoSharedString delimiter) { _request->setDelimiter(delimiter); }
  void setMaxUploads(int32_t maxUploads) { _request->setMaxUploads(maxUploads); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};
