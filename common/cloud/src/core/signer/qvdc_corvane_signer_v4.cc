/*
 * Reduces a request to a canonical text of method, encoded path, query, selected headers and a
 * payload marker, then hands that text to signV4() for the scope, key and signature. The payload
 * header has to be set before the headers are collected, because it is one of those signed.
 * Collecting them also trims their values on the request, so a signed header changed afterwards no
 * longer matches the signature. The scope, key and signature methods at the end give the steps one
 * at a time; setAuthorizeHeader() does not call them.
 */
#include "core/signer/qvdc_corvane_signer_v4.h"

#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/signer/qvdc_signer_support.h"
#include "core/signer/qvdc_signing_context.h"

using namespace qvdc_signer;

namespace {

constexpr const char* kAlgorithm = "VOS4-HMAC-SHA256";
constexpr const char* kKeyPrefix = "zvxiqjh_f3";
constexpr const char* kTerminator = "xketykp_k1_gbbwppw";
constexpr const char* kHeaderPrefix = "x-vos-";

// Expects a lower-case name. A name shorter than the prefix, such as "x-vos", compares unequal and
// is left out.
bool isSigned(const std::string& lowerName) {
  return lowerName == "content-type" || lowerName == "content-md5" ||
         lowerName.compare(0, std::char_traits<char>::length(kHeaderPrefix), kHeaderPrefix) == 0;
}

}  // namespace

void QvdcCorvaneSignerV4::setAuthorizeHeader(QvdcObjectHttpRequest& request, const QvoSharedString& canonicalQuery,
                                             int64_t signTime, bool localTime) {
  auto payload = buildHashedPayload(request, false);
  auto canonicalRequest = getCanonicalRequest(request, canonicalQuery, payload);
  const V4Signature signed4 =
      signV4(request, kAlgorithm, kKeyPrefix, kTerminator, *canonicalRequest, signTime, localTime);
  // No list of signed header names is sent, so isSigned() is a rule the verifying side has to
  // share.
  request.setHeader("Authorization", QvoStrUtil::moveToPtr(std::string(kAlgorithm) + " Credential=" +
                                                           signed4.credential + ",Signature=" + signed4.signature));
}

// The body is not hashed: the same fixed marker goes into the header and, through the return
// value, into the last line of the canonical request.
QvoSharedString QvdcCorvaneSignerV4::buildHashedPayload(QvdcObjectHttpRequest& request, bool) {
  auto payload = QvoStrUtil::toPtr("UNSIGNED-PAYLOAD");
  request.setHeader("X-Vos-Content-Sha256", payload);
  return payload;
}

QvoSharedString QvdcCorvaneSignerV4::getCanonicalHeader(QvdcObjectHttpRequest& request) {
  HeaderGroups groups;
  // Pointers to the request's own values are collected, so trimming in canonicalHeaderBlock()
  // reaches what is sent.
  for (auto& [name, value] : request.getHeaders()) {
    std::string lowerName = lowerAscii(name);
    if (isSigned(lowerName)) groups[lowerName].push_back(&value);
  }
  return QvoStrUtil::moveToPtr(canonicalHeaderBlock(groups));
}

QvoSharedString QvdcCorvaneSignerV4::getCanonicalRequest(QvdcObjectHttpRequest& request,
                                                         const QvoSharedString& canonicalQuery,
                                                         const QvoSharedString& hashedPayload) {
  std::string uri = "/";
  // Bucket "alpha" with object "k" gives "/alpha/k"; without a bucket it is "/k", and with neither
  // just "/".
  if (!QvoStrUtil::isEmpty(request.getBucket())) uri += *request.getBucket() + "/";
  uri += textOf(request.getObject());
  std::string cr = qvoHttpMethodToString(request.getMethod());
  cr += "\n" + QvdcVosUtils::urlEncode(uri, "/") + "\n" + textOf(canonicalQuery) + "\n";
  cr += *getCanonicalHeader(request);
  // The header block ends without a newline, so the first of these closes it and two empty lines
  // follow before the payload marker.
  cr += "\n\n\n" + textOf(hashedPayload);
  return QvoStrUtil::moveToPtr(std::move(cr));
}

QvoSharedString QvdcCorvaneSignerV4::getScope(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime) {
  return QvoStrUtil::toPtr(*QvdcVosUtils::getyyyymmddTime(signTime, localTime) + "/" + textOf(request.getRegion()) +
                           "/" + textOf(request.getService()) + "/" + kTerminator);
}

QvoSharedString QvdcCorvaneSignerV4::getStringToSign(const QvdcObjectHttpRequest& request, int64_t signTime,
                                                     bool localTime, const QvoSharedString& canonicalRequest) {
  // signTime and localTime must be the ones given to getSigningKey() and getCredential(), or the
  // days in them may differ.
  return QvoStrUtil::toPtr(std::string(kAlgorithm) + "\n" + *QvdcVosUtils::getISO8601Time(signTime, localTime) + "\n" +
                           *getScope(request, signTime, localTime) + "\n" +
                           *QvdcVosUtils::SHA256_HEX(canonicalRequest, false));
}

QvoSharedString QvdcCorvaneSignerV4::getSigningKey(const QvdcObjectHttpRequest& request, int64_t signTime,
                                                   bool localTime) {
  return QvoStrUtil::toPtr(signingKey(kKeyPrefix, request.getAuthCredentials().get(),
                                      *QvdcVosUtils::getyyyymmddTime(signTime, localTime), textOf(request.getRegion()),
                                      textOf(request.getService()), kTerminator));
}

QvoSharedString QvdcCorvaneSignerV4::getCredential(const QvdcObjectHttpRequest& request, int64_t signTime,
                                                   bool localTime) {
  return QvoStrUtil::toPtr(keysOf(request).accessKeyId + "/" + *getScope(request, signTime, localTime));
}

QvoSharedString QvdcCorvaneSignerV4::getSignature(const QvoSharedString& signingKey,
                                                  const QvoSharedString& stringToSign) {
  return QvdcVosUtils::HMAC_SHA256_HEX(stringToSign, signingKey, false);
}
