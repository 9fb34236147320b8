// S3 version-2 header signature ("HmacV1"): "Authorization: AWS <ak>:<Base64(HMAC-SHA1(secret, S))>",
// S = method, Content-MD5, Content-Type, Date, the "x-amz-" header lines, "/bucket/key" (key as
// stored, percent-encoded) and the sub-resource text. The preparation hands it the public S3
// sub-resource text (QvdcS3Utils::buildV2SignedSubResources: values as given, not encoded), so S3
// servers accept the signature. Values that enter S are trimmed on the request too.
#pragma once

#include "core/qvo_str_util.h"

class QvdcObjectHttpRequest;

class QvdcAwsSignerV2 {
 public:
  QvdcAwsSignerV2() = delete;

  static void setAuthorizeHeader(QvdcObjectHttpRequest& request, const QvoSharedString& subResource);
  // One "name:value\n" line per header whose lower-cased name starts with "x-amz-", sorted.
  static QvoSharedString getCanonicalHeader(QvdcObjectHttpRequest& request);
};
