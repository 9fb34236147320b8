#include "core/object/request/qvdc_get_object_request.h"

#include <string>

#include "core/object/qvdc_object_constants.h"

void QvdcGetObjectInnerRequest::setRange(int64_t offset, int64_t length) {
  const int64_t last = offset + length - 1;
  range_ = {offset, last};
  std::string text = "bytes=" + std::to_string(offset) + "-";
  if (last != -1) text += std::to_string(last);
  setRangeHeader(QvoStrUtil::moveToPtr(std::move(text)));
}

void QvdcGetObjectInnerRequest::setRangeHeader(const QvoSharedString& text) {
  hasRange_ = true;
  setHeader("Range", text ? text : QvoStrUtil::toPtr());
}

void QvdcHeadObjectInnerRequest::setVersionId(const QvoSharedString& versionId) {
  if (!QvoStrUtil::isEmpty(versionId)) addQueryParam(*VOS_VERSION_ID_KEY, versionId);
}

QvdcVosGetObjectMetaRequest::QvdcVosGetObjectMetaRequest() {
  setObjectType(QvdcObjectType::Vos);
  setMethod(QvoHttpMethod::HEAD);
  addQueryParam("objectMeta", QvoStrUtil::toPtr());
}

void QvdcVosGetObjectMetaRequest::setVersionId(const QvoSharedString& versionId) {
  if (!QvoStrUtil::isEmpty(versionId)) addQueryParam(*VOS_VERSION_ID_KEY, versionId);
}
