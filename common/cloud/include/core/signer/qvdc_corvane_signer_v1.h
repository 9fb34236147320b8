// Vendor version-1 header signature: "Authorization: VOS <ak>:<Base64(HMAC-SHA1(secret, S))>",
// S = method, Content-MD5, Content-Type, Date, the "x-vos-" header lines, "/bucket/key" (key
// unencoded) and the sub-resource text. Header values that enter S are trimmed on the request
// too, so the value sent is the value signed.
#pragma once

#include "core/qvo_str_util.h"

class QvdcObjectHttpRequest;

class QvdcCorvaneSignerV1 {
 public:
  QvdcCorvaneSignerV1() = delete;

  // Sets "Authorization" and the signing context's string to sign.
  static void setAuthorizeHeader(QvdcObjectHttpRequest& request, const QvoSharedString& subResource);
  // One "name:value\n" line per header whose lower-cased name starts with "x-vos-", sorted.
  static QvoSharedString getCanonicalHeaderStr(QvdcObjectHttpRequest& request);
};
