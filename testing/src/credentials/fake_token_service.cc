/*
 * Plays a token service over TLS: it checks signed GET requests and issues numbered temporary
 * credentials. A request is recorded first, then checked for its parameters, key, signature,
 * timestamp and nonce, and after that it meets scripted failures, scripted bodies or the real
 * answer, in that order. Handlers run on connection threads, so the script, the counters and the
 * used nonces are kept under one mutex. The signature is recomputed with the same function that is
 * exported to callers.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <sstream>

#include "testing/fake_credential_services.h"

namespace qvo::testing {

namespace {

std::string hmacSha1(const std::string& key, const std::string& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digestName[] = "SHA1";
  // A length of 0 makes OpenSSL measure the string itself.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                         OSSL_PARAM_construct_end()};
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MAC_final(ctx, out, &len, sizeof(out));
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  // The digest is raw bytes that may hold zeros, so the string is built with an explicit length.
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a closing NUL. A
  // 20-byte digest needs 28 + 1 bytes, and the resize below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string isoTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm utc {};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

// Reads the text as UTC, hence timegm and not mktime. Text that does not parse gives -1, which
// handle() rejects as a bad timestamp.
int64_t parseIsoTime(const std::string& text) {
  struct tm utc {};
  if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) == nullptr) return -1;
  return static_cast<int64_t>(timegm(&utc));
}

FakeHttpResponse xmlError(int status, const std::string& code) {
  return FakeHttpResponse::text(status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><RequestId>req-err</RequestId>"
                                        "<Code>" + code + "</Code><Message>" + code + "</Message></Error>",
                                "text/xml");
}

}  // namespace

std::string tokenServicePercentEncode(const std::string& value) {
  std::ostringstream out;
  static const char* kHex = "0123456789ABCDEF";
  // The unsigned type matters: a negative char would be an invalid argument to isalnum and a
  // negative index into kHex.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out << c;
    } else {
      out << '%' << kHex[c >> 4] << kHex[c & 15];
    }
  }
  return out.str();
}

std::string tokenServiceSignature(const std::vector<std::pair<std::string, std::string>>& params,
                                  const std::string& secret) {
  std::map<std::string, std::string> sorted;
  for (const auto& [k, v] : params) {
    // The map puts the keys in byte order, whatever order they were sent in. The signature cannot
    // cover itself, so it is left out.
    if (k != "Signature") sorted[k] = v;
  }
  std::string canonical;
  for (const auto& [k, v] : sorted) {
    if (!canonical.empty()) canonical += "&";
    canonical += tokenServicePercentEncode(k);
    // An empty value is signed as the bare key, without "=".
    if (!v.empty()) canonical += "=" + tokenServicePercentEncode(v);
  }
  // The canonical string is encoded a second time as a whole: the pair A, "b c" becomes "A=b%20c"
  // and then "A%3Db%2520c". The HMAC key is the secret followed by "&".
  return base64(hmacSha1(secret + "&", "GET&%2F&" + tokenServicePercentEncode(canonical)));
}

FakeTokenService::FakeTokenService(std::map<std::string, std::string> keys)
    : keys_(std::move(keys)), server_(std::make_unique<FakeHttpServer>(FakeHttpServer::Options{.tls = true})) {
  // An exact route: paths other than "/" find no handler and get the server's 404.
  server_->route("GET", "/", [this](const FakeHttpRequest& r) { return handle(r); }, true);
}

FakeTokenService::~FakeTokenService() { server_->stop(); }

std::string FakeTokenService::endpoint() const { return "127.0.0.1:" + std::to_string(server_->port()); }

// handle() calls the clock with mutex_ held, so the function must not call back into this object.
void FakeTokenService::setClock(std::function<int64_t()> seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(seconds);
}

// Replaces what is left of an earlier script and does not add to it.
void FakeTokenService::failNext(int n, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  failCount_ = n;
  failStatus_ = status;
}

void FakeTokenService::answerNext(int n, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  bodyCount_ = n;
  body_ = std::move(body);
}

int64_t FakeTokenService::issuedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return issued_;
}

std::optional<FakeTokenService::Issued> FakeTokenService::lastIssued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

std::vector<std::map<std::string, std::string>> FakeTokenService::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int64_t FakeTokenService::rejectedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rejected_;
}

FakeHttpResponse FakeTokenService::handle(const FakeHttpRequest& request) {
  auto list = request.queryParams();
  std::map<std::string, std::string> params(list.begin(), list.end());
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the checks, so requests() also shows the rejected ones.
  requests_.push_back(params);
  const int64_t now = clock_ ? clock_()
                             : std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
  for (const char* required : {"Action", "Format", "Version", "AccessKeyId", "SignatureMethod", "SignatureVersion",
                               "SignatureNonce", "Timestamp", "Signature"}) {
    // Tests presence only; the first name missing in the order above is the one reported.
    if (params.find(required) == params.end()) {
      ++rejected_;
      return xmlError(400, std::string("MissingParameter.") + required);
    }
  }
  if (params["Format"] != "xml" || params["Version"] != "2015-04-01" || params["SignatureMethod"] != "HMAC-SHA1" ||
      params["SignatureVersion"] != "1.0") {
    ++rejected_;
    return xmlError(400, "InvalidParameter");
  }
  auto key = keys_.find(params["AccessKeyId"]);
  if (key == keys_.end()) {
    ++rejected_;
    return xmlError(404, "InvalidAccessKeyId.NotFound");
  }
  // Works on the decoded parameters, so the client's own choice of URL escaping does not matter as
  // long as the values decode to what was signed.
  if (tokenServiceSignature(list, key->second) != params["Signature"]) {
    ++rejected_;
    return xmlError(400, "SignatureDoesNotMatch");
  }
  int64_t stamp = parseIsoTime(params["Timestamp"]);
  // Accepts 900 seconds either way, bounds included: with now at 10000, stamps from 9100 to 10900
  // pass.
  if (stamp < 0 || stamp < now - 900 || stamp > now + 900) {
    ++rejected_;
    return xmlError(400, "InvalidTimeStamp.Expired");
  }
  const std::string& nonce = params["SignatureNonce"];
  // The nonce is spent only once the earlier checks have passed. A retry after a scripted failure
  // needs a fresh one, because the failed request has used its own.
  if (nonce.size() < 16 || !nonces_.insert(nonce).second) {
    ++rejected_;
    return xmlError(400, "SignatureNonceUsed");
  }
  // Scripted answers come after verification, so a request that fails a check above does not use
  // one up. Failures run out before scripted bodies begin.
  if (failCount_ > 0) {
    --failCount_;
    return xmlError(failStatus_, "ServiceUnavailable");
  }
  if (bodyCount_ > 0) {
    --bodyCount_;
    return FakeHttpResponse::text(200, body_, "text/xml");
  }
  const std::string& action = params["Action"];
  if (action != "AssumeRole" && action != "AssumeRoleWithServiceIdentity") return xmlError(400, "InvalidAction");
  if (params["RoleArn"].empty() || params["RoleSessionName"].empty()) return xmlError(400, "MissingParameter");
  int64_t duration = 3600;
  // Text that is not a number makes stoll throw, which the server answers with 500. It happens
  // before issued_ goes up, so the numbering has no gap.
  if (params.count("DurationSeconds")) duration = std::stoll(params["DurationSeconds"]);
  ++issued_;
  // The serial number appears in all three values, so a test can tell which issue a client is
  // using.
  Issued issued{"STS.ak-" + std::to_string(issued_), "sts-secret-" + std::to_string(issued_) + "-Zq9",
                "sts-token-" + std::to_string(issued_) + "-Xy7", isoTime(now + duration)};
  last_ = issued;
  std::string root = action + "Response";
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + "><RequestId>req-" +
                     std::to_string(issued_) + "</RequestId><AssumedRoleUser><Arn>" + params["RoleArn"] + "/" +
                     params["RoleSessionName"] + "</Arn><AssumedRoleId>role-id:" + params["RoleSessionName"] +
                     "</AssumedRoleId></AssumedRoleUser><Credentials><AccessKeyId>" + issued.accessKeyId +
                     "</AccessKeyId><AccessKeySecret>" + issued.accessKeySecret + "</AccessKeySecret><SecurityToken>" +
                     issued.securityToken + "</SecurityToken><Expiration>" + issued.expiration +
                     "</Expiration></Credentials></" + root + ">";
  return FakeHttpResponse::text(200, body, "text/xml");
}

}  // namespace qvo::testing
