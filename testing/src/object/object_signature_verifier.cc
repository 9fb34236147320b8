// Signature checks of the fake object store, built from the public algorithms on what the
// server received.
#include "testing/object_signature_verifier.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "object_text.h"

namespace qvo::testing {
namespace {

using object_text::lower;
using object_text::startsWith;
using object_text::trim;

// Trims and collapses runs of spaces to one.
std::string collapseSpaces(std::string_view s) {
  std::string t = trim(s), out;
  for (char c : t) {
    // Only a space that follows a kept space is dropped, so "a   b" becomes "a b". Tabs inside the
    // text stay as they are.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

std::string sha256HexOf(std::string_view data) { return sha256Hex(data); }

// Raw query pairs as sent: name, has '=', value.
struct RawPair {
  std::string name;
  // Tells "acl" from "acl=". Both have an empty value, but the S3 version-2 resource repeats the
  // '=' only when it was sent.
  bool hasValue;
  std::string value;
};

// Splits at '&' without decoding, in request order and with duplicates kept, because each signing
// form applies its own decoding and sorting later. Empty parts are skipped and only the first '='
// separates, so "a&&b=1=2" gives "a" without a value and "b" with the value "1=2".
std::vector<RawPair> rawPairs(std::string_view query) {
  std::vector<RawPair> out;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (!part.empty()) {
      std::size_t eq = part.find('=');
      if (eq == std::string_view::npos)
        out.push_back({std::string(part), false, {}});
      else
        out.push_back({std::string(part.substr(0, eq)), true, std::string(part.substr(eq + 1))});
    }
    // Without a further '&' the part was the whole remainder. The loop has to stop here, since amp
    // + 1 would wrap to zero and remove nothing.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// Query arguments that enter the signed resource of the vendor version-1 form. Names are compared
// after decoding and with exact case. The order of this list has no effect, since the caller walks
// its arguments in sorted order.
const std::vector<std::string>& vosSubResources() {
  static const std::vector<std::string> names = {
      "acl", "location", "bucketInfo", "stat", "referer", "cors", "website", "restore", "logging",
      "symlink", "qos", "uploadId", "uploads", "partNumber", "response-content-type",
      "response-content-language", "response-expires", "response-cache-control",
      "response-content-disposition", "response-content-encoding", "append", "position",
      "lifecycle", "delete", "copy", "live", "status", "comp", "vod", "startTime", "endTime",
      "x-vos-process", "security-token", "objectMeta", "versions", "versionId", "tagging",
      "continuation-token", "bucketArchiveDirectRead"};
  return names;
}

// The query arguments public version-2 signing includes in the resource.
const std::vector<std::string>& s3V2SubResources() {
  static const std::vector<std::string> names = {
      "accelerate", "acl", "cors", "defaultObjectAcl", "location", "logging", "partNumber",
      "policy", "requestPayment", "torrent", "versioning", "versionId", "versions", "website",
      "uploads", "uploadId", "response-content-type", "response-content-language",
      "response-expires", "response-cache-control", "response-content-disposition",
      "response-content-encoding", "delete", "lifecycle", "tagging", "restore", "storageClass",
      "notification", "replication", "analytics", "metrics", "inventory", "select",
      "select-type", "object-lock"};
  return names;
}

bool inList(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

SignatureVerdict refuse(int status, std::string code, std::string message) {
  SignatureVerdict v;
  v.ok = false;
  v.httpStatus = status;
  v.code = std::move(code);
  v.message = std::move(message);
  return v;
}

// Returns seconds since the epoch, or nothing when the text does not fit the pattern. The pattern
// ends at the seconds, and timegm reads the fields as UTC whatever the local time zone of the
// machine.
std::optional<std::int64_t> parseHttpDate(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
  if (end == nullptr) return std::nullopt;
  return static_cast<std::int64_t>(::timegm(&tm));
}

std::optional<std::int64_t> parseIsoBasic(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y%m%dT%H%M%SZ", &tm);
  // The whole text must match, so trailing characters are refused. An empty text fails too, which
  // is what sends verifySigV4 on to the Date header.
  if (end == nullptr || *end != '\0') return std::nullopt;
  return static_cast<std::int64_t>(::timegm(&tm));
}

// Checks the key, token and clock shared by every form; returns a refusal or nothing.
std::optional<SignatureVerdict> checkCredential(ObjectDialect dialect, const SignedRequestView& r,
                                                const std::optional<ObjectCredential>& cred,
                                                const std::string& ak,
                                                std::optional<std::int64_t> requestTime,
                                                const SignatureVerifierOptions& options) {
  // This test comes first because the lines below dereference cred. Callers also rely on it: once
  // this function returns nothing, they may read cred->secret.
  if (!cred)
    return refuse(403, "InvalidAccessKeyId",
                  "The access key Id you provided does not exist in our records.");
  const char* tokenHeader = dialect == ObjectDialect::kVos ? "x-vos-security-token"
                                                           : "x-amz-security-token";
  // The token is examined only for a credential that has one. A missing token gets the same answer
  // as an unknown key, and expiry is reported only after the right token was presented.
  if (!cred->securityToken.empty()) {
    auto token = r.headers->get(tokenHeader);
    if (!token)
      return refuse(403, "InvalidAccessKeyId",
                    "The access key Id you provided does not exist in our records.");
    if (*token != cred->securityToken)
      return refuse(400, "InvalidToken", "The provided token is malformed or otherwise invalid.");
    if (cred->tokenExpired)
      return dialect == ObjectDialect::kVos
                 ? refuse(403, "SecurityTokenExpired", "The security token has expired.")
                 : refuse(400, "ExpiredToken", "The provided token has expired.");
  }
  // Without options.now the clock is not checked and a missing request time is accepted. With it,
  // a request without a readable time is refused.
  if (options.now) {
    if (!requestTime)
      return refuse(403, "AccessDenied", "The request has no valid date.");
    std::int64_t diff = *requestTime - *options.now;
    if (diff < 0) diff = -diff;
    // The limit applies in both directions and is inclusive. With maxSkewSeconds at 900, a request
    // 900 seconds early or late passes and one 901 seconds off is refused.
    if (diff > options.maxSkewSeconds)
      return refuse(403, "RequestTimeTooSkewed",
                    "The difference between the request time and the current time is too large.");
  }
  (void)ak;
  return std::nullopt;
}

// Besides the refusal, the verdict carries the strings computed here, so a failing client can be
// compared with them line by line. The HMAC-SHA1 forms have no canonical request and leave that
// field empty.
SignatureVerdict mismatch(const std::string& ak, std::string stringToSign,
                          std::string canonicalRequest = {}) {
  SignatureVerdict v = refuse(
      403, "SignatureDoesNotMatch",
      "The request signature we calculated does not match the signature you provided.");
  v.accessKeyId = ak;
  v.stringToSign = std::move(stringToSign);
  v.canonicalRequest = std::move(canonicalRequest);
  return v;
}

SignatureVerdict accept(const std::string& ak, std::string stringToSign,
                        std::string canonicalRequest = {}) {
  SignatureVerdict v;
  v.ok = true;
  v.httpStatus = 200;
  v.accessKeyId = ak;
  v.stringToSign = std::move(stringToSign);
  v.canonicalRequest = std::move(canonicalRequest);
  return v;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over all bytes instead of stopping at the first, so the running time
  // does not show how many leading bytes agree. Only a length difference returns early.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// ---- HMAC-SHA1 header forms (vendor version 1, S3 version 2) ----

SignatureVerdict verifyHmacSha1(ObjectDialect dialect, const SignedRequestView& r,
                                std::string_view credentialPart, const CredentialLookup& lookup,
                                const SignatureVerifierOptions& options) {
  // Splits at the last colon, so the part before it may itself hold colons: "a:b:sig" gives "a:b"
  // and "sig". Base64 text has no colon, so the signature is not cut.
  std::size_t colon = credentialPart.rfind(':');
  if (colon == std::string_view::npos)
    return refuse(400, "InvalidArgument", "Authorization header is invalid.");
  std::string ak(credentialPart.substr(0, colon));
  std::string signature(credentialPart.substr(colon + 1));
  auto cred = lookup(ak);
  std::optional<std::int64_t> when;
  if (auto d = r.headers->get("Date")) when = parseHttpDate(*d);
  // For S3, x-amz-date takes the place of Date in the clock check whenever it is present, even if
  // it cannot be parsed and leaves the time empty.
  if (dialect == ObjectDialect::kS3)
    if (auto d = r.headers->get("x-amz-date")) when = parseHttpDate(*d);
  if (auto refusal = checkCredential(dialect, r, cred, ak, when, options)) return *refusal;

  const bool vos = dialect == ObjectDialect::kVos;
  std::string s = r.method + "\n";
  // A missing header yields an empty string but still gets its newline below, so each field keeps
  // its line position. The vendor form signs the value as received, while S3 signs it trimmed.
  auto standard = [&](const char* name) {
    auto v = r.headers->get(name);
    return v ? (vos ? *v : trim(*v)) : std::string();
  };
  s += standard("Content-MD5") + "\n";
  s += standard("Content-Type") + "\n";
  s += standard("Date") + "\n";

  // Prefixed headers by lower-cased name; repeated names join with ",".
  const std::string prefix = vos ? "x-vos-" : "x-amz-";
  // The map puts the names in ascending order, as the string to sign needs, while the values of
  // one name stay in arrival order. "X-Amz-Meta-A: 1" followed by "x-amz-meta-a: 2" becomes
  // "x-amz-meta-a:1,2".
  std::map<std::string, std::vector<std::string>> custom;
  for (const auto& h : r.headers->entries()) {
    std::string name = lower(h.name);
    if (startsWith(name, prefix)) custom[name].push_back(vos ? h.value : trim(h.value));
  }
  for (const auto& [name, values] : custom) {
    s += name + ":";
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + values[i];
    s += "\n";
  }

  std::string resource;
  std::string sub;
  auto pairs = rawPairs(r.rawQuery);
  if (vos) {
    resource = "/" + r.bucket + "/" + r.key;
    std::map<std::string, std::string> decoded;
    // Sorts by decoded name and lets the last value win when a name repeats. The untouched pairs
    // are still needed below for the position as sent.
    for (const auto& p : pairs) decoded[percentDecode(p.name)] = percentDecode(p.value);
    // An append with a position signs a fixed form instead of the sorted list. The position is
    // taken undecoded, so "?position=10&append" gives "?append&position=10".
    if (decoded.count("append") && decoded.count("position")) {
      std::string position;
      for (const auto& p : pairs)
        if (percentDecode(p.name) == "position") position = p.value;
      sub = "?append&position=" + position;
    } else {
      char sep = '?';
      for (const auto& [name, value] : decoded) {
        if (!inList(vosSubResources(), name)) continue;
        // Listed arguments are joined in name order, the first after '?' and the rest after '&'.
        // "uploadId=7&x=1&partNumber=2" gives "?partNumber=2&uploadId=7", because x is not in the
        // list.
        sub += sep + percentEncode(name);
        // An empty value drops the '=', so "acl" and "acl=" sign alike in this form.
        if (!value.empty()) sub += "=" + percentEncode(value);
        sep = '&';
      }
    }
  } else {
    // Both addressing styles sign "/bucket/key" (a bucket alone as "/bucket/"), the key as sent.
    resource = r.bucket.empty() ? "/" : "/" + r.bucket + "/" + r.rawKey;
    std::vector<std::pair<std::string, std::string>> chosen;
    for (const auto& p : pairs) {
      // The name is matched as sent, without decoding, unlike in the vendor branch. The value is
      // decoded, and a bare '=' is kept, so "acl=" signs as "acl=".
      if (!inList(s3V2SubResources(), p.name)) continue;
      chosen.emplace_back(p.name, p.hasValue ? "=" + percentDecode(p.value) : std::string());
    }
    // Compares names only. The stable sort leaves repeated names in request order, which a plain
    // sort would not guarantee.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    char sep = '?';
    for (const auto& [name, value] : chosen) {
      sub += sep + name + value;
      sep = '&';
    }
  }
  s += resource + sub;
  // The secret can be read here because checkCredential has already turned away a missing
  // credential. Both sides are compared as Base64 text.
  std::string expected = hmacSha1Base64(cred->secret, s);
  if (!constantTimeEqual(expected, signature)) return mismatch(ak, s);
  return accept(ak, s);
}

// ---- HMAC-SHA256 forms (vendor version 4, SigV4) ----

struct V4Authorization {
  // The five slash-separated parts of the Credential value, in their order there. All but ak form
  // the scope, which goes into both the string to sign and the key derivation.
  std::string ak, date, region, service, terminator;
  std::string signedHeaders;
  std::string signature;
};

// Reads the comma-separated fields after the scheme name in any order. Unknown fields are ignored,
// and a repeated field keeps its last value. Whether SignedHeaders may be present is left to the
// callers, as the two forms have opposite rules.
std::optional<V4Authorization> parseV4(std::string_view rest) {
  V4Authorization a;
  std::string credential;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string part = trim(rest.substr(0, comma));
    std::size_t eq = part.find('=');
    if (eq != std::string::npos) {
      std::string name = part.substr(0, eq), value = part.substr(eq + 1);
      if (name == "Credential") credential = value;
      else if (name == "SignedHeaders") a.signedHeaders = value;
      else if (name == "Signature") a.signature = value;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at every '/', keeping empty parts. A missing Credential therefore yields a single empty
  // part and fails the count below.
  for (;;) {
    std::size_t slash = credential.find('/', start);
    parts.push_back(credential.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Exactly five parts are needed, so an ak containing '/' is refused because it would shift the
  // scope fields.
  if (parts.size() != 5 || a.signature.empty()) return std::nullopt;
  a.ak = parts[0];
  a.date = parts[1];
  a.region = parts[2];
  a.service = parts[3];
  a.terminator = parts[4];
  return a;
}

// Derives the signing key by chaining HMACs over date, region, service and terminator, each result
// being the key of the next step. The order is part of the algorithm, and the intermediate keys
// must stay raw bytes. Only the final signature becomes hex.
std::string v4Signature(const std::string& keyPrefix, const std::string& secret,
                        const V4Authorization& a, const std::string& stringToSign) {
  std::string k = hmacSha256Raw(keyPrefix + secret, a.date);
  k = hmacSha256Raw(k, a.region);
  k = hmacSha256Raw(k, a.service);
  k = hmacSha256Raw(k, a.terminator);
  return toHex(hmacSha256Raw(k, stringToSign));
}

SignatureVerdict verifyVosV4(const SignedRequestView& r, std::string_view rest,
                             const CredentialLookup& lookup, const SignatureVerifierOptions& options) {
  auto a = parseV4(rest);
  // This form has no SignedHeaders field: the server chooses the headers itself further down, so a
  // request that names a list is refused.
  if (!a || !a->signedHeaders.empty() || a->service != "vos" ||
      a->terminator != "xketykp_k1_gbbwppw")
    return refuse(400, "InvalidArgument", "Authorization header is invalid.");
  std::string date = r.headers->value("x-vos-date");
  auto when = parseIsoBasic(date);
  // The date header goes into the string to sign and the scope date into the key, so their first
  // eight characters, the day, must agree. An unreadable header is refused here even when the
  // clock check is off.
  if (!when || date.substr(0, 8) != a->date)
    return refuse(403, "AccessDenied", "The X-Vos-Date header does not match the credential scope.");
  // The canonical request below ends in this fixed text, so no other header value can be accepted.
  if (r.headers->value("x-vos-content-sha256") != "UNSIGNED-PAYLOAD")
    return refuse(400, "InvalidArgument", "X-Vos-Content-Sha256 must be UNSIGNED-PAYLOAD.");
  // An unset or empty options.region accepts whichever region the scope names. That region still
  // goes into the key, so the client must have signed with the same one.
  if (options.region && !options.region->empty() && a->region != *options.region)
    return refuse(400, "AuthorizationHeaderMalformed", "The region in the credential scope is wrong.");
  auto cred = lookup(a->ak);
  if (auto refusal = checkCredential(ObjectDialect::kVos, r, cred, a->ak, when, options))
    return *refusal;

  // Builds the path from bucket and key rather than from the path as sent. Bucket "b" with key "x
  // y/z" gives "/b/x%20y/z", the slashes inside the key staying plain. Without bucket and key it
  // is "/".
  std::string uri = "/";
  if (!r.bucket.empty()) uri += percentEncode(r.bucket, "/") + "/";
  if (!r.key.empty()) uri += percentEncode(r.key, "/");

  std::vector<std::pair<std::string, std::string>> query;
  // Decoding before encoding brings different spellings to one form, so "%2f" and "%2F" sign
  // alike. A slash is kept in names but not listed for keeping in values.
  for (const auto& p : rawPairs(r.rawQuery))
    query.emplace_back(percentEncode(percentDecode(p.name), "/"),
                       percentEncode(percentDecode(p.value)));
  // Sorts by the encoded name alone, and repeated names stay in request order.
  std::stable_sort(query.begin(), query.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string q;
  for (const auto& [n, v] : query) {
    if (!q.empty()) q += "&";
    q += n;
    // An argument with an empty value is written without '=', whereas verifySigV4 writes the '='
    // for each argument.
    if (!v.empty()) q += "=" + v;
  }

  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& h : r.headers->entries()) {
    std::string name = lower(h.name);
    // Only these headers are covered by the signature. Others, such as Host, can change on the way
    // without affecting the result.
    if (name == "content-type" || name == "content-md5" || startsWith(name, "x-vos-"))
      groups[name].push_back(trim(h.value));
  }
  std::string block;
  for (auto& [name, values] : groups) {
    // Repeated values are sorted and empty ones skipped, so arrival order does not matter: "b", ""
    // and "a" join as "a,b".
    std::sort(values.begin(), values.end());
    std::string joined;
    for (const auto& v : values) {
      if (v.empty()) continue;
      if (!joined.empty()) joined += ",";
      joined += v;
    }
    if (!block.empty()) block += "\n";
    block += collapseSpaces(name + ":" + joined);
  }
  // The block has no final newline, so the three newlines end its last line, leave a blank line,
  // and close an empty line where SigV4 has its signed-header list.
  std::string cr = r.method + "\n" + uri + "\n" + q + "\n" + block + "\n\n\n" + "UNSIGNED-PAYLOAD";
  std::string scope = a->date + "/" + a->region + "/" + a->service + "/" + a->terminator;
  std::string sts = "VOS4-HMAC-SHA256\n" + date + "\n" + scope + "\n" + sha256HexOf(cr);
  std::string expected = v4Signature("zvxiqjh_f3", cred->secret, *a, sts);
  if (!constantTimeEqual(expected, a->signature)) return mismatch(a->ak, sts, cr);
  return accept(a->ak, sts, cr);
}

std::string awsUriEncode(std::string_view s) { return percentEncode(s); }

// The signed-name list: lower-case names in strictly ascending order, holding "host", the date
// header in use ("x-amz-date", else "date") and every "x-amz-*" header present (the content hash
// among them).
std::optional<SignatureVerdict> checkSignedNames(const SignedRequestView& r,
                                                 const std::vector<std::string>& signedNames) {
  // Ascending order is a precondition of the binary search below. Using >= also refuses
  // duplicates, and an empty name, as in "host;;range", is refused as well.
  for (std::size_t i = 0; i < signedNames.size(); ++i) {
    if (signedNames[i].empty() || signedNames[i] != lower(signedNames[i]) ||
        (i > 0 && signedNames[i - 1] >= signedNames[i]))
      return refuse(400, "AuthorizationHeaderMalformed",
                    "The SignedHeaders list must hold lower-case names in sorted order.");
  }
  auto isSigned = [&](const std::string& name) {
    return std::binary_search(signedNames.begin(), signedNames.end(), name);
  };
  // The date name depends on which header was sent. If x-amz-date is present, the loop below adds
  // it a second time, which does no harm.
  std::vector<std::string> required = {"host", r.headers->get("x-amz-date") ? "x-amz-date" : "date"};
  for (const auto& h : r.headers->entries()) {
    std::string name = lower(h.name);
    if (startsWith(name, "x-amz-")) required.push_back(name);
  }
  // The set reports a name once even if its header was repeated, and gives the message a fixed,
  // sorted order.
  std::set<std::string> missing;
  for (const auto& name : required)
    if (!isSigned(name)) missing.insert(name);
  if (missing.empty()) return std::nullopt;
  std::string names;
  for (const auto& name : missing) names += (names.empty() ? "" : ",") + name;
  return refuse(403, "AccessDenied", "There were headers present in the request which were not signed: " + names);
}

SignatureVerdict verifySigV4(const SignedRequestView& r, std::string_view rest,
                             const CredentialLookup& lookup, const SignatureVerifierOptions& options) {
  auto a = parseV4(rest);
  if (!a || a->signedHeaders.empty() || a->service != "s3" || a->terminator != "aws4_request")
    return refuse(400, "AuthorizationHeaderMalformed", "The authorization header is malformed.");
  std::vector<std::string> signedNames;
  {
    std::string_view sh = a->signedHeaders;
    while (!sh.empty()) {
      std::size_t semi = sh.find(';');
      signedNames.emplace_back(sh.substr(0, semi));
      if (semi == std::string_view::npos) break;
      sh.remove_prefix(semi + 1);
    }
  }
  // Must run before the canonical request is built, because that takes the names in list order
  // without checking them again.
  if (auto refusal = checkSignedNames(r, signedNames)) return *refusal;
  std::string date = r.headers->value("x-amz-date");
  std::optional<std::int64_t> when = parseIsoBasic(date);
  // When x-amz-date gives no time, the Date header is used and rewritten in the compact UTC form,
  // since both the scope comparison and the string to sign need that form.
  if (!when) {
    if (auto d = r.headers->get("Date")) {
      when = parseHttpDate(*d);
      if (when) {
        char buf[32];
        std::time_t t = static_cast<std::time_t>(*when);
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
        date = buf;
      }
    }
  }
  if (!when || date.substr(0, 8) != a->date)
    return refuse(403, "AccessDenied", "The request date does not match the credential scope.");
  if (options.region && a->region != *options.region)
    return refuse(400, "AuthorizationHeaderMalformed",
                  "the region '" + a->region + "' is wrong; expecting '" + *options.region + "'");
  auto payload = r.headers->get("x-amz-content-sha256");
  if (!payload)
    return refuse(400, "InvalidRequest", "Missing required header for this request: x-amz-content-sha256");
  // These values announce a body that is not covered by a plain hash, so the comparison with
  // bodySha256 is skipped. The header value still enters the canonical request as sent.
  bool unsignedPayload = *payload == "UNSIGNED-PAYLOAD" || startsWith(*payload, "STREAMING-");
  if (!unsignedPayload && *payload != r.bodySha256)
    return refuse(400, "XAmzContentSHA256Mismatch",
                  "The provided 'x-amz-content-sha256' header does not match what was computed.");
  // The lookup comes after the scope and payload checks, so a wrong body hash is reported even
  // when the key is unknown.
  auto cred = lookup(a->ak);
  if (auto refusal = checkCredential(ObjectDialect::kS3, r, cred, a->ak, when, options))
    return *refusal;

  std::vector<std::pair<std::string, std::string>> query;
  for (const auto& p : rawPairs(r.rawQuery))
    query.emplace_back(awsUriEncode(percentDecode(p.name)), awsUriEncode(percentDecode(p.value)));
  // Sorts by encoded name and then by encoded value, so repeated names have a defined order
  // independent of the request.
  std::sort(query.begin(), query.end());
  std::string q;
  for (const auto& [n, v] : query) {
    if (!q.empty()) q += "&";
    // The '=' is written even for an argument without a value: "uploads" becomes "uploads=".
    q += n + "=" + v;
  }

  // Builds the canonical request for a given host and path, so the same headers and query can be
  // tried under two addressing styles. Signed names appear in list order, and repeated headers
  // join with "," in arrival order. A signed name without a header gives an empty value.
  auto canonical = [&](const std::string& host, const std::string& uri) {
    std::string block;
    for (const auto& name : signedNames) {
      std::string joined;
      if (name == "host") {
        joined = collapseSpaces(host);
      } else {
        bool first = true;
        for (const auto& h : r.headers->entries()) {
          if (lower(h.name) != name) continue;
          if (!first) joined += ",";
          joined += collapseSpaces(h.value);
          first = false;
        }
      }
      block += name + ":" + joined + "\n";
    }
    return r.method + "\n" + uri + "\n" + q + "\n" + block + "\n" + a->signedHeaders + "\n" +
           *payload;
  };
  std::string scope = a->date + "/" + a->region + "/" + a->service + "/" + a->terminator;
  // Fills sts even when the signature differs, so the refusal at the end can report it.
  auto check = [&](const std::string& cr, std::string& sts) {
    sts = "AWS4-HMAC-SHA256\n" + date + "\n" + scope + "\n" + sha256HexOf(cr);
    return constantTimeEqual(v4Signature("AWS4", cred->secret, *a, sts), a->signature);
  };
  std::string cr = canonical(r.headers->value("Host"), r.rawPath.empty() ? "/" : r.rawPath);
  std::string sts;
  if (check(cr, sts)) return accept(a->ak, sts, cr);
  // Second attempt for a client that signed the bucket as part of the host name although the
  // request arrived in another form. With bucket "b", key "k" and endpoint "store.test", it tries
  // host "b.store.test" and path "/k". If this fails too, the verdict shows the strings of the
  // first attempt.
  if (!options.sldSignedEndpoint.empty() && !r.bucket.empty()) {
    std::string cr2 = canonical(r.bucket + "." + options.sldSignedEndpoint, "/" + r.rawKey);
    std::string sts2;
    if (check(cr2, sts2)) return accept(a->ak, sts2, cr2);
  }
  return mismatch(a->ak, sts, cr);
}

}  // namespace

SignatureVerdict verifyObjectRequest(ObjectDialect dialect, const SignedRequestView& request,
                                     const CredentialLookup& lookup,
                                     const SignatureVerifierOptions& options) {
  // The scheme word selects the signing form, and each dialect accepts only its own two. The
  // trailing space belongs to each prefix, so "AWS " does not match "AWS4-HMAC-SHA256 ", and 17
  // and 4 are the lengths skipped.
  auto auth = request.headers->get("Authorization");
  if (!auth) return refuse(403, "AccessDenied", "Anonymous access is forbidden for this operation.");
  std::string_view a = *auth;
  if (dialect == ObjectDialect::kVos) {
    if (startsWith(a, "VOS4-HMAC-SHA256 "))
      return verifyVosV4(request, a.substr(17), lookup, options);
    if (startsWith(a, "VOS ")) return verifyHmacSha1(dialect, request, a.substr(4), lookup, options);
  } else {
    if (startsWith(a, "AWS4-HMAC-SHA256 ")) return verifySigV4(request, a.substr(17), lookup, options);
    if (startsWith(a, "AWS ")) return verifyHmacSha1(dialect, request, a.substr(4), lookup, options);
  }
  return refuse(400, "InvalidArgument", "Unsupported Authorization Type");
}

std::string hmacSha1Base64(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out,
                &len) == nullptr)
    return {};
  // The digest may contain zero bytes, so its length is passed along. The 20 bytes of SHA-1 become
  // 28 Base64 characters.
  return base64Encode(std::string_view(reinterpret_cast<char*>(out), len));
}

// Returns the 32 digest bytes unencoded, because v4Signature feeds them back in as the next key.
// They can include zero bytes, so the string must not be treated as C text.
std::string hmacSha256Raw(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out,
                &len) == nullptr)
    return {};
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string toHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes above 127 from becoming negative indexes. The digits are lower
  // case because signatures are compared as text: byte 175 gives "af".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  // Every started group of three bytes takes four characters, and one more byte holds the
  // terminator that EVP_EncodeBlock writes. For 20 bytes that is 4 * 7 + 1 = 29, and the resize
  // below leaves 28.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here. "TWE="
  // decodes to three bytes, one of them padding, which leaves "Ma".
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string md5Raw(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

// The 16 digest bytes give 24 characters in Base64 and 32 in hex.
std::string md5Base64(std::string_view data) { return base64Encode(md5Raw(data)); }
std::string md5Hex(std::string_view data) { return toHex(md5Raw(data)); }

std::string percentEncode(std::string_view in, std::string_view keep) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size() * 3);
  for (unsigned char c : in) {
    // Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. Letters,
    // digits, the four marks and the characters in keep pass through. "x/y" stays whole with keep
    // "/" and becomes "x%2Fy" with an empty keep.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
        keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string percentDecode(std::string_view in) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the text. An incomplete or invalid escape is copied unchanged,
    // so "100%" and "%zz" come out as they went in. A '+' is not turned into a space, and decoding
    // is a single pass: "%252F" gives "%2F".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace qvo::testing
