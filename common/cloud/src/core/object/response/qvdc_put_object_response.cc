#include "core/object/response/qvdc_put_object_response.h"

#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"

void QvdcVosPutObjectResponse::parseXml(QvoHttpHeaderMap& headers) {
  setEtag(QvdcVosUtils::getHeaderStr(headers, "ETag", QvoStrUtil::toPtr()));
  setVersionId(QvdcVosUtils::getHeaderStr(headers, "x-vos-version-id", QvoStrUtil::toPtr()));
  setChecksumCrc64(QvdcVosUtils::getHeaderStr(headers, "x-vos-hash-crc64ecma", QvoStrUtil::toPtr()));
}

void QvdcS3PutObjectResponse::parseXml(QvoHttpHeaderMap& headers) {
  setEtag(QvdcS3Utils::getHeaderStr(headers, "ETag", QvoStrUtil::toPtr()));
}

void QvdcVosAppendObjectResponse::parseXml(QvoHttpHeaderMap& headers) {
  etag_ = QvdcVosUtils::getHeaderStr(headers, "ETag", QvoStrUtil::toPtr());
  size_ = QvdcVosUtils::getHeaderInt64(headers, "Content-Length");
  nextPosition_ = QvdcVosUtils::getHeaderInt64(headers, "x-vos-next-append-position");
  checksumCrc64_ = QvdcVosUtils::getHeaderStr(headers, "x-vos-hash-crc64ecma", QvoStrUtil::toPtr());
}
