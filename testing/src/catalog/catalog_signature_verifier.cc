/*
 * Checks a request's signature by computing it again and comparing it with the one sent in the
 * Authorization header. The key is looked up by the id in that header, then the security token is
 * compared, and only then is anything signed. A host under the public domain is checked with the
 * plain secret, other hosts with a key derived from the secret, date, region and service. The text
 * that is signed is rebuilt from the request's method, headers, path and query.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "testing/fake_catalog_service.h"

namespace qvo::testing {
namespace {

// Returns the raw digest bytes, not hex, so that one result can serve as the key of the next
// round. An empty key is passed as a pointer to a static byte with length 0. A failed call gives
// an empty string.
std::string hmacOf(const char* digest, const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t n = 0;
  static const unsigned char kZero = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, key.empty() ? &kZero : reinterpret_cast<const unsigned char*>(key.data()),
                key.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof(out),
                &n) == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out), n);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative char values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "Thu, 01 Jan 1970 00:00:00 GMT" -> "19700101"; empty when it does not parse.
std::string dateOfHttpDate(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char weekday[4] = {};
  char month[4] = {};
  int day = 0;
  int year = 0;
  // The width 3 leaves room for the terminator in the 4-byte arrays. The time and zone are not
  // read: "Tue, 05 Mar 2024 ..." gives day 5, month index 2 and year 2024, hence "20240305".
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d", weekday, &day, month, &year) != 4) return {};
  for (int m = 0; m < 12; ++m) {
    if (std::strcmp(month, kMonths[m]) == 0) {
      char buf[16];
      std::snprintf(buf, sizeof(buf), "%04d%02d%02d", year, m + 1, day);
      return buf;
    }
  }
  return {};
}

}  // namespace

std::string CatalogSignatureVerifier::stringToSign(const FakeHttpRequest& request) {
  std::string s = request.method + "\n";
  // An absent header still adds its newline, so each value keeps its place in the signed text.
  for (const char* name : {"accept", "content-md5", "content-type", "date"}) {
    if (auto v = request.headers.get(name)) s += *v;
    s += "\n";
  }
  // The map puts the lowercased names in order; of a repeated name the last value stays.
  std::map<std::string, std::string> zcs;
  for (const auto& h : request.headers.entries()) {
    std::string n = lower(h.name);
    if (n.rfind("x-zcs-", 0) == 0) zcs[n] = h.value;
  }
  for (const auto& [n, v] : zcs) s += n + ":" + v + "\n";
  auto params = request.queryParams();
  // A stable sort, so parameters with the same name keep the order of the request.
  std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string query;
  for (const auto& [n, v] : params) {
    if (!query.empty()) query += "&";
    query += n;
    // An empty value leaves the bare name without "=": b=2 and an empty a become "?a&b=2".
    if (!v.empty()) query += "=" + v;
  }
  s += request.path;
  if (!query.empty()) s += "?" + query;
  return s;
}

std::string CatalogSignatureVerifier::derivedKey(const std::string& secret, const std::string& yyyymmdd,
                                                 const std::string& region, const std::string& service) {
  // Each round's output keys the next one, so the order date, region, service is part of the
  // result.
  std::string k = hmacOf("SHA256", "zvxiqjh_f3" + secret, yyyymmdd);
  k = hmacOf("SHA256", k, region);
  k = hmacOf("SHA256", k, service);
  return hmacOf("SHA256", k, "xketykp_k1_gbbwppw");
}

std::string CatalogSignatureVerifier::signature(const std::string& key, const std::string& toSign) {
  std::string raw = hmacOf("SHA1", key, toSign);
  // SHA-1 gives 20 bytes, so the size is 4 * (22 / 3) + 1 = 29: 28 base64 characters and the
  // terminator that EVP_EncodeBlock writes. The resize below cuts the terminator off.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(raw.data()),
                          static_cast<int>(raw.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

const char* CatalogSignatureVerifier::name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "OK";
    case Verdict::kSignatureDoesNotMatch:
      return "SignatureDoesNotMatch";
    case Verdict::kInvalidAccessKeyId:
      return "InvalidAccessKeyId";
    case Verdict::kInvalidSecurityToken:
      return "InvalidSecurityToken";
  }
  return "?";
}

CatalogSignatureVerifier::Verdict CatalogSignatureVerifier::verify(const FakeHttpRequest& request,
                                                                   std::string* keyId) const {
  std::string auth = request.headers.value("authorization");
  if (auth.rfind("zcs ", 0) != 0) return Verdict::kInvalidAccessKeyId;
  size_t colon = auth.find(':', 4);
  if (colon == std::string::npos) return Verdict::kInvalidAccessKeyId;
  // Skips the 4 characters of "zcs ": "zcs abc:XYZ=" gives the id "abc" and the signature "XYZ=".
  std::string id = auth.substr(4, colon - 4);
  std::string given = auth.substr(colon + 1);
  // Set before the lookup, so the caller learns the id even when no key matches it.
  if (keyId) *keyId = id;
  auto key = std::find_if(options_.keys.begin(), options_.keys.end(),
                          [&](const CatalogKey& k) { return k.accessKeyId == id; });
  if (key == options_.keys.end()) return Verdict::kInvalidAccessKeyId;
  auto token = request.headers.get("x-zcs-security-token");
  // A key without a token refuses a request that brings one; a key with a token needs exactly that
  // value.
  if (key->securityToken.empty() ? token.has_value() : (!token || *token != key->securityToken)) {
    return Verdict::kInvalidSecurityToken;
  }
  std::string host = request.headers.value("host");
  const std::string& domain = options_.publicDomain;
  // Tests whether the host ends in the domain. The size comparison comes first because the
  // subtraction would otherwise wrap around. An empty domain makes no host public.
  bool publicHost = !domain.empty() && host.size() >= domain.size() &&
                    host.compare(host.size() - domain.size(), domain.size(), domain) == 0;
  std::string signingKey = key->secret;
  if (!publicHost) {
    std::string date = dateOfHttpDate(request.headers.value("date"));
    if (date.empty()) return Verdict::kSignatureDoesNotMatch;
    signingKey = derivedKey(key->secret, date, options_.region, options_.service);
  }
  return signature(signingKey, stringToSign(request)) == given ? Verdict::kOk : Verdict::kSignatureDoesNotMatch;
}

}  // namespace qvo::testing
