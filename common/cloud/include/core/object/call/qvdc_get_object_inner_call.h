// The data-moving calls: GetObject (a whole object or a byte range, into the caller's buffer or a
// string), PutObject (one whole object from a string, caller memory or a local file range),
// UploadPart (one part of a multipart upload, from the same sources) and UploadPartCopy (a part
// copied from a range of another object).
//
// GetObject, PutObject and UploadPart are coroutines: lazyExecute does nothing until awaited and
// may go on on the thread that completes the exchange; execute waits for it. The caller keeps the
// call, the handle context, the body memory or file and the reply buffer alive until the run ends.
//
// GetObject fails a reply whose body length differs from its Content-Length (3009 vendor, 1001
// S3), a short reply to a range that allows one whose Content-Range does not end the object there
// (3009), and, for whole-object vendor reads with CRC-64 on, one whose CRC-64/XZ differs from the
// store's "x-vos-hash-crc64ecma" or lacks it (1005). GetObject and PutObject report a 404 as not
// found (3001). UploadPart and UploadPartCopy refuse an empty upload id before sending (4120): a
// lax store could take the request for a whole-object write or copy.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/object/call/qvdc_object_rest_call.h"
#include "core/object/request/qvdc_get_object_request.h"
#include "core/object/request/qvdc_multipart_request.h"
#include "core/object/request/qvdc_put_object_request.h"
#include "core/object/response/qvdc_get_object_response.h"
#include "core/object/response/qvdc_multipart_response.h"
#include "core/object/response/qvdc_put_object_response.h"
#include "runtime/coro/lazy.h"

class QvoFileMetaInfo;

class QvdcGetObjectInnerCall : public QvdcObjectRestCall<QvdcGetObjectInnerRequest, QvdcGetObjectInnerResponse> {
 public:
  explicit QvdcGetObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcGetObjectInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  // bytes=offset-(offset+length-1); (0, 0) asks for the whole object as bytes=0-.
  void setOffset(int64_t offset, int64_t length);
  // A ready "Range" text, sent unchanged.
  void setRange(QvoSharedString range) { _request->setRangeHeader(range); }
  void setRangeBehavior(QvoSharedString behavior);
  void setRespBody(QvoSharedString body) { _request->setRespBody(body); }
  void setRespBodyView(char* buffer, uint64_t size) { _request->setRespBodyView(std::span<char>(buffer, size)); }
  // A range (setOffset) that reaches past the object's end gets the bytes there are: the reply may
  // fill less of the view, as long as its Content-Range ends the object there (or a whole-object
  // answer to a range from 0 fits it).
  void allowShortRange() { _request->setShortRespBodyAllowed(true); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  qvrt::coro::Lazy<void> lazyExecute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcPutObjectInnerCall : public QvdcObjectRestCall<QvdcPutObjectInnerRequest, QvdcPutObjectInnerResponse> {
 public:
  explicit QvdcPutObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcPutObjectInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) {
    _key = key;
    _request->setObject(key);
  }
  void setBody(QvoSharedString body) { _request->setBody(body); }
  void setBody(const char* data, uint64_t size) { _request->setBodyView(std::string_view(data, size)); }
  void setBodyView(std::string_view view) { _request->setBodyView(view); }
  void setBodyWithLocalFile(QvoSharedString path, int64_t size, uint64_t offset) {
    _request->setBodyWithLocalFile(path, size, offset);
  }
  void setKnownBodyDigests(std::shared_ptr<const QvdcBodyDigests> digests) {
    _request->setKnownBodyDigests(std::move(digests));
  }
  void setChecksum(QvoSharedString checksum) { _request->setChecksum(checksum); }
  void setStorageClass(QvoSharedString storageClass) { _request->setStorageClass(storageClass); }
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo);
  void setForbidOverwrite(bool flag) { _request->setForbidOverwrite(flag); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  qvrt::coro::Lazy<void> lazyExecute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);

 private:
  QvoSharedString _key;  // as given (an S3 request keeps it encoded)
};

class QvdcUploadPartInnerCall : public QvdcObjectRestCall<QvdcUploadPartInnerRequest, QvdcUploadPartInnerResponse> {
 public:
  explicit QvdcUploadPartInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcUploadPartInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setUploadId(QvoSharedString uploadId) { _request->setUploadId(uploadId); }
  void setPartNum(int32_t number) { _request->setPartNum(number); }
  void setBody(QvoSharedString body) { _request->setBody(body); }
  void setBody(const char* data, uint64_t size) { _request->setBodyView(std::string_view(data, size)); }
  void setBodyView(std::string_view view) { _request->setBodyView(view); }
  void setBodyWithLocalFile(QvoSharedString path, int64_t size, uint64_t offset) {
    _request->setBodyWithLocalFile(path, size, offset);
  }
  void setKnownBodyDigests(std::shared_ptr<const QvdcBodyDigests> digests) {
    _request->setKnownBodyDigests(std::move(digests));
  }
  void setChunkedUpload(bool chunked) { _request->setChunkedUpload(chunked); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  qvrt::coro::Lazy<void> lazyExecute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcUploadPartCopyInnerCall
    : public QvdcObjectRestCall<QvdcUploadPartCopyInnerRequest, QvdcUploadPartCopyInnerResponse> {
 public:
  explicit QvdcUploadPartCopyInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcUploadPartCopyInnerCall() override;
  void setDstBucket(QvoSharedString bucket) { _request->setDstBucket(bucket); }
  void setDstObject(QvoSharedString key) { _request->setDstObject(key); }
  void setSrcBucket(QvoSharedString bucket) { _request->setSrcBucket(bucket); }
  void setSrcObject(QvoSharedString key) { _request->setSrcObject(key); }
  void setRange(int64_t first, int64_t last) { _request->setRange(first, last); }
  void setPartNum(int32_t number) { _request->setPartNumber(number); }
  void setUploadId(QvoSharedString uploadId) { _request->setUploadId(uploadId); }
  void setVersionId(QvoSharedString versionId) { _request->setVersionId(versionId); }
  void setMatch(QvoSharedString value) { _request->setMatch(value); }
  void setNoneMatch(QvoSharedString value) { _request->setNoneMatch(value); }
  void setUnmodifiedSince(QvoSharedString value) { _request->setUnmodifiedSince(value); }
  void setModifiedSince(QvoSharedString value) { _request->setModifiedSince(value); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};
