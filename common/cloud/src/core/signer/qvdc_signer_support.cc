/*
 * Builds the texts to sign, derives keys and computes signatures for the signers. Building a text
 * from headers writes trimmed values back to the request, so it must come before sending. signV4()
 * joins the scope and string to sign, gets a key through derivedKey() and passes it to
 * signatureHex(). Each thread keeps its last derived key and an OpenSSL MAC context keyed with it,
 * so repeated requests with the same secret, day, region and service skip the derivation. The key
 * travels by reference, and its address is what lets signatureHex() use that context.
 */
#include "core/signer/qvdc_signer_support.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <utility>

#include "core/object/qvdc_object_utils.h"
#include "core/qvo_auth_credentials.h"
#include "core/signer/qvdc_signing_context.h"
#include "core/vev2_glog.h"

namespace qvdc_signer {

// Changes ASCII letters only, whatever the locale, so header names sort and compare the same
// everywhere.
std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The result refers to the caller's string, or to a shared empty one for null, so the pointer must
// outlive its use.
const std::string& textOf(const QvoSharedString& s) {
  static const std::string empty;
  return s ? *s : empty;
}

Keys keysOf(const QvdcObjectHttpRequest& request) {
  Keys keys;
  if (const auto& credentials = request.getAuthCredentials()) {
    keys.accessKeyId = textOf(credentials->getAccessKeyId());
    keys.secret = textOf(credentials->getAccessKeySecret());
    keys.token = textOf(credentials->getSecurityToken());
  }
  return keys;
}

// Puts a new string in the header instead of editing the old one, which others may share; null
// becomes an empty string, so callers can dereference the value afterwards.
void trimHeaderValue(QvoHttpHeaderMap::value_type& header) {
  if (!header.second) {
    header.second = QvoStrUtil::toPtr();
    return;
  }
  std::string trimmed = QvoStrUtil::toTrim(*header.second);
  if (trimmed.size() != header.second->size()) header.second = QvoStrUtil::moveToPtr(std::move(trimmed));
}

std::string prefixedHeaderLines(QvdcObjectHttpRequest& request, const std::string& prefix) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (auto& header : request.getHeaders()) {
    std::string lowerName = lowerAscii(header.first);
    if (lowerName.compare(0, prefix.size(), prefix) != 0) continue;
    trimHeaderValue(header);
    lines.emplace_back(std::move(lowerName), *header.second);
  }
  // Pairs sort by lower-case name, then value, so the text does not depend on the order or letter
  // case in the map.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& [name, value] : lines) {
    out += name;
    out.push_back(':');
    out += value;
    out.push_back('\n');
  }
  return out;
}

// A GET of object "k" in bucket "alpha" with none of the three headers, no prefixed ones and no
// subresource gives "GET\n\n\n\n/alpha/k".
std::string headerStringToSign(QvdcObjectHttpRequest& request, const std::string& prefix,
                               const QvoSharedString& subResource) {
  std::string s = qvoHttpMethodToString(request.getMethod());
  s.push_back('\n');
  auto& headers = request.getHeaders();
  for (const char* name : {"Content-MD5", "Content-Type", "Date"}) {
    auto it = headers.find(name);
    if (it != headers.end()) {
      trimHeaderValue(*it);
      s += *it->second;
    }
    // Written for a missing header too: the three fields are told apart by position alone.
    s.push_back('\n');
  }
  s += prefixedHeaderLines(request, prefix);
  s.push_back('/');
  if (QvoStrUtil::isEmpty(request.getBucket())) {
    LOG(ERROR) << "bucket is empty";
  } else {
    s += *request.getBucket();
  }
  s.push_back('/');
  s += textOf(request.getObject());
  s += textOf(subResource);
  return s;
}

namespace {

// Trimmed as QvoStrUtil::toTrim trims (spaces only; a value of spaces alone stays as it is).
std::string_view trimmedValue(std::string_view value) {
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) return value;
  // For "  a b " first is 2 and the last non-space is at 4, so 3 characters are kept.
  return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

// The value trimmed on the request too, so that the value sent is the value signed.
std::string_view trimValue(QvoSharedString& value) {
  if (value == nullptr) value = QvoStrUtil::toPtr();
  const std::string_view trimmed = trimmedValue(*value);
  if (trimmed.size() != value->size()) value = QvoStrUtil::toPtr(std::string(trimmed));
  // Read again from value, since trimmed may view the string just replaced.
  return *value;
}

}  // namespace

