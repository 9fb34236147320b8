// Pieces shared by the request signers of the object store and of the namespace service.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/qvdc_object_http_request.h"
#include "core/qvo_str_util.h"

class QvoAuthCredentials;

namespace qvdc_signer {

std::string lowerAscii(std::string text);
const std::string& textOf(const QvoSharedString& s);

// Access key id, secret and token of the request's credentials; empty text when absent.
struct Keys {
  std::string accessKeyId;
  std::string secret;
  std::string token;
};
Keys keysOf(const QvdcObjectHttpRequest& request);

// Replaces the value of a header by its trimmed copy when it has white space at either end, so
// the value sent is the value signed.
void trimHeaderValue(QvoHttpHeaderMap::value_type& header);

// One "name:value\n" line per header whose lower-cased name starts with prefix, sorted by name.
std::string prefixedHeaderLines(QvdcObjectHttpRequest& request, const std::string& prefix);

// Header-signature string to sign shared by the version-1 and version-2 signers: method,
// Content-MD5, Content-Type, Date, then one "name:value" line per header whose lower-cased name
// starts with prefix (sorted), then "/bucket/key" and the sub-resource text.
std::string headerStringToSign(QvdcObjectHttpRequest& request, const std::string& prefix,
                               const QvoSharedString& subResource);

// Canonical header block of the V4 signers: groups by lower-cased name, values trimmed (on the
// request too), sorted and joined by ",", each line with runs of spaces collapsed; lines joined
// by "\n" in name order.
using HeaderGroups = std::map<std::string, std::vector<QvoSharedString*>>;
std::string canonicalHeaderBlock(HeaderGroups& groups);

// A header that enters a V4 signature: its lower-cased name and the request's value.
struct SignedHeader {
  std::string name;
  QvoSharedString* value;
};
// The same block from headers in any order, appended to `block`; with `names`, the ";"-joined
// list of the names, each once, in the same order (sorts `headers`).
void canonicalHeaders(std::vector<SignedHeader>& headers, std::string& block, std::string* names);

// HMAC-SHA256 chain: key = prefix + secret, then date, region, service and terminator. Each thread
// keeps the last key it derived, known by a digest of the secret rather than the secret.
std::string signingKey(const std::string& keyPrefix, const std::string& secret, const std::string& date,
                       const std::string& region, const std::string& service, const std::string& terminator);
// The same for the secret of the credentials (empty without them), known by the digest the
// credentials work out once. The text stays valid until the thread's next call.
const std::string& signingKey(std::string_view keyPrefix, const QvoAuthCredentials* credentials, std::string_view date,
                              std::string_view region, std::string_view service, std::string_view terminator);

// Lower-case hex HMAC-SHA256 of the string to sign. With the text signingKey gave this thread last,
// the key's MAC context is set up once for every signature made with it.
std::string signatureHex(const std::string& key, std::string_view stringToSign);

// Signs a canonical request the V4 way with one formatting of the sign time: the string to sign
// (algorithm, date-time, scope "day/region/service/terminator", hex SHA-256 of the canonical
// request), recorded in the request's signing context, and its signature with the key derived
// for the request's credentials. Gives the credential (access key id, "/", scope) and the
// signature.
struct V4Signature {
  std::string credential;
  std::string signature;
};
V4Signature signV4(QvdcObjectHttpRequest& request, const char* algorithm, std::string_view keyPrefix,
                   std::string_view terminator, const std::string& canonicalRequest, int64_t signTime, bool localTime);

// The string to sign for the log: the token masked.
std::string printable(const std::string& stringToSign, const std::string& token);

}  // namespace qvdc_signer
