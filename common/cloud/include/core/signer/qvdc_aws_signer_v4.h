// S3 Signature Version 4 in the Authorization header. The payload hash is kept from an existing
// "X-Amz-Content-Sha256" or computed from the body (setting "Content-Length" too); every header
// except "Authorization", "User-Agent" and "X-Amzn-Trace-Id" (exact names) is signed, plus the
// host this signer computes: virtual-host style exactly the Host the request is sent with
// (QvdcObjectHttpRequest::getVirtualHost), second-level-domain style bucket + "." + the signed
// endpoint (or the AWS regional host).
#pragma once

#include <cstdint>
#include <string>

#include "core/qvo_str_util.h"

class QvdcObjectHttpRequest;

class QvdcAwsSignerV4 {
 public:
  QvdcAwsSignerV4() = delete;

  static void setAuthorizeHeader(QvdcObjectHttpRequest& request, const QvoSharedString& canonicalQuery,
                                 int64_t signTime, bool localTime);
  static QvoSharedString buildHashedPayload(QvdcObjectHttpRequest& request, bool unsignedPayload);
  // The host value signed for this request.
  static QvoSharedString getSignedHost(const QvdcObjectHttpRequest& request);
  static QvoSharedString getCanonicalHeader(QvdcObjectHttpRequest& request);
  static QvoSharedString getSignedHeader(const QvdcObjectHttpRequest& request);
  static QvoSharedString getCanonicalRequest(QvdcObjectHttpRequest& request, const QvoSharedString& canonicalQuery,
                                             const QvoSharedString& payloadHash);
  static QvoSharedString getScope(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime);
  static QvoSharedString getStringToSign(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime,
                                         const QvoSharedString& canonicalRequest);
  static QvoSharedString getSigningKey(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime);
  static QvoSharedString getCredential(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime);
  static QvoSharedString getSignature(const QvoSharedString& signingKey, const QvoSharedString& stringToSign);
};
