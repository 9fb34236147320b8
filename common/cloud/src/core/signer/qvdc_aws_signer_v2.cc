/*
 * Signs a request in the AWS version 2 style: the string to sign comes from the request and its
 * x-amz- headers, is kept in the signing context, and is signed with HMAC-SHA1 for the
 * Authorization header.
 */
#include "core/signer/qvdc_aws_signer_v2.h"

#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/signer/qvdc_signer_support.h"
#include "core/signer/qvdc_signing_context.h"
#include "core/vev2_glog.h"

using namespace qvdc_signer;

void QvdcAwsSignerV2::setAuthorizeHeader(QvdcObjectHttpRequest& request, const QvoSharedString& subResource) {
  Keys keys = keysOf(request);
  auto stringToSign = QvoStrUtil::moveToPtr(headerStringToSign(request, "x-amz-", subResource));
  request.getSigningContext()->setStringToSign(stringToSign);
  VLOG(3) << "Signed Str " << printable(*stringToSign, keys.token);
  // Headers to be covered must be set before this call.
  auto signature = QvdcS3Utils::HMAC_SHA1(stringToSign, QvoStrUtil::toPtr(keys.secret));
  request.setHeader("Authorization", QvoStrUtil::toPtr("AWS " + keys.accessKeyId + ":" + *signature));
}

QvoSharedString QvdcAwsSignerV2::getCanonicalHeader(QvdcObjectHttpRequest& request) {
  return QvoStrUtil::moveToPtr(prefixedHeaderLines(request, "x-amz-"));
}
