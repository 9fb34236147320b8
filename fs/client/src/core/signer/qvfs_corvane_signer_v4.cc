/*
 * Signs an HTTP request with a scoped, derived key and HMAC-SHA256. Control runs from the payload
 * marker to the canonical request, whose SHA-256 goes into the string to sign, and the derived key
 * then signs that string. The scope of date, region, service and terminator ties the string to
 * sign, the key and the credential together, so all three must be built from the same time and
 * local arguments. The outcome is stored in the Authorization header.
 */
#include "core/signer/qvfs_corvane_signer_v4.h"

#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_utils.h"
#include "core/signer/qvdc_signer_support.h"
#include "core/signer/qvfs_signer_keys.h"
#include "core/vev2_glog.h"

using namespace qvfs_signer;

namespace {

// Lets null strings be used as empty text. The static keeps the reference valid for null input;
// otherwise it refers into the caller's string and lives no longer than that does.
const std::string& textOf(const QvoSharedString& s) {
  static const std::string empty;
  return s ? *s : empty;
}

// Expects a name already in lower case; "Content-Type" as written would not match.
bool isSignedHeader(const std::string& lowerName) {
  return lowerName == "content-type" || lowerName == "content-md5" || lowerName.rfind("x-vos-", 0) == 0;
}

}  // namespace

void QvfsCorvaneSignerV4::setAuthorizeHeader(const RequestPtr& request, const QvoSharedString& canonicalQuery,
                                             int64_t time, bool local) {
  // Has to run first: it sets a header whose lower-case name starts with x-vos-, so the canonical
  // request must pick it up.
  auto payload = buildHashedPayload(request, true);
  auto canonicalRequest = getCanonicalRequest(request, canonicalQuery, payload);
  auto stringToSign = getStringToSign(request, time, local, canonicalRequest);
  auto key = getSigningKey(request, time, local);
  auto credential = getCredential(request, time, local);
  auto signature = getSignature(key, stringToSign);
  request->setHeader("Authorization", QvoStrUtil::toPtr(std::string(kAlgorithm) + " Credential=" + *credential +
                                                        ",Signature=" + *signature));
  VLOG(99) << "stringToSign " << *stringToSign;
  // The canonical request contains header values, which may include the token, so it is masked.
  // The string to sign above holds just a digest of it.
  VLOG(99) << "canonicalRequest " << withoutToken(*canonicalRequest, keysOf(*request).token);
}

// The body is not hashed and the flag is ignored. The same fixed text goes into the header and the
// last line of the canonical request, and the two must agree.
QvoSharedString QvfsCorvaneSignerV4::buildHashedPayload(const RequestPtr& request, bool) {
  auto payload = QvoStrUtil::toPtr("UNSIGNED-PAYLOAD");
  request->setHeader("X-Vos-Content-Sha256", payload);
  return payload;
}

QvoSharedString QvfsCorvaneSignerV4::getCanonicalHeader(const RequestPtr& request) {
  qvdc_signer::HeaderGroups groups;
  for (auto& [name, value] : request->getHeaders()) {
    // Names that differ in case alone fall into one group. The groups hold pointers to the
    // request's own values, so the headers must not change until the block is built.
    std::string lowerName = qvdc_signer::lowerAscii(name);
    if (isSignedHeader(lowerName)) groups[lowerName].push_back(&value);
  }
  return QvoStrUtil::moveToPtr(qvdc_signer::canonicalHeaderBlock(groups));
}

QvoSharedString QvfsCorvaneSignerV4::getCanonicalRequest(const RequestPtr& request,
                                                         const QvoSharedString& canonicalQuery,
                                                         const QvoSharedString& hashedPayload) {
  std::string uri = "/";
  // Bucket b and object dir/k give "/b/dir/k"; without a bucket the path is "/dir/k".
  if (!QvoStrUtil::isEmpty(request->getBucket())) uri += *request->getBucket() + "/";
  uri += textOf(request->getObject());
  std::string cr = qvoHttpMethodToString(request->getMethod());
  cr += "\n" + QvfsHttpUtils::urlEncode(std::string_view(uri), "/") + "\n" + textOf(canonicalQuery) + "\n";
  cr += *getCanonicalHeader(request);
  // The newline count is part of the signed text, so altering it changes the signature.
  cr += "\n\n\n" + textOf(hashedPayload);
  return QvoStrUtil::moveToPtr(std::move(cr));
}

// A null region or service leaves an empty segment, so the number of slashes stays the same.
QvoSharedString QvfsCorvaneSignerV4::getScope(const RequestPtr& request, int64_t time, bool local) {
  return QvoStrUtil::toPtr(*QvfsHttpUtils::getyyyymmddTime(time, local) + "/" + textOf(request->getRegion()) + "/" +
                           textOf(request->getService()) + "/" + kTerminator);
}

QvoSharedString QvfsCorvaneSignerV4::getStringToSign(const RequestPtr& request, int64_t time, bool local,
                                                     const QvoSharedString& canonicalRequest) {
  // Four lines: algorithm, time, scope and the hex digest of the canonical request.
  return QvoStrUtil::toPtr(std::string(kAlgorithm) + "\n" + *QvfsHttpUtils::getISO8601Time(time, local) + "\n" +
                           *getScope(request, time, local) + "\n" +
                           *QvfsHttpUtils::SHA256_HEX(canonicalRequest, false));
}

QvoSharedString QvfsCorvaneSignerV4::getSigningKey(const RequestPtr& request, int64_t time, bool local) {
  // Found by the digest the credentials keep of their secret: none is taken per request.
  return QvoStrUtil::toPtr(qvdc_signer::signingKey(kKeyPrefix, request->getAuthCredentials().get(),
                                                   *QvfsHttpUtils::getyyyymmddTime(time, local),
                                                   textOf(request->getRegion()), textOf(request->getService()),
                                                   kTerminator));
}

// Takes the secret as plain text instead of credentials. The prefix moves from fifth place here to
// first in the helper; as these are all strings, a mix-up would still compile.
std::string QvfsCorvaneSignerV4::getSigningKey(const std::string& secret, const std::string& date,
                                               const std::string& region, const std::string& service,
                                               const std::string& keyPrefix, const std::string& terminator) {
  return qvdc_signer::signingKey(keyPrefix, secret, date, region, service, terminator);
}

QvoSharedString QvfsCorvaneSignerV4::getCredential(const RequestPtr& request, int64_t time, bool local) {
  return QvoStrUtil::toPtr(keysOf(*request).accessKeyId + "/" + *getScope(request, time, local));
}

QvoSharedString QvfsCorvaneSignerV4::getSignature(const QvoSharedString& signingKey,
                                                  const QvoSharedString& stringToSign) {
  // The message comes first and the key second, the reverse of this method's own parameters.
  return QvfsHttpUtils::HMAC_SHA256_HEX(stringToSign, signingKey, false);
}
