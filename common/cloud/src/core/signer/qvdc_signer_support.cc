#include "core/signer/qvdc_signer_support.h"

#include <algorithm>
#include <utility>

#include "core/object/qvdc_object_utils.h"
#include "core/qvo_auth_credentials.h"
#include "core/signer/qvdc_signing_context.h"
#include "core/vev2_glog.h"

namespace qvdc_signer {

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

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

std::string canonicalHeaderBlock(HeaderGroups& groups) {
  std::string block;
  for (auto& [name, values] : groups) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (QvoSharedString* value : values) {
      if (*value == nullptr) *value = QvoStrUtil::toPtr();
      std::string trimmed = QvoStrUtil::toTrim(**value);
      if (trimmed.size() != (*value)->size()) *value = QvoStrUtil::toPtr(trimmed);
      texts.push_back(std::move(trimmed));
    }
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const auto& text : texts) {
      if (text.empty()) continue;
      if (!joined.empty()) joined.push_back(',');
      joined += text;
    }
    auto line = QvoStrUtil::toPtr(name + ":" + joined);
    line = QvdcObjectUtils::stripExcessSpaces(line);
    if (!block.empty()) block.push_back('\n');
    block += *line;
  }
  return block;
}

std::string signingKey(const std::string& keyPrefix, const std::string& secret, const std::string& date,
                       const std::string& region, const std::string& service, const std::string& terminator) {
  // The key changes with the day, the region and the service: each thread keeps the last one it
  // derived, under a digest of the secret rather than the secret.
  struct Derived {
    std::string of;
    std::string key;
  };
  thread_local Derived last;
  const std::string of = *QvdcObjectUtils::SHA256(QvoStrUtil::toPtr(keyPrefix + secret)) + '\n' + date + '\n' +
                         region + '\n' + service + '\n' + terminator;
  if (!last.key.empty() && last.of == of) return last.key;
  auto key = QvoStrUtil::toPtr(keyPrefix + secret);
  for (const std::string* data : {&date, &region, &service, &terminator}) {
    key = QvdcObjectUtils::HMAC_SHA256(QvoStrUtil::toPtr(*data), key);
  }
  last = {of, *key};
  return *key;
}

std::string printable(const std::string& stringToSign, const std::string& token) {
  return QvdcSigningContext::maskTokenIn(stringToSign, token);
}

}  // namespace qvdc_signer
