#include "core/object/request/qvdc_list_objects_request.h"

namespace {

QvoSharedString orEmpty(const QvoSharedString& s) { return s ? s : QvoStrUtil::toPtr(); }

// Stores the value; sends it only when it is not empty.
void storeAndSend(QvdcObjectHttpRequest& request, QvoSharedString& field, const char* name,
                  const QvoSharedString& value) {
  field = orEmpty(value);
  if (!QvoStrUtil::isEmpty(value)) request.addQueryParam(name, value);
}

// Ignores an empty value altogether.
void sendIfNotEmpty(QvdcObjectHttpRequest& request, QvoSharedString& field, const char* name,
                    const QvoSharedString& value) {
  if (QvoStrUtil::isEmpty(value)) return;
  field = value;
  request.addQueryParam(name, value);
}

}  // namespace

void QvdcListObjectsInnerRequest::setPrefix(const QvoSharedString& prefix) {
  storeAndSend(*this, prefix_, "prefix", prefix);
}

void QvdcListObjectsInnerRequest::setDelimter(const QvoSharedString& delimiter) {
  storeAndSend(*this, delimiter_, "delimiter", delimiter);
}

void QvdcListObjectsInnerRequest::setMarker(const QvoSharedString& marker) {
  storeAndSend(*this, marker_, "marker", marker);
}

void QvdcListObjectsInnerRequest::setMaxKeys(int32_t maxKeys) {
  maxKeys_ = maxKeys;
  addQueryParam("max-keys", QvoStrUtil::toPtr(maxKeys));
}

QvdcListObjectsV2InnerRequest::QvdcListObjectsV2InnerRequest() {
  setMethod(QvoHttpMethod::GET);
  addQueryParam("list-type", QvoStrUtil::toPtr("2"));
}

void QvdcListObjectsV2InnerRequest::setPrefix(const QvoSharedString& prefix) {
  storeAndSend(*this, prefix_, "prefix", prefix);
}

void QvdcListObjectsV2InnerRequest::setDelimiter(const QvoSharedString& delimiter) {
  storeAndSend(*this, delimiter_, "delimiter", delimiter);
}

void QvdcListObjectsV2InnerRequest::setStartAfter(const QvoSharedString& startAfter) {
  sendIfNotEmpty(*this, startAfter_, "start-after", startAfter);
}

void QvdcListObjectsV2InnerRequest::setContinuationToken(const QvoSharedString& token) {
  sendIfNotEmpty(*this, continuationToken_, "continuation-token", token);
}

void QvdcListObjectsV2InnerRequest::setFetchOwner(bool fetchOwner) {
  fetchOwner_ = fetchOwner;
  addQueryParam("fetch-owner", QvoStrUtil::toPtr(fetchOwner ? "true" : "false"));
}

void QvdcListObjectsV2InnerRequest::setMaxKeys(int32_t maxKeys) {
  maxKeys_ = maxKeys;
  addQueryParam("max-keys", QvoStrUtil::toPtr(maxKeys));
}

void QvdcListObjectVersionsInnerRequest::setPrefix(const QvoSharedString& prefix) {
  storeAndSend(*this, prefix_, "prefix", prefix);
}

void QvdcListObjectVersionsInnerRequest::setDelimiter(const QvoSharedString& delimiter) {
  storeAndSend(*this, delimiter_, "delimiter", delimiter);
}

void QvdcListObjectVersionsInnerRequest::setKeyMarker(const QvoSharedString& marker) {
  storeAndSend(*this, keyMarker_, "key-marker", marker);
}

void QvdcListObjectVersionsInnerRequest::setVersionIdMarker(const QvoSharedString& marker) {
  storeAndSend(*this, versionIdMarker_, "version-id-marker", marker);
}

void QvdcListObjectVersionsInnerRequest::setMaxKeys(int32_t maxKeys) {
  maxKeys_ = maxKeys;
  addQueryParam("max-keys", QvoStrUtil::toPtr(maxKeys));
}
