// Vendor version-4 signature: a SigV4-style canonical request over "content-type", "content-md5"
// and every "x-vos-" header (the Host is not signed), an unsigned payload, the scope
// date/region/service/"xketykp_k1_gbbwppw" and a key chain started from "zvxiqjh_f3" + secret.
// "Authorization: VOS4-HMAC-SHA256 Credential=<ak>/<scope>,Signature=<hex>".
#pragma once

#include <cstdint>
#include <string>

#include "core/qvo_str_util.h"

class QvdcObjectHttpRequest;

class QvdcCorvaneSignerV4 {
 public:
  QvdcCorvaneSignerV4() = delete;

  static void setAuthorizeHeader(QvdcObjectHttpRequest& request, const QvoSharedString& canonicalQuery,
                                 int64_t signTime, bool localTime);
  // Always "UNSIGNED-PAYLOAD", also set as "X-Vos-Content-Sha256"; the flag changes nothing.
  static QvoSharedString buildHashedPayload(QvdcObjectHttpRequest& request, bool unsignedPayload);
  static QvoSharedString getCanonicalRequest(QvdcObjectHttpRequest& request, const QvoSharedString& canonicalQuery,
                                             const QvoSharedString& hashedPayload);
  static QvoSharedString getCanonicalHeader(QvdcObjectHttpRequest& request);
  static QvoSharedString getScope(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime);
  static QvoSharedString getStringToSign(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime,
                                         const QvoSharedString& canonicalRequest);
  static QvoSharedString getSigningKey(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime);
  static QvoSharedString getCredential(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime);
  static QvoSharedString getSignature(const QvoSharedString& signingKey, const QvoSharedString& stringToSign);
};
