#include "auth/common/qvauth_path.h"

#include <cctype>

#include "core/vev2_glog.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

QvauthPath::QvauthPath(const StrPtr& text) {
  if (!text) {
    LOG(ERROR) << "Input path is nullptr.";
    valid = false;
    return;
  }
  raw = *text;
  parseUrl(raw);
}

bool QvauthPath::isAllSpaces(const char* s) {
  if (s == nullptr) return true;
  for (; *s != '\0'; ++s) {
    if (!isBlank(*s)) return false;
  }
  return true;
}

std::string::size_type QvauthPath::SplitHostAndPort(const std::string& text, std::string::size_type first,
                                                    std::string::size_type end, int32_t* port) {
  *port = -1;
  if (end <= first) return end;
  std::string::size_type i = end - 1;
  while (i > first && std::isdigit(static_cast<unsigned char>(text[i]))) --i;
  if (i > first && text[i] == ':') {
    int64_t value = 0;
    for (std::string::size_type k = i + 1; k < end; ++k) {
      value = value * 10 + (text[k] - '0');
      if (value > INT32_MAX) value = INT32_MAX;
    }
    *port = static_cast<int32_t>(value);
    return i;
  }
  return end;
}

void QvauthPath::parseUrl(const std::string& text) {
  std::string::size_type pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  const std::string::size_type start = pos;
  std::string::size_type authority = std::string::npos;
  std::string::size_type i = pos;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#' || c == '/' || c == '?') break;
    if (c == ':' && authority == std::string::npos && text.compare(i + 1, 2, "//") == 0) {
      scheme = text.substr(start, i - start);
      authority = i + 3;
      i += 2;  // the scan goes on after "://"
    }
  }
  if (authority != std::string::npos) {
    const std::string::size_type end = i;
    const std::string::size_type hostEnd = SplitHostAndPort(text, authority, end, &port);
    host = text.substr(authority, hostEnd - authority);
    const auto dot = host.find('.');
    if (dot != std::string::npos) {
      bucket = host.substr(0, dot);
      endpoint = host.substr(dot + 1);
    } else {
      bucket = host;
    }
  }
  if (i < text.size() && text[i] == '/') {
    path = text.substr(i);
  } else if (i < text.size() && text[i] == '?') {
    const std::string::size_type q = i + 1;
    std::string::size_type blank = q;
    while (blank < text.size() && !isBlank(text[blank])) ++blank;
    query = text.substr(q, blank - q);
    if (blank < text.size() && !isAllSpaces(text.c_str() + blank)) valid = false;
  }
  if (scheme.empty()) valid = false;
  if (path.empty()) path = "/";
  if (valid) parseFileStorePath();
  if (!valid) LOG(WARNING) << "Path " << text << " valid " << "0";
}

bool QvauthPath::isObjectScheme() const {
  return scheme == "vos" || scheme == "s3" || scheme == "s3a" || scheme == "cos" || scheme == "obs";
}

void QvauthPath::parseFileStorePath() {
  if (isObjectScheme() && bucket.empty()) {
    LOG(ERROR) << "Failed to parse path due to bucket is empty.";
    valid = false;
  } else if (scheme == "hdfs") {
    endpoint = "hdfs-fake-endpoint";
  }
  if (host.empty() && scheme != "tarvo" && scheme != "local") valid = false;
}

std::string QvauthPath::getScheme() const { return valid ? scheme : std::string(); }
std::string QvauthPath::getHost() const { return valid ? host : std::string(); }
int32_t QvauthPath::getPort() const { return valid ? port : -1; }
std::string QvauthPath::getBucket() const { return valid ? bucket : std::string(); }

std::string QvauthPath::getEndpoint() const {
  if (!valid) return {};
  return port >= 0 ? endpoint + ":" + std::to_string(port) : endpoint;
}

std::string QvauthPath::getRawPath() const { return valid ? path : std::string(); }

std::string QvauthPath::getPath() const {
  if (!valid) return {};
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string QvauthPath::getQuery() const { return valid ? query : std::string(); }

std::string QvauthPath::toString() const {
  if (!valid) return {};
  std::string out = scheme + "://" + host;
  if (port >= 0) out += ":" + std::to_string(port);
  return out + path;
}

std::string QvauthPath::getKey() const {
  if (path == "/") return {};
  if (!path.empty() && path[0] == '/') return path.substr(1);
  return path;
}
