/*
 * Signs requests with AWS Signature Version 4. Signing starts with the payload hash, which may add
 * headers, then builds the canonical request, derives the signature from it and writes the
 * Authorization header. Header selection is shared between the canonical request and the canonical
 * header block, so both cover the same headers. The remaining methods expose single steps, such as
 * scope, key and string to sign, and must be given the same time arguments to yield matching
 * parts.
 */
#include "core/signer/qvdc_aws_signer_v4.h"

#include <set>
#include <string_view>
#include <vector>

#include "core/object/qvdc_endpoint_constants.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_utils.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/qvo_auth_credentials.h"
#include "core/signer/qvdc_signer_support.h"
#include "core/signer/qvdc_signing_context.h"

using namespace qvdc_signer;

namespace {

constexpr const char* kAlgorithm = "AWS4-HMAC-SHA256";
// Ends the credential scope and is also passed into the key derivation, so both places must use
// the same text.
constexpr const char* kTerminator = "aws4_request";
// SHA-256 of zero bytes in hex, used for requests without a body so that nothing has to be hashed.
constexpr const char* kEmptyPayload = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Compared with the stored name, exactly.
bool isIgnored(const std::string& name) {
  // Authorization is the output of signing; leaving it out lets a request that already carries one
  // be signed again.
  return name == "Authorization" || name == "User-Agent" || name == "X-Amzn-Trace-Id";
}

// The host is always the computed value; a Host header a transport left on the request from an
// earlier send does not enter the signature a second time.
bool isStoredHost(const std::string& lowerName) { return lowerName == "host"; }

// The headers a signature covers, with the computed host (held by `host`).
std::vector<SignedHeader> headersToSign(QvdcObjectHttpRequest& request, QvoSharedString& host) {
  // The entries point to the values in the request's header map and to the caller's host string.
  // Both must outlive the vector, and the headers must not be changed while it is in use.
  std::vector<SignedHeader> headers;
  headers.reserve(request.getHeaders().size() + 1);
  for (auto& [name, value] : request.getHeaders()) {
    if (isIgnored(name)) continue;
    std::string lowerName = lowerAscii(name);
    if (isStoredHost(lowerName)) continue;
    headers.push_back({std::move(lowerName), &value});
  }
  host = QvdcAwsSignerV4::getSignedHost(request);
  headers.push_back({"host", &host});
  return headers;
}

// The canonical request and, in `signedHeaders`, its signed-header list, from one pass over the
// request's headers.
std::string canonicalRequestOf(QvdcObjectHttpRequest& request, const QvoSharedString& canonicalQuery,
                               const QvoSharedString& payloadHash, std::string& signedHeaders) {
  QvoSharedString host;
  auto headers = headersToSign(request, host);
  // The parts follow the order Version 4 prescribes: method, path, query, headers, signed header
  // names, payload hash. An empty query still takes up its own line.
  std::string cr = qvoHttpMethodToString(request.getMethod());
  cr += "\n/";
  cr += textOf(request.getObject());
  cr.push_back('\n');
  cr += textOf(canonicalQuery);
  cr.push_back('\n');
  canonicalHeaders(headers, cr, &signedHeaders);
  // The first newline ends the last header line and the second makes the empty line that separates
  // the header block from the list of names.
  cr += "\n\n";
  cr += signedHeaders;
  cr.push_back('\n');
  cr += textOf(payloadHash);
  return cr;
}

}  // namespace