// Names must come in lower case. Equal names are merged into one line with sorted values, so
// x-vos-a with "2" and "1" gives "x-vos-a:1,2". Lines are separated, not ended, by a newline, and
// names, when given, gets the same names joined with ';'.
void canonicalHeaders(std::vector<SignedHeader>& headers, std::string& block, std::string* names) {
  std::sort(headers.begin(), headers.end(),
            [](const SignedHeader& a, const SignedHeader& b) { return a.name < b.name; });
  std::vector<std::string_view> values;
  for (size_t i = 0; i < headers.size();) {
    const std::string& name = headers[i].name;
    size_t end = i;
    values.clear();
    while (end < headers.size() && headers[end].name == name) values.push_back(trimValue(*headers[end++].value));
    std::sort(values.begin(), values.end());
    if (i > 0) block.push_back('\n');
    const size_t start = block.size();
    block += name;
    block.push_back(':');
    bool first = true;
    for (std::string_view value : values) {
      // Empty values add no comma; a header with only empty values still gets its line, as
      // "name:".
      if (value.empty()) continue;
      if (!first) block.push_back(',');
      block.append(value);
      first = false;
    }
    QvdcObjectUtils::stripExcessSpaces(block, start);
    if (names != nullptr) {
      if (i > 0) names->push_back(';');
      *names += name;
    }
    i = end;
  }
}

std::string canonicalHeaderBlock(HeaderGroups& groups) {
  std::vector<SignedHeader> headers;
  for (auto& [name, values] : groups) {
    for (QvoSharedString* value : values) headers.push_back({name, value});
  }
  std::string block;
  canonicalHeaders(headers, block, nullptr);
  return block;
}

namespace {

// The last key a thread derived and what it was derived from, the secret known by its digest
// only; and a MAC context keyed with it once, for the signatures made with it.
struct DerivedKey {
  std::string prefix, secretDigest, date, region, service, terminator, key;
  EVP_MAC_CTX* mac = nullptr;
  bool macKeyed = false;
  ~DerivedKey() { EVP_MAC_CTX_free(mac); }
};

// One per thread, so no lock is needed; a reference taken from it must not be passed to another
// thread.
DerivedKey& lastDerived() {
  thread_local DerivedKey last;
  return last;
}

const std::string& derivedKey(std::string_view keyPrefix, std::string_view secret, const std::string& secretDigest,
                              std::string_view date, std::string_view region, std::string_view service,
                              std::string_view terminator) {
  DerivedKey& last = lastDerived();
  // Without a digest nothing tells two secrets apart: such a key is derived afresh and not kept.
  if (!secretDigest.empty() && !last.key.empty() && last.secretDigest == secretDigest && last.prefix == keyPrefix &&
      last.date == date && last.region == region && last.service == service && last.terminator == terminator) {
    return last.key;
  }
  std::string key(keyPrefix);
  key.append(secret);
  // Each result is the HMAC key of the next step, so the order of the four parts is fixed.
  for (std::string_view data : {date, region, service, terminator}) key = QvdcObjectUtils::hmacSha256(key, data);
  last.key = std::move(key);
  // The context still holds the earlier key; leaving the flag set would sign with that one.
  last.macKeyed = false;
  if (secretDigest.empty()) {
    // A cleared digest matches no later lookup, while the key itself stays for the reference
    // returned.
    last.secretDigest.clear();
    return last.key;
  }
  last.prefix = keyPrefix;
  last.secretDigest = secretDigest;
  last.date = date;
  last.region = region;
  last.service = service;
  last.terminator = terminator;
  return last.key;
}

// The thread's MAC context keyed with its last derived key, or null.
EVP_MAC_CTX* keyedMac(DerivedKey& last) {
  if (last.key.empty()) return nullptr;
  if (last.mac == nullptr) {
    // Fetched once for the process and shared by the threads; if that fails, signatureHex() falls
    // back to a one-shot HMAC.
    static EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    last.mac = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
    if (last.mac == nullptr) return nullptr;
  }
  if (!last.macKeyed) {
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
                           OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(last.mac, reinterpret_cast<const unsigned char*>(last.key.data()), last.key.size(), params) != 1) {
      return nullptr;
    }
    last.macKeyed = true;
    return last.mac;
  }
  // Started again from the key already set: its padded blocks are not hashed again.
  return EVP_MAC_init(last.mac, nullptr, 0, nullptr) == 1 ? last.mac : nullptr;
}

}  // namespace

