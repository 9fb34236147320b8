// Server-side checks of the two namespace-service request signatures: version 1 ("VOS id:sig",
// HMAC-SHA1 over the method, three standard headers, the "x-vos-" headers selected by their exact
// case, and "/bucket/" with the sub-resources) and version 4 ("VOS4-HMAC-SHA256 Credential=...,
// Signature=...", an HMAC-SHA256 chain over a canonical request with every content-type,
// content-md5 and x-vos-* header in any case). Independent of any client signer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_http_server.h"

namespace qvo::testing {

struct NamespaceKey {
  std::string accessKeyId;
  std::string secret;
  std::string securityToken;           // empty: no token may be sent
  std::optional<std::int64_t> expiresAt;  // Unix seconds; refused from then on
};

using NamespaceKeyLookup = std::function<std::optional<NamespaceKey>(const std::string& id)>;

struct NamespaceVerifierOptions {
  std::int64_t now = 0;                // Unix seconds
  bool checkSkew = true;
  std::int64_t maxSkewSeconds = 15 * 60;
  std::string region;   // scope region the service insists on (V4); unset: any
  std::optional<std::string> service;  // scope service the service insists on (V4); unset: any
};

struct NamespaceSignatureVerdict {
  bool ok = false;
  int version = 0;            // 1 or 4; 0 when the scheme was not recognised
  std::string code;           // "SignatureDoesNotMatch", "InvalidAccessKeyId", "SecurityTokenExpired",
                              // "AccessDenied" (no or unknown Authorization), "RequestTimeTooSkewed"
  std::string message;
  std::string accessKeyId;    // as the Authorization header named it
  std::string stringToSign;   // what the server computed
  std::string canonicalRequest;  // V4 only
};

// Checks `request` addressed to `bucket`. The scheme comes from the Authorization header.
NamespaceSignatureVerdict verifyNamespaceRequest(const FakeHttpRequest& request,
                                                 const std::string& bucket,
                                                 const NamespaceKeyLookup& lookup,
                                                 const NamespaceVerifierOptions& options);

// The pieces, exposed for tests.
// The 39 query names that count as sub-resources (case-sensitive).
bool isNamespaceSubResource(std::string_view name);
// "?dfs" and the like: the sub-resources of the raw query in the order sent, re-encoded.
std::string namespaceSubResourceQuery(std::string_view rawQuery);
std::string namespaceV1StringToSign(const FakeHttpRequest& request, const std::string& bucket);
std::string namespaceV4CanonicalRequest(const FakeHttpRequest& request, const std::string& bucket);
// RFC 1123 "Sun, 06 Nov 1994 08:49:37 GMT" and compact ISO 8601 "19941106T084937Z".
std::optional<std::int64_t> parseRfc1123Date(std::string_view text);
std::optional<std::int64_t> parseCompactIsoDate(std::string_view text);

}  // namespace qvo::testing
