#include "core/object/request/qvdc_list_multipart_request.h"

#include "core/object/qvdc_object_constants.h"

namespace {

QvoSharedString orEmpty(const QvoSharedString& s) { return s ? s : QvoStrUtil::toPtr(); }

void addIfNotEmpty(QvdcObjectHttpRequest& request, const char* name, const QvoSharedString& value) {
  if (!QvoStrUtil::isEmpty(value)) request.addQueryParam(name, value);
}

}  // namespace

void QvdcListPartsInnerRequest::setUploadId(const QvoSharedString& id) {
  uploadId_ = orEmpty(id);
  addQueryParam("uploadId", uploadId_);
}

void QvdcListPartsInnerRequest::setPartNumMarker(int32_t marker) {
  partNumMarker_ = marker;
  addQueryParam("part-number-marker", QvoStrUtil::toPtr(marker));
}

void QvdcListPartsInnerRequest::setMaxParts(int32_t maxParts) {
  maxParts_ = maxParts;
  addQueryParam("max-parts", QvoStrUtil::toPtr(maxParts));
}

void QvdcVosListPartsRequest::setEncodingType(const QvoSharedString& type) {
  setHeader(*VOS_ENCODING_TYPE, orEmpty(type));
}

QvdcListMultipartUploadsInnerRequest::QvdcListMultipartUploadsInnerRequest() {
  setMethod(QvoHttpMethod::GET);
  addQueryParam("uploads", QvoStrUtil::toPtr());
}

void QvdcListMultipartUploadsInnerRequest::setPrefix(const QvoSharedString& prefix) {
  prefix_ = orEmpty(prefix);
  addIfNotEmpty(*this, "prefix", prefix);
}

void QvdcListMultipartUploadsInnerRequest::setKeyMarker(const QvoSharedString& marker) {
  keyMarker_ = orEmpty(marker);
  addIfNotEmpty(*this, "key-marker", marker);
}

void QvdcListMultipartUploadsInnerRequest::setUploadIdMarker(const QvoSharedString& marker) {
  uploadIdMarker_ = orEmpty(marker);
  addIfNotEmpty(*this, "upload-id-marker", marker);
}

void QvdcListMultipartUploadsInnerRequest::setDelimiter(const QvoSharedString& delimiter) {
  delimiter_ = orEmpty(delimiter);
  addIfNotEmpty(*this, "delimiter", delimiter);
}

void QvdcListMultipartUploadsInnerRequest::setMaxUploads(int32_t maxUploads) {
  maxUploads_ = maxUploads;
  addQueryParam("max-uploads", QvoStrUtil::toPtr(maxUploads));
}

void QvdcVosListMultipartUploadsRequest::setEncodingType(const QvoSharedString& type) {
  setHeader(*VOS_ENCODING_TYPE, orEmpty(type));
}
