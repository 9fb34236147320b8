#include "common/qvfsx_resolved_path_info.h"

#include <algorithm>

#include "common/qvfsx_util.h"
#include "format/qvfsx_path.h"

namespace {

bool isObjectScheme(const std::string& s) {
  return s == "vos" || s == "s3" || s == "s3a" || s == "cos" || s == "obs" || s == "wyke";
}

// Removes trailing "/" characters but keeps the "/" that follows "scheme:".
std::string withoutTrailingSlashes(const std::string& uri) {
  const std::size_t sep = uri.find("://");
  const std::size_t keep = sep == std::string::npos ? 1 : sep + 3;
  std::size_t end = uri.size();
  while (end > keep && uri[end - 1] == '/') {
    --end;
  }
  return uri.substr(0, end);
}

std::string cutAtLastSlash(const std::string& s) {
  const std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(0, slash);
}

}  // namespace

QvfsxResolvedPathInfo::QvfsxResolvedPathInfo(const std::string& uri) : _valid(true) {
  _uri = std::make_shared<std::string>(uri);
  _parsed = std::make_shared<QvfsxPath>(_uri);
  if (!_parsed->isValid()) {
    _valid = false;
    return;
  }
  _scheme = std::make_shared<std::string>(_parsed->getScheme());
  _path = std::make_shared<std::string>(_parsed->getPath());
  splitPath();
  std::string host = _parsed->getHost();
  if (isObjectScheme(*_scheme)) {
    const std::size_t dot = host.find('.');
    if (dot != std::string::npos) {
      host.resize(dot);
    }
  }
  _bucket = std::make_shared<std::string>(std::move(host));
  makeInternalPath();
  if (getLastComponent()->size() > kMaxLastComponentBytes) {
    _valid = false;
  }
}

void QvfsxResolvedPathInfo::splitPath() {
  _components = std::make_shared<StrList>();
  const std::string& p = *_path;
  if (p == "/") {
    return;
  }
  std::size_t start = !p.empty() && p.front() == '/' ? 1 : 0;
  _components->reserve(static_cast<std::size_t>(std::count(p.begin() + static_cast<long>(start), p.end(), '/')) + 1);
  for (;;) {
    const std::size_t slash = p.find('/', start);
    if (slash == std::string::npos) {
      _components->push_back(std::make_shared<std::string>(p.substr(start)));
      return;
    }
    _components->push_back(std::make_shared<std::string>(p.substr(start, slash - start)));
    start = slash + 1;
  }
}

void QvfsxResolvedPathInfo::makeInternalPath() {
  std::string prefix;
  if (isObjectScheme(*_scheme)) {
    prefix = *_scheme + "-" + *_bucket;
  } else if (*_scheme == "hdfs") {
    prefix = *_bucket;
  } else if (*_scheme == "local") {
    prefix = "local";
  }
  _internalPath = std::make_shared<std::string>("/" + prefix + *_path);
  _internalComponents = std::make_shared<StrList>();
  _internalComponents->reserve(_components->size() + 1);
  _internalComponents->push_back(std::make_shared<std::string>(prefix));
  _internalComponents->insert(_internalComponents->end(), _components->begin(), _components->end());
}

QvfsxResolvedPathInfo::StrPtr QvfsxResolvedPathInfo::getLastComponent() const {
  if (!_components || _components->empty()) {
    return std::make_shared<std::string>();
  }
  return _components->back();
}

bool QvfsxResolvedPathInfo::isRoot() const { return _path && *_path == "/"; }

QvfsxResolvedPathInfo QvfsxResolvedPathInfo::getParent() {
  if (!_components || _components->empty()) {
    return *this;
  }
  return getAncestor(1);
}

QvfsxResolvedPathInfo QvfsxResolvedPathInfo::getAncestor(int depth) const {
  if (!_components || _components->empty() || depth == 0) {
    return *this;
  }
  QvfsxResolvedPathInfo a;
  a._scheme = _scheme;
  a._bucket = _bucket;
  a._valid = _valid;
  a._parsed = _parsed;
  // The URI's trailing slashes go first, so the cut follows the path's components.
  std::string uri = withoutTrailingSlashes(*_uri);
  std::string path = *_path;
  std::string internal = *_internalPath;
  a._components = std::make_shared<StrList>(*_components);
  a._internalComponents = std::make_shared<StrList>(*_internalComponents);
  for (int d = depth; d > 0; --d) {
    uri = cutAtLastSlash(uri);
    a._parsed = std::make_shared<QvfsxPath>(std::make_shared<std::string>(uri));
    path = cutAtLastSlash(path);
    internal = cutAtLastSlash(internal);
    if (!a._components->empty()) {
      a._components->pop_back();
    }
    if (!a._internalComponents->empty()) {
      a._internalComponents->pop_back();
    }
  }
  a._path = QvfsxUtil::pathToLegalPath(std::make_shared<std::string>(path));
  a._uri = QvfsxUtil::pathToLegalPath(std::make_shared<std::string>(uri));
  a._internalPath = std::make_shared<std::string>(internal);
  return a;
}

QvfsxResolvedPathInfo QvfsxResolvedPathInfo::getRoot() const {
  std::string root = *_scheme + "://" + _parsed->getHost();
  if (_parsed->getPort() != -1) {
    root += ":" + std::to_string(static_cast<uint32_t>(_parsed->getPort()));
  }
  return QvfsxResolvedPathInfo(root + "/");
}

std::string QvfsxResolvedPathInfo::toString() {
  std::string out = *_scheme + "://" + _parsed->getHost();
  if (_parsed->getPort() != -1) {
    out += ":" + std::to_string(static_cast<uint32_t>(_parsed->getPort()));
  }
  out += (!_path || _path->empty()) ? std::string("/") : *_path;
  return out;
}