void QvdcAwsSignerV4::setAuthorizeHeader(QvdcObjectHttpRequest& request, const QvoSharedString& canonicalQuery,
                                         int64_t signTime, bool localTime) {
  // Has to come first: it may set X-Amz-Content-Sha256 and Content-Length, and headers added after
  // the canonical request is built would not be covered by the signature.
  auto payload = buildHashedPayload(request, false);
  std::string signedHeaders;
  const std::string canonicalRequest = canonicalRequestOf(request, canonicalQuery, payload, signedHeaders);
  const V4Signature signed4 = signV4(request, kAlgorithm, "AWS4", kTerminator, canonicalRequest, signTime, localTime);
  std::string authorization = kAlgorithm;
  authorization += " Credential=";
  authorization += signed4.credential;
  authorization += ", SignedHeaders=";
  authorization += signedHeaders;
  authorization += ", Signature=";
  authorization += signed4.signature;
  // The string is moved away here, so this must stay below the point where the names are appended
  // to the authorization text.
  request.getSigningContext()->setSignedHeaders(QvoStrUtil::moveToPtr(std::move(signedHeaders)));
  request.setHeader("Authorization", QvoStrUtil::moveToPtr(std::move(authorization)));
}

// Returns the payload hash and sets the headers that go with it. A non-empty hash header already
// on the request wins: it is returned as it stands, and no other header is touched.
QvoSharedString QvdcAwsSignerV4::buildHashedPayload(QvdcObjectHttpRequest& request, bool unsignedPayload) {
  auto existing = request.getHeaders().find("X-Amz-Content-Sha256");
  if (existing != request.getHeaders().end() && !QvoStrUtil::isEmpty(existing->second)) return existing->second;
  QvoSharedString hash;
  const std::string& service = textOf(request.getService());
  const bool hashHeader = unsignedPayload || service == "s3" || service == "s3-object-lambda" || service == "glacier";
  if (unsignedPayload) {
    hash = QvoStrUtil::toPtr("UNSIGNED-PAYLOAD");
  } else if (request.getBodyView().empty() && !request.isBodyWithLocalFile()) {
    hash = QvoStrUtil::toPtr(kEmptyPayload);
    request.setHeader("Content-Length", QvoStrUtil::toPtr("0"));
  } else if (request.isBodyWithLocalFile()) {
    int64_t size = request.getBodySizeWithLocalFile();
    hash = request.knownBodySha256Hex();
    // The file is hashed only if the request does not already know its digest, which spares a full
    // read of the content.
    if (!hash) hash = QvdcS3Utils::SHA256_HEX(request.getBodyWithLocalFile(), size, false, request.getOffsetWithLocalFile());
    request.setHeader("Content-Length", QvoStrUtil::toPtr(size < 0 ? int64_t{0} : size));
  } else {
    hash = request.knownBodySha256Hex();
    if (!hash) hash = QvdcS3Utils::SHA256_HEX(request.getBodyView(), false);
    request.setHeader("Content-Length", QvoStrUtil::toPtr(static_cast<int64_t>(request.getBodyView().size())));
  }
  if (hashHeader) {
    // Content-MD5 is considered only when the SHA-256 header is not sent, and then only for
    // PutObject and UploadPart with MD5 enabled.
    request.setHeader("X-Amz-Content-Sha256", hash);
  } else if (request.enableMd5() && (request.getOperation() == QvdcObjectOperationType::PutObject ||
                                     request.getOperation() == QvdcObjectOperationType::UploadPart)) {
    request.setHeader("Content-MD5", QvdcS3Utils::contentMd5(request.getBodyView()));
  }
  return hash;
}

// Chooses the host that is signed. Requests not using a second-level domain sign their virtual
// host; otherwise a configured endpoint comes before one built from the region. Bucket b in
// eu-west-1 gives b.s3.eu-west-1 followed by the AWS domain, and an empty region is replaced by a
// placeholder.
QvoSharedString QvdcAwsSignerV4::getSignedHost(const QvdcObjectHttpRequest& request) {
  using namespace qvdc_endpoint;
  if (!request.isSecondLevelDomain()) return request.getVirtualHost();
  const std::string& bucket = textOf(request.getBucket());
  if (!QvoStrUtil::isEmpty(request.getS3SldSignedEndpoint())) {
    return QvoStrUtil::toPtr(bucket + "." + *request.getS3SldSignedEndpoint());
  }
  const std::string& region = textOf(request.getRegion());
  if (region.empty()) return QvoStrUtil::toPtr(bucket + ".s3." + kAwsPlaceholderRegion + "." + kAwsDomain);
  const bool china = region == "cn-north-1" || region == "cn-northwest-1";
  return QvoStrUtil::toPtr(bucket + ".s3." + region + "." + (china ? kAwsChinaDomain : kAwsDomain));
}

