// Version 4 signature of namespace requests: a canonical request over "content-type",
// "content-md5" and every "x-vos-" header in any case (the Host, "Date" and "Authorization" are
// not signed), an unsigned payload, the scope date/region/service/"xketykp_k1_gbbwppw" and a key
// chain started from "zvxiqjh_f3" + secret.
// "Authorization: VOS4-HMAC-SHA256 Credential=<id>/<scope>,Signature=<hex>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_str_util.h"

class QvfsHttpRequest;

class QvfsCorvaneSignerV4 {
 public:
  QvfsCorvaneSignerV4() = delete;

  static constexpr const char* kAlgorithm = "VOS4-HMAC-SHA256";
  static constexpr const char* kKeyPrefix = "zvxiqjh_f3";
  static constexpr const char* kTerminator = "xketykp_k1_gbbwppw";

  using RequestPtr = std::shared_ptr<QvfsHttpRequest>;

  static void setAuthorizeHeader(const RequestPtr& request, const QvoSharedString& canonicalQuery, int64_t time,
                                 bool local);
  // "UNSIGNED-PAYLOAD", also set as "X-Vos-Content-Sha256"; the flag changes nothing.
  static QvoSharedString buildHashedPayload(const RequestPtr& request, bool unsignedPayload);
  static QvoSharedString getCanonicalRequest(const RequestPtr& request, const QvoSharedString& canonicalQuery,
                                             const QvoSharedString& hashedPayload);
  // Trims the signed header values on the request itself, so the value sent is the value signed.
  static QvoSharedString getCanonicalHeader(const RequestPtr& request);
  static QvoSharedString getScope(const RequestPtr& request, int64_t time, bool local);
  static QvoSharedString getStringToSign(const RequestPtr& request, int64_t time, bool local,
                                         const QvoSharedString& canonicalRequest);
  static QvoSharedString getSigningKey(const RequestPtr& request, int64_t time, bool local);
  // The raw 32-byte key: HMAC-SHA256 chain from keyPrefix + secret over date, region, service and
  // terminator.
  static std::string getSigningKey(const std::string& secret, const std::string& date, const std::string& region,
                                   const std::string& service, const std::string& keyPrefix,
                                   const std::string& terminator);
  static QvoSharedString getCredential(const RequestPtr& request, int64_t time, bool local);
  static QvoSharedString getSignature(const QvoSharedString& signingKey, const QvoSharedString& stringToSign);
};