std::string signingKey(const std::string& keyPrefix, const std::string& secret, const std::string& date,
                       const std::string& region, const std::string& service, const std::string& terminator) {
  const std::string digest = *QvdcObjectUtils::SHA256(QvoStrUtil::toPtr(secret));
  return derivedKey(keyPrefix, secret, digest, date, region, service, terminator);
}

// The reference is to the thread's cached key and shows this key only until the next derivation on
// the thread.
const std::string& signingKey(std::string_view keyPrefix, const QvoAuthCredentials* credentials, std::string_view date,
                              std::string_view region, std::string_view service, std::string_view terminator) {
  static const std::string kNoSecretDigest = *QvdcObjectUtils::SHA256(QvoStrUtil::toPtr());
  if (credentials == nullptr) return derivedKey(keyPrefix, "", kNoSecretDigest, date, region, service, terminator);
  const std::string& secret = textOf(credentials->getAccessKeySecret());
  return derivedKey(keyPrefix, secret, credentials->getSecretDigest(), date, region, service, terminator);
}

std::string signatureHex(const std::string& key, std::string_view stringToSign) {
  DerivedKey& last = lastDerived();
  // The address, not the content, is compared: only the thread's own last key belongs to the keyed
  // context.
  if (&key == &last.key) {
    if (EVP_MAC_CTX* mac = keyedMac(last)) {
      unsigned char out[EVP_MAX_MD_SIZE];
      size_t n = 0;
      if (EVP_MAC_update(mac, reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size()) == 1 &&
          EVP_MAC_final(mac, out, &n, sizeof(out)) == 1) {
        return QvdcObjectUtils::lowerHex(std::string_view(reinterpret_cast<const char*>(out), n));
      }
      // After a failed step the context is keyed anew next time, and this signature is made by the
      // call below.
      last.macKeyed = false;
    }
  }
  return QvdcObjectUtils::hmacSha256Hex(key, stringToSign);
}

V4Signature signV4(QvdcObjectHttpRequest& request, const char* algorithm, std::string_view keyPrefix,
                   std::string_view terminator, const std::string& canonicalRequest, int64_t signTime, bool localTime) {
  // The day of the scope is the date-time text's own: one formatting serves both.
  const std::string dateTime = textOf(QvdcObjectUtils::getISO8601Time(signTime, localTime));
  const std::string_view date = std::string_view(dateTime).substr(0, dateTime.find('T'));
  const std::string& region = textOf(request.getRegion());
  const std::string& service = textOf(request.getService());
  std::string scope(date);
  scope.push_back('/');
  scope += region;
  scope.push_back('/');
  scope += service;
  scope.push_back('/');
  scope.append(terminator);
  std::string text = algorithm;
  text.push_back('\n');
  text += dateTime;
  text.push_back('\n');
  text += scope;
  text.push_back('\n');
  text += QvdcObjectUtils::sha256Hex(canonicalRequest);
  auto stringToSign = QvoStrUtil::moveToPtr(std::move(text));
  request.getSigningContext()->setStringToSign(stringToSign);
  const auto& credentials = request.getAuthCredentials();
  // Kept as a reference: a copy would have another address, and signatureHex() would miss the
  // keyed context.
  const std::string& key = signingKey(keyPrefix, credentials.get(), date, region, service, terminator);
  V4Signature out;
  if (credentials) out.credential = textOf(credentials->getAccessKeyId());
  out.credential.push_back('/');
  out.credential += scope;
  out.signature = signatureHex(key, *stringToSign);
  return out;
}

std::string printable(const std::string& stringToSign, const std::string& token) {
  return QvdcSigningContext::maskTokenIn(stringToSign, token);
}

}  // namespace qvdc_signer
