/*
 * Builds signed query URLs for a token service. Credentials have to be set before
 * internalPrepareRequest, which drops the old signature, fills in the common parameters with a new
 * nonce and UTC time, signs the query with HMAC-SHA1 and writes the URL. It can be run again on
 * the same request for a repeat. The clock and the nonce generator are process-wide, guarded by
 * one mutex, and can be replaced through two setters.
 */
#include "core/auth/qvo_auth_sts_http_request.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <random>

#include "core/auth/qvo_auth_sts_utils.h"
#include "core/qvo_auth_credentials.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr str(const char* s) { return std::make_shared<std::string>(s); }

// A function-local static is built on first use, so the lock and the two sources work even when
// called during static initialisation.
std::mutex& sourceLock() {
  static std::mutex m;
  return m;
}
std::function<int64_t()>& timeSource() {
  static std::function<int64_t()> f;
  return f;
}
std::function<std::string()>& nonceSource() {
  static std::function<std::string()> f;
  return f;
}

// 32 lowercase hexadecimal digits from the cryptographic generator.
std::string randomNonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    // The generator failed (no entropy): fall back to the system's random device.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char b : bytes) {
    // High half first: 0xa7 gives 'a' from 0xa7 >> 4 and '7' from 0xa7 & 15.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

int64_t nowSeconds() {
  std::function<int64_t()> f;
  {
    std::lock_guard<std::mutex> lock(sourceLock());
    // The source is copied under the lock and called after its release, so a slow source holds up
    // nobody and one that calls a setter does not deadlock.
    f = timeSource();
  }
  if (f) return f();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string nextNonce() {
  std::function<std::string()> f;
  {
    std::lock_guard<std::mutex> lock(sourceLock());
    f = nonceSource();
  }
  return f ? f() : randomNonce();
}

}  // namespace

QvoAuthStsHttpRequest::QvoAuthStsHttpRequest()
    : _formatName(str("Format")),
      _versionName(str("Version")),
      _signatureName(str("Signature")),
      _signatureMethodName(str("SignatureMethod")),
      _signatureNonceName(str("SignatureNonce")),
      _signatureVersionName(str("SignatureVersion")),
      _accessKeyIdName(str("AccessKeyId")),
      _timestampName(str("Timestamp")),
      _actionName(str("Action")),
      _endpoint(str("")),
      _region(str("")) {}

QvoAuthStsHttpRequest::~QvoAuthStsHttpRequest() = default;

// An empty function brings the system clock back, because nowSeconds tests it before the call.
void QvoAuthStsHttpRequest::setTimeSource(std::function<int64_t()> secondsNow) {
  std::lock_guard<std::mutex> lock(sourceLock());
  timeSource() = std::move(secondsNow);
}

void QvoAuthStsHttpRequest::setNonceSource(std::function<std::string()> nonce) {
  std::lock_guard<std::mutex> lock(sourceLock());
  nonceSource() = std::move(nonce);
}

void QvoAuthStsHttpRequest::addQueryParam(const StrPtr& name, StrPtr value) {
  if (!name) return;
  // A repeated name replaces its value, so preparing twice adds no duplicates. Null is stored as
  // an empty string, which lets getQueryParam return null for an absent name.
  _queryParams[*name] = value ? std::move(value) : str("");
}

QvoAuthStsHttpRequest::StrPtr QvoAuthStsHttpRequest::getQueryParam(const StrPtr& name) const {
  if (!name) return nullptr;
  auto it = _queryParams.find(*name);
  return it == _queryParams.end() ? nullptr : it->second;
}

QvoAuthStsHttpRequest::StrPtr QvoAuthStsHttpRequest::buildQueryParams() const {
  auto out = std::make_shared<std::string>();
  for (const auto& [name, value] : _queryParams) {
    if (!out->empty()) out->push_back('&');
    *out += *QvoAuthStsUtils::urlEncode(std::make_shared<std::string>(name), "");
    // An empty value leaves the bare name without '='. The value "x y" under the name "A" gives
    // "A=x%20y".
    if (value && !value->empty()) {
      out->push_back('=');
      *out += *QvoAuthStsUtils::urlEncode(value, "");
    }
  }
  return out;
}

QvoAuthStsHttpRequest::StrPtr QvoAuthStsHttpRequest::getSignatureStr() const {
  std::string toSign = getMethod() == QvoHttpMethod::POST ? "POST&%2F&" : "GET&%2F&";
  // The query is already encoded once and is encoded again as a whole, so "A=x%20y" is signed as
  // "A%3Dx%2520y". A method other than POST is signed as GET.
  toSign += *QvoAuthStsUtils::urlEncode(buildQueryParams(), "");
  std::string key = (_credentials && _credentials->getAccessKeySecret() ? *_credentials->getAccessKeySecret() : "");
  // The '&' belongs to the key even when there is no secret; the key is then "&" alone.
  key.push_back('&');
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(toSign.data()),
       toSign.size(), digest, &len);
  // An SHA-1 digest of 20 bytes reserves 29 characters and encodes to 28; the resize drops the
  // spare one.
  std::string out(static_cast<size_t>(QvoAuthStsUtils::base64_encode_max_length(static_cast<int>(len))), '\0');
  int n = QvoAuthStsUtils::base64_encode(digest, static_cast<int>(len), out.data());
  out.resize(static_cast<size_t>(n));
  return std::make_shared<std::string>(std::move(out));
}

void QvoAuthStsHttpRequest::internalPrepareRequest() {
  // A signature left from an earlier preparation would otherwise become part of the text being
  // signed.
  _queryParams.erase(*_signatureName);
  addQueryParam(_formatName, str("xml"));
  addQueryParam(_versionName, str("2015-04-01"));
  addQueryParam(_signatureMethodName, str("HMAC-SHA1"));
  addQueryParam(_signatureNonceName, std::make_shared<std::string>(nextNonce()));
  addQueryParam(_signatureVersionName, str("1.0"));
  addQueryParam(_accessKeyIdName,
                std::make_shared<std::string>(_credentials && _credentials->getAccessKeyId()
                                                  ? *_credentials->getAccessKeyId()
                                                  : std::string()));
  time_t now = static_cast<time_t>(nowSeconds());
  struct tm utc {};
  // The 'Z' in the format states UTC, so local time would be wrong here.
  gmtime_r(&now, &utc);
  char stamp[128];
  size_t n = std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
  addQueryParam(_timestampName, std::make_shared<std::string>(stamp, n));
  // This has to be the last parameter, since the signature covers what the map holds now.
  addQueryParam(_signatureName, getSignatureStr());
  setUrl(std::make_shared<std::string>("https://" + (_endpoint ? *_endpoint : std::string()) + "/?" +
                                       *buildQueryParams()));
}
