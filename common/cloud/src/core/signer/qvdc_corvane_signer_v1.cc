/*
 * Signs a request with HMAC-SHA1 over its method, headers and resource path, and leaves the signed
 * text in the signing context, where it can be printed later.
 */
#include "core/signer/qvdc_corvane_signer_v1.h"

#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/signer/qvdc_signer_support.h"
#include "core/signer/qvdc_signing_context.h"
#include "core/vev2_glog.h"

using namespace qvdc_signer;

void QvdcCorvaneSignerV1::setAuthorizeHeader(QvdcObjectHttpRequest& request, const QvoSharedString& subResource) {
  Keys keys = keysOf(request);
  auto stringToSign = QvoStrUtil::moveToPtr(headerStringToSign(request, "x-vos-", subResource));
  request.getSigningContext()->setStringToSign(stringToSign);
  // An x-vos- header line of this text can carry the security token, so the token is masked before
  // logging.
  VLOG(99) << "Signed Str " << printable(*stringToSign, keys.token);
  auto signature = QvdcVosUtils::HMAC_SHA1(stringToSign, QvoStrUtil::toPtr(keys.secret));
  request.setHeader("Authorization", QvoStrUtil::toPtr("VOS " + keys.accessKeyId + ":" + *signature));
}

QvoSharedString QvdcCorvaneSignerV1::getCanonicalHeaderStr(QvdcObjectHttpRequest& request) {
  return QvoStrUtil::moveToPtr(prefixedHeaderLines(request, "x-vos-"));
}
