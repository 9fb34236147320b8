// Server-side checks of the four object-store request signatures, written from the public
// algorithms: vendor version 1 ("VOS ak:sig", HMAC-SHA1) and version 4 ("VOS4-HMAC-SHA256"),
// S3 version 2 ("AWS ak:sig", HMAC-SHA1) and SigV4 ("AWS4-HMAC-SHA256").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "testing/fake_http_server.h"

namespace qvo::testing {

enum class ObjectDialect { kVos, kS3 };

// What the verifier needs of a received request.
struct SignedRequestView {
  std::string method;
  std::string rawPath;      // path as sent (percent-encoding untouched)
  std::string rawQuery;     // query as sent, without '?'
  const FakeHttpHeaders* headers = nullptr;
  std::string bodySha256;   // lowercase hex of the received body
  std::string bucket;       // as addressed (virtual host or first path segment)
  std::string key;          // decoded object key
  std::string rawKey;       // the key part of rawPath, as sent
  bool virtualHost = false; // the bucket came from the Host header
};

struct ObjectCredential {
  std::string accessKeyId;
  std::string secret;
  std::string securityToken;  // empty: none required
  bool tokenExpired = false;
};

struct SignatureVerifierOptions {
  // Unix seconds to compare request dates with; unset: no clock-skew check.
  std::optional<std::int64_t> now;
  std::int64_t maxSkewSeconds = 15 * 60;
  // Signing region the server expects. SigV4 insists on exactly this region (also an empty one,
  // which the library signs when it cannot tell the endpoint's region); unset: any region (for
  // vectors). Vendor version 4 insists only on a non-empty one.
  std::optional<std::string> region;
  // SigV4 requests sent path-style to an address: also accept the host
  // "<bucket>.<sldSignedEndpoint>" with the URI "/<key>" (what a rewriting gateway checks).
  std::string sldSignedEndpoint;
};

struct SignatureVerdict {
  bool ok = false;
  int httpStatus = 403;
  std::string code;        // service error code when refused, e.g. "SignatureDoesNotMatch"
  std::string message;
  std::string accessKeyId;
  std::string stringToSign;  // what the server computed (for error documents and tests)
  std::string canonicalRequest;  // V4 forms only
};

using CredentialLookup = std::function<std::optional<ObjectCredential>(const std::string& ak)>;

// SigV4 also insists, as the service does, on "host", the date header in use, the content hash
// and every "x-amz-*" header present being signed, and on a sorted list of signed names.
//
// Picks the verifier from the Authorization header ("VOS ", "VOS4-HMAC-SHA256 ", "AWS ",
// "AWS4-HMAC-SHA256 "); a scheme of the other dialect is refused. A request without
// Authorization is refused with AccessDenied.
SignatureVerdict verifyObjectRequest(ObjectDialect dialect, const SignedRequestView& request,
                                     const CredentialLookup& lookup,
                                     const SignatureVerifierOptions& options);

// Primitives, exposed for vector tests.
std::string hmacSha1Base64(std::string_view key, std::string_view data);
std::string hmacSha256Raw(std::string_view key, std::string_view data);
std::string toHex(std::string_view bytes);
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);
std::string md5Raw(std::string_view data);
std::string md5Base64(std::string_view data);
std::string md5Hex(std::string_view data);
// Percent-encoding: unreserved characters and the characters in `keep` stay.
std::string percentEncode(std::string_view in, std::string_view keep = {});
std::string percentDecode(std::string_view in);
// CRC-64/XZ (the vendor's "crc64ecma").
std::uint64_t crc64(std::string_view data, std::uint64_t previous = 0);

}  // namespace qvo::testing
