#include "core/qvcom_uri.h"

#include <array>
#include <memory>
#include <string_view>

#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr std::array<std::string_view, 12> kSchemes = {"qvfs", "wyke", "vos", "qvsc", "hdfs", "s3",
                                                       "s3a",  "s3n",  "cos", "obs",  "file", "qvms"};

// Splits "<scheme>://<ns><path>": a known scheme, a namespace of at least one character up to the
// first '/' or ' ', and whatever follows as the path.
bool splitUri(std::string_view uri, std::string& scheme, std::string& ns, std::string& path) {
  size_t sep = uri.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view head = uri.substr(0, sep);
  bool known = false;
  for (auto s : kSchemes) known = known || s == head;
  if (!known) return false;
  size_t nsStart = sep + 3;
  size_t nsEnd = uri.find_first_of("/ ", nsStart);
  if (nsEnd == std::string_view::npos) nsEnd = uri.size();
  if (nsEnd == nsStart) return false;
  scheme = head;
  ns = uri.substr(nsStart, nsEnd - nsStart);
  path = uri.substr(nsEnd);
  return true;
}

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

std::string QvcomUri::printableEndpoint(const std::string& endpoint) {
  const size_t query = endpoint.find('?');
  std::string out = endpoint.substr(0, query);
  const size_t sep = out.find("://");
  if (sep != std::string::npos) {
    const size_t start = sep + 3;
    const size_t at = out.rfind('@', out.find('/', start));
    if (at != std::string::npos && at >= start) out.replace(start, at - start, "***");
  }
  if (query != std::string::npos) out += "?***";
  return out;
}

QvcomUri::QvcomUri(const std::string& uri) : _uri(uri) {
  if (!splitUri(_uri, _scheme, _ns, _path)) _valid = false;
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
