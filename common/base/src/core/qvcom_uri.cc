#include "core/qvcom_uri.h"

#include <memory>

#include <boost/regex.hpp>

#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

namespace {

const boost::regex& uriPattern() {
  static const boost::regex kPattern(
      "(qvfs|wyke|vos|qvsc|hdfs|s3|s3a|s3n|cos|obs|file|qvms)://([^/ ]+)(.*)");
  return kPattern;
}

// Built at load time so that parsing never pays for compiling the pattern.
[[maybe_unused]] const bool kPatternBuilt = (uriPattern(), true);

// The namespace with the password of any user info ("user:secret@ns") shown as "user:***@ns".
std::string printableNs(const std::string& ns) {
  size_t at = ns.find('@');
  if (at == std::string::npos) return ns;
  return QvcomUri::maskUserInfo(ns.substr(0, at)) + ns.substr(at);
}

}  // namespace

std::string QvcomUri::maskUserInfo(const std::string& userInfo) {
  size_t colon = userInfo.find(':');
  if (colon == std::string::npos) return userInfo;
  return userInfo.substr(0, colon + 1) + "***";
}

std::string QvcomUri::redact(const std::string& text) {
  size_t sep = text.find("://");
  if (sep == std::string::npos) return text;
  size_t start = sep + 3;
  size_t authorityEnd = text.find_first_of("/?#", start);
  if (authorityEnd == std::string::npos) authorityEnd = text.size();
  size_t at = text.find('@', start);
  if (at == std::string::npos || at >= authorityEnd) return text;
  return text.substr(0, start) + maskUserInfo(text.substr(start, at - start)) + text.substr(at);
}

QvcomUri::QvcomUri(const std::string& uri) : _uri(uri) {
  boost::smatch m;
  if (boost::regex_match(_uri, m, uriPattern())) {
    _scheme = m[1].str();
    _ns = m[2].str();
    _path = m[3].str();
  } else {
    _valid = false;
  }
  if (_scheme.empty() || _ns.empty()) {
    LOG(WARNING) << "Not valid uri " << redact(_uri) << ", ns " << printableNs(_ns) << ", scheme "
                 << _scheme;
    _valid = false;
    return;
  }
  if (_path.empty()) _path = "/";
  while (_path.size() > 1 && _path.back() == '/') _path.pop_back();
}

std::string QvcomUri::getNs() const { return _valid ? _ns : std::string(); }

std::string QvcomUri::getPath() const { return _valid ? _path : std::string(); }

std::string QvcomUri::getRoot() const {
  if (!_valid) return std::string();
  return _scheme + "://" + _ns + "/";
}

std::string QvcomUri::getParent() const {
  if (!_valid) return std::string();
  auto parent = QvcomUtil::getParent(std::make_shared<std::string>(_path));
  return _scheme + "://" + _ns + (parent ? *parent : std::string());
}
