// Version 1 header signature of namespace requests: "Authorization: VOS <id>:<Base64(HMAC-SHA1(
// secret, S))>", S = method, Content-MD5, Content-Type, Date, one line per header whose name
// starts with "x-vos-" as stored (case-sensitive, unchanged), "/" + bucket + "/" and the
// sub-resource query.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_str_util.h"

class QvfsHttpRequest;

class QvfsCorvaneSignerV1 {
 public:
  QvfsCorvaneSignerV1() = delete;

  // Sets "Date" (the sign time, RFC 1123) and "Authorization".
  static void setAuthorizeHeader(const std::shared_ptr<QvfsHttpRequest>& request,
                                 const QvoSharedString& subResourceQuery, int64_t signTime);
  // Dated now.
  static void setAuthorizeHeader(const std::shared_ptr<QvfsHttpRequest>& request,
                                 const QvoSharedString& subResourceQuery);
  static QvoSharedString getStringToSign(const std::shared_ptr<QvfsHttpRequest>& request,
                                         const QvoSharedString& subResourceQuery);
  static QvoSharedString getCanonicalHeaderStr(const std::shared_ptr<QvfsHttpRequest>& request);
};
