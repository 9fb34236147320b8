/*
 * Signs catalog requests. setAuthorizeHeader joins method, four fixed headers, the x-zcs- headers
 * and the resource into one text, takes its HMAC-SHA1 under the key from getSigningKey, and stores
 * the result in the authorization header. The key is the plain secret for endpoints under the
 * public domain, otherwise one derived from day, region and service. The public domain is
 * process-wide and guarded by a mutex. Whatever is to be signed must be set on the request
 * beforehand.
 */
#include "core/signer/marsk_roa_signer_v2.h"

#include <map>
#include <mutex>

#include "core/marsk/marsk_http_request.h"
#include "core/qvo_auth_credentials.h"
#include "core/signer/marsk_http_utils.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kZcsPrefix = "x-zcs-";
constexpr const char* kKeyPrefix = "zvxiqjh_f3";
constexpr const char* kKeyTerminator = "xketykp_k1_gbbwppw";

std::mutex& domainLock() {
  static std::mutex m;
  return m;
}

std::string& publicDomain() {
  static std::string domain = ".marsk-api.zcs-cloud.com";
  return domain;
}

std::string lowered(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The map sorts by lower-cased name, which gives signer and verifier the same order whatever order
// the headers were set in. Names that differ only in case fall together, and the one visited last
// wins.
std::map<std::string, std::string> zcsHeaders(const MarskHttpRequest& request) {
  std::map<std::string, std::string> block;
  for (const auto& [name, value] : request.getHeaders()) {
    std::string lower = lowered(name);
    if (lower.rfind(kZcsPrefix, 0) == 0) block[lower] = value ? *value : std::string();
  }
  return block;
}

std::string textOf(const std::shared_ptr<std::string>& s) { return s ? *s : std::string(); }

}  // namespace

void MarskROASignerV2::setPublicDomain(std::string suffix) {
  std::lock_guard<std::mutex> lock(domainLock());
  publicDomain() = std::move(suffix);
}

std::string MarskROASignerV2::getPublicDomain() {
  std::lock_guard<std::mutex> lock(domainLock());
  return publicDomain();
}

MarskROASignerV2::StrPtr MarskROASignerV2::getCanonicalHeader(const std::shared_ptr<MarskHttpRequest>& request) {
  auto out = std::make_shared<std::string>();
  for (const auto& [name, value] : zcsHeaders(*request)) out->append(name).append(":").append(value).append("\n");
  return out;
}

std::string MarskROASignerV2::stringToSign(const std::shared_ptr<MarskHttpRequest>& request,
                                           const std::string& resource) {
  std::string s = qvoHttpMethodToString(request->getMethod());
  s.push_back('\n');
  const auto& headers = request->getHeaders();
  // Order is part of the signature. A missing header still adds its newline, so the lines keep
  // their positions: without content-md5 there is an empty line between accept and content-type.
  for (const auto* name : {"accept", "content-md5", "content-type", "date"}) {
    auto it = headers.find(name);
    if (it != headers.end() && it->second) s.append(*it->second);
    s.push_back('\n');
  }
  s.append(*getCanonicalHeader(request));
  s.append(resource);
  return s;
}

MarskROASignerV2::StrPtr MarskROASignerV2::getSigningKey(const std::shared_ptr<MarskHttpRequest>& request,
                                                        int64_t time, bool local) {
  const auto& credentials = request->getAuthCredentials();
  std::string secret = credentials ? textOf(credentials->getAccessKeySecret()) : std::string();
  std::string endpoint = textOf(request->getEndpoint());
  std::string domain = getPublicDomain();
  // A plain suffix match, case-sensitive; the size test keeps the subtraction from wrapping when
  // the endpoint is shorter than the domain.
  if (endpoint.size() >= domain.size() && endpoint.compare(endpoint.size() - domain.size(), domain.size(), domain) == 0) {
    return std::make_shared<std::string>(secret);
  }
  // Each HMAC is keyed by the digest before it: day, then region, then service, then the
  // terminator. A change in one of them gives another key, so `time` must fall on the same day as
  // the one the verifier uses.
  auto kDate = MarskHttpUtils::HMAC_SHA256(MarskHttpUtils::getyyyymmddTime(time, local),
                                           std::make_shared<std::string>(kKeyPrefix + secret));
  auto region = std::make_shared<std::string>(textOf(request->getRegion()));
  auto kRegion = MarskHttpUtils::HMAC_SHA256(region, kDate);
  auto kService = MarskHttpUtils::HMAC_SHA256(std::make_shared<std::string>(textOf(request->getService())), kRegion);
  return MarskHttpUtils::HMAC_SHA256(std::make_shared<std::string>(kKeyTerminator), kService);
}

void MarskROASignerV2::setAuthorizeHeader(const std::shared_ptr<MarskHttpRequest>& request, const StrPtr& resource,
                                          int64_t time) {
  auto toSign = std::make_shared<std::string>(stringToSign(request, textOf(resource)));
  // Works on a copy, so the text that gets signed below still holds the token.
  if (VLOG_IS_ON(3)) {
    // The token line keeps its name; its value is left out.
    std::string shown = *toSign;
    const std::string tokenLine = std::string(*marsk_headers::MARSK_SECURITY_TOKEN) + ":";
    size_t at = shown.find("\n" + tokenLine);
    if (at != std::string::npos) {
      size_t valueStart = at + 1 + tokenLine.size();
      size_t valueEnd = shown.find('\n', valueStart);
      shown.erase(valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
    }
    LOG(INFO) << "Signed Str " << shown;
  }
  // The day is taken in UTC, whatever the machine's time zone.
  auto signature = MarskHttpUtils::HMAC_SHA1(toSign, getSigningKey(request, time, false));
  const auto& credentials = request->getAuthCredentials();
  std::string id = credentials ? textOf(credentials->getAccessKeyId()) : std::string();
  request->setHeader(marsk_headers::MARSK_AUTHORIZATION, std::make_shared<std::string>("zcs " + id + ":" + *signature));
}
