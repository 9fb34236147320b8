/*
 * Renders a signing context as text for diagnostics, masking sensitive values on the way.
 * toString() reads the security token first, because the query, the headers and the string to sign
 * are all searched for it. Header values go through printableHeaderValue(), which shows a fixed
 * set of protocol headers and shortens or hides the others. The string to sign is split into lines
 * so that the header lines in it get the same treatment.
 */
#include "core/signer/qvdc_signing_context.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/object/qvdc_object_http_request.h"
#include "core/qvo_auth_credentials.h"

namespace {

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Protocol headers whose values carry neither secrets nor user data.
bool isPlainHeader(const std::string& lowerName) {
  static const std::set<std::string> plain = {
      "content-type", "content-md5", "content-length", "date", "x-vos-date", "x-amz-date", "x-vos-content-sha256",
      "x-amz-content-sha256", "range", "x-vos-range-behavior", "host", "user-agent", "expect"};
  return plain.count(lowerName) > 0;
}

void quoted(std::string& out, const QvoSharedString& value) {
  out.push_back('"');
  out.append(QvoStrUtil::toPrint(value));
  out.push_back('"');
}

void quoted(std::string& out, const std::string& value) {
  out.push_back('"');
  out.append(value);
  out.push_back('"');
}

}  // namespace

// The length is kept. A ten-character token keeps its first three and last two characters, with
// indexes 3 to 7 starred.
std::string QvdcSigningContext::maskToken(const std::string& token) {
  std::string out = token;
  const size_t n = out.size();
  for (size_t i = 3; n >= 3 && i + 3 <= n; ++i) out[i] = '*';
  return out;
}

std::string QvdcSigningContext::maskTokenIn(const std::string& text, const std::string& token) {
  // An empty token would be found at every position, and the loop below would never end.
  if (token.empty()) return text;
  std::string masked = maskToken(token);
  std::string out = text;
  // The search goes on after the masked text, so replaced text is not looked at again.
  for (size_t pos = out.find(token); pos != std::string::npos; pos = out.find(token, pos + masked.size())) {
    out.replace(pos, token.size(), masked);
  }
  return out;
}

std::string QvdcSigningContext::printableHeaderValue(const std::string& name, const std::string& value,
                                                     const std::string& token) {
  const std::string lowerName = lower(name);
  if (lowerName == "authorization") {
    // Keep the scheme and credential scope; the signature could be replayed.
    size_t sig = value.find("Signature=");
    if (sig != std::string::npos) return value.substr(0, sig + 10) + "***";
    // In the "VOS id:signature" form the last colon divides the two, so this gives "VOS id:***".
    size_t colon = value.rfind(':');
    if (colon != std::string::npos) return value.substr(0, colon + 1) + "***";
    return "***";
  }
  if (lowerName == "x-vos-security-token" || lowerName == "x-amz-security-token") {
    // With no token known there is nothing to search for, so the whole value is hidden.
    return token.empty() ? "***" : maskTokenIn(value, token);
  }
  if (isPlainHeader(lowerName)) return maskTokenIn(value, token);
  return "***";
}

QvoSharedString QvdcSigningContext::toString() const {
  std::string token;
  if (credentials_ && !QvoStrUtil::isEmpty(credentials_->getSecurityToken())) token = *credentials_->getSecurityToken();
  std::string out = "{";
  out += "product: ";
  quoted(out, product_);
  out += ", region: ";
  quoted(out, region_);
  out += ", bucket: ";
  quoted(out, bucket_);
  out += ", key: ";
  quoted(out, key_);
  out += ", ";
  // The request is held weakly: once it is gone, the query and header parts are left out.
  if (auto request = request_.lock()) {
    out += "query: [";
    bool first = true;
    for (const auto& [name, value] : request->getQueryParams()) {
      if (!first) out.push_back(',');
      first = false;
      quoted(out, maskTokenIn(name, token));
      out += ": ";
      quoted(out, maskTokenIn(QvoStrUtil::toStrAllowingEmtpy(value), token));
    }
    out += "], header: [";
    first = true;
    for (const auto& [name, value] : request->getHeaders()) {
      if (!first) out.push_back(',');
      first = false;
      quoted(out, name);
      out += ": ";
      quoted(out, printableHeaderValue(name, QvoStrUtil::toStrAllowingEmtpy(value), token));
    }
    out += "], ";
  }
  if (credentials_) {
    out += "ak: ";
    quoted(out, credentials_->getAccessKeyId());
    out += ", ";
    if (!token.empty()) {
      out += "token: ";
      quoted(out, maskToken(token));
      out += ", ";
    }
  }
  out += "signTime: " + std::to_string(signTime_) + ", ";
  out += "signedHeaders: ";
  quoted(out, signedHeaders_);
  out += ", stringToSign: ";
  if (stringToSign_) {
    // The V1 and V2 string to sign holds "name:value" lines of the signed headers: their values
    // are shown as in the header list.
    std::string printable;
    size_t start = 0;
    // A newline is added back only where one was found, so the text keeps its line structure, with
    // or without a final newline.
    while (start <= stringToSign_->size()) {
      size_t end = stringToSign_->find('\n', start);
      std::string line = stringToSign_->substr(start, end == std::string::npos ? std::string::npos : end - start);
      size_t colon = line.find(':');
      // A line without a colon, such as the method, gets an empty name and skips the header
      // treatment.
      const std::string name = colon == std::string::npos ? std::string() : lower(line.substr(0, colon));
      if (name.rfind("x-vos-", 0) == 0 || name.rfind("x-amz-", 0) == 0) {
        line = line.substr(0, colon + 1) + printableHeaderValue(name, line.substr(colon + 1), token);
      }
      printable += line;
      if (end == std::string::npos) break;
      printable.push_back('\n');
      start = end + 1;
    }
    // The token may also stand outside header lines, for instance in the resource path, so the
    // whole text is masked once more.
    quoted(out, maskTokenIn(printable, token));
  } else {
    quoted(out, stringToSign_);
  }
  out += "}\n";
  return QvoStrUtil::moveToPtr(std::move(out));
}
