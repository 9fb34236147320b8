#include "format/qvfsx_path.h"

#include <cstring>

#include "core/vev2_glog.h"

namespace {

constexpr const char* kHdfsFakeEndpoint = "hdfs-fake-endpoint";

// The port as text: the stored 32 bits read unsigned, so that a formatted URL parses back to the
// same value whatever digit run gave it.
std::string portText(int32_t port) { return std::to_string(static_cast<uint32_t>(port)); }

}  // namespace

QvfsxPath::QvfsxPath(const std::shared_ptr<std::string>& text) {
  if (!text) {
    LOG(ERROR) << "Input path is nullptr.";
    _valid = false;
    return;
  }
  _input = *text;
  parseUrl(_input);
}

std::string QvfsxPath::maskUserInfo(const std::string& text) {
  const std::size_t sep = text.find("://");
  const std::size_t start = sep == std::string::npos ? 0 : sep + 3;
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string::npos) {
    end = text.size();
  }
  const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) {
    return text;
  }
  return text.substr(0, start) + "***" + text.substr(at);
}

bool QvfsxPath::isAllSpaces(const char* s) {
  for (; *s != '\0'; ++s) {
    if (*s != ' ') {
      return false;
    }
  }
  return true;
}

const char* QvfsxPath::SplitHostAndPort(const char* begin, const char* end, int32_t& port) {
  port = -1;
  uint64_t value = 0;
  uint64_t scale = 1;
  for (const char* p = end; p > begin;) {
    --p;
    if (*p >= '0' && *p <= '9') {
      value += static_cast<uint64_t>(*p - '0') * scale;
      scale *= 10;
      continue;
    }
    if (*p == ':' && p != begin) {
      port = static_cast<int32_t>(static_cast<uint32_t>(value));
      return p;
    }
    break;
  }
  return end;
}

void QvfsxPath::parseUrl(const std::string& text) {
  const char* const base = text.c_str();
  const char* const textEnd = base + text.size();
  const char* p = base;
  while (p < textEnd && *p == ' ') {
    ++p;
  }
  const char* itemStart = p;
  bool wantScheme = true;
  for (; p < textEnd; ++p) {
    const char c = *p;
    if (c == '\0' || c == '#' || c == '/' || c == '?') {
      break;
    }
    if (c == ':' && wantScheme && textEnd - p >= 3 && p[1] == '/' && p[2] == '/') {
      _scheme.assign(itemStart, p);
      p += 2;  // the loop steps past the second "/"
      itemStart = p + 1;
      wantScheme = false;
    }
  }
  const char* authorityEnd = p;
  if (!wantScheme) {
    const char* hostEnd = SplitHostAndPort(itemStart, authorityEnd, _port);
    _host.assign(itemStart, hostEnd);
    const std::size_t dot = _host.find('.');
    if (dot == std::string::npos) {
      _bucket = _host;
    } else {
      _bucket = _host.substr(0, dot);
      _endpoint = _host.substr(dot + 1);
    }
  }
  if (p < textEnd) {
    if (*p == '/') {
      _path.assign(p, textEnd);
    } else if (*p == '?') {
      const char* q = p + 1;
      const char* qEnd = q;
      while (qEnd < textEnd && *qEnd != ' ') {
        ++qEnd;
      }
      _query.assign(q, qEnd);
      if (qEnd < textEnd && (std::memchr(qEnd, '\0', textEnd - qEnd) != nullptr || !isAllSpaces(qEnd))) {
        _valid = false;
      }
    }
  }
  if (_scheme.empty()) {
    _valid = false;
  }
  if (_path.empty()) {
    _path = "/";
  }
  parseFileStorePath();
  if (!_valid) {
    LOG(WARNING) << "Path " << maskUserInfo(_input) << " valid " << static_cast<int>(_valid);
  }
}

bool QvfsxPath::isObjectScheme() const {
  return _scheme == "vos" || _scheme == "s3" || _scheme == "s3a" || _scheme == "cos" || _scheme == "obs" ||
         _scheme == "wyke";
}

void QvfsxPath::parseFileStorePath() {
  if (!_valid) {
    return;
  }
  if (_scheme == "vos") {
    if (_endpoint.find("wyke") != std::string::npos) {
      _wyke = true;
    } else {
      _vos = true;
    }
  } else if (_scheme == "s3" || _scheme == "s3a" || _scheme == "cos" || _scheme == "obs") {
    _s3 = true;
  } else if (_scheme == "hdfs") {
    _hdfs = true;
  } else if (_scheme == "local") {
    _local = true;
  } else if (_scheme == "wyke") {
    _wyke = true;
  }
  if (isObjectScheme()) {
    if (_bucket.empty()) {
      LOG(ERROR) << "Failed to parse path due to bucket is empty.";
      _valid = false;
      return;
    }
    if (_host.find('@') != std::string::npos) {
      // User information in an object URL: refused rather than read as a bucket.
      LOG(ERROR) << "Failed to parse path due to user information in an object URL.";
      _valid = false;
      return;
    }
  } else if (_scheme == "hdfs") {
    _hdfsUrl = _scheme + "://" + _host + (_port != -1 ? ":" + portText(_port) : std::string()) + "/";
    _endpoint = kHdfsFakeEndpoint;
  }
  if (_host.empty() && _scheme != "tarvo" && _scheme != "local") {
    _valid = false;
  }
}

std::string QvfsxPath::getPath() const {
  if (!_valid) {
    return {};
  }
  if (_path.size() > 1 && _path.back() == '/') {
    return _path.substr(0, _path.size() - 1);
  }
  return _path;
}

std::string QvfsxPath::getKey() const {
  if (_path == "/") {
    return {};
  }
  if (!_path.empty() && _path.front() == '/') {
    return _path.substr(1);
  }
  return _path;
}

std::string QvfsxPath::getEndpoint() const {
  if (!_valid) {
    return {};
  }
  return _port != -1 ? _endpoint + ":" + portText(_port) : _endpoint;
}

std::string QvfsxPath::getRoot() const {
  if (!_valid) {
    return {};
  }
  std::string root = _scheme + "://" + _host;
  if (_port != -1) {
    root += ":" + portText(_port);
  }
  return root;
}

std::string QvfsxPath::toString() const {
  if (!_valid) {
    return {};
  }
  return getRoot() + _path;
}