QvoSharedString QvdcAwsSignerV4::getCanonicalHeader(QvdcObjectHttpRequest& request) {
  QvoSharedString host;
  auto headers = headersToSign(request, host);
  std::string block;
  // Passing null asks for the header block alone, without the list of names.
  canonicalHeaders(headers, block, nullptr);
  return QvoStrUtil::moveToPtr(std::move(block));
}

QvoSharedString QvdcAwsSignerV4::getSignedHeader(const QvdcObjectHttpRequest& request) {
  // The set sorts the names and removes duplicates, so a stored Host header merges with the one
  // added here. Date and X-Amz-Date give "date;host;x-amz-date".
  std::set<std::string> names = {"host"};
  for (const auto& [name, value] : request.getHeaders()) {
    if (!isIgnored(name)) names.insert(lowerAscii(name));
  }
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out.push_back(';');
    out += name;
  }
  return QvoStrUtil::moveToPtr(std::move(out));
}

QvoSharedString QvdcAwsSignerV4::getCanonicalRequest(QvdcObjectHttpRequest& request,
                                                     const QvoSharedString& canonicalQuery,
                                                     const QvoSharedString& payloadHash) {
  std::string signedHeaders;
  return QvoStrUtil::moveToPtr(canonicalRequestOf(request, canonicalQuery, payloadHash, signedHeaders));
}

// For region us-east-1 and service s3, the scope is the date followed by
// /us-east-1/s3/aws4_request.
QvoSharedString QvdcAwsSignerV4::getScope(const QvdcObjectHttpRequest& request, int64_t signTime, bool localTime) {
  return QvoStrUtil::toPtr(*QvdcS3Utils::getyyyymmddTime(signTime, localTime) + "/" + textOf(request.getRegion()) +
                           "/" + textOf(request.getService()) + "/" + kTerminator);
}

// Joins four lines: algorithm, time, scope and the hash of the canonical request. Time and scope
// come from the same signTime, so their dates agree.
QvoSharedString QvdcAwsSignerV4::getStringToSign(const QvdcObjectHttpRequest& request, int64_t signTime,
                                                 bool localTime, const QvoSharedString& canonicalRequest) {
  return QvoStrUtil::toPtr(std::string(kAlgorithm) + "\n" + *QvdcS3Utils::getISO8601Time(signTime, localTime) + "\n" +
                           *getScope(request, signTime, localTime) + "\n" +
                           *QvdcS3Utils::SHA256_HEX(canonicalRequest, false));
}

// The key depends on date, region and service, so it cannot be reused once one of them changes.
QvoSharedString QvdcAwsSignerV4::getSigningKey(const QvdcObjectHttpRequest& request, int64_t signTime,
                                               bool localTime) {
  return QvoStrUtil::toPtr(signingKey("AWS4", request.getAuthCredentials().get(),
                                      *QvdcS3Utils::getyyyymmddTime(signTime, localTime), textOf(request.getRegion()),
                                      textOf(request.getService()), kTerminator));
}

QvoSharedString QvdcAwsSignerV4::getCredential(const QvdcObjectHttpRequest& request, int64_t signTime,
                                               bool localTime) {
  return QvoStrUtil::toPtr(keysOf(request).accessKeyId + "/" + *getScope(request, signTime, localTime));
}

QvoSharedString QvdcAwsSignerV4::getSignature(const QvoSharedString& signingKey, const QvoSharedString& stringToSign) {
  // The HMAC helper takes the message first and the key second, the reverse of this method's own
  // parameters.
  return QvdcS3Utils::HMAC_SHA256_HEX(stringToSign, signingKey, false);
}
