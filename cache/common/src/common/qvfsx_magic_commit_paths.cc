#include "common/qvfsx_magic_commit_paths.h"

#include "common/qvfsx_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_path.h"
#include "core/vev2_glog.h"
#include "format/qvfsx_path.h"

namespace {

std::shared_ptr<QvoPath> parsedUrl(const std::shared_ptr<std::string>& url) {
  auto path = std::make_shared<QvoPath>(url);
  path->init(std::make_shared<QvoHandleCtx>());
  return path;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

QvfsxMagicCommitPaths::QvfsxMagicCommitPaths(StrPtr path) : _path(std::move(path)) {}

bool QvfsxMagicCommitPaths::isAbsolutePath(const StrPtr& path) { return path && !path->empty() && path->front() == '/'; }

void QvfsxMagicCommitPaths::splitPathToElements() {
  if (_splitDone) {
    return;
  }
  _splitDone = true;
  const std::string shown = QvfsxPath::maskUserInfo(*_path);
  auto parsed = parsedUrl(_path);
  auto raw = parsed->getPath();
  const std::string path = raw ? *raw : std::string();
  // Split first and decode each element, so an encoded "/" stays inside its element.
  std::vector<StrPtr> elements;
  std::string decodedPath;
  std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
  while (start <= path.size() && !path.empty()) {
    std::size_t slash = path.find('/', start);
    const bool last = slash == std::string::npos;
    if (last) {
      slash = path.size();
    }
    std::string decoded;
    if (QvfsxUtil::urlDecode(path.substr(start, slash - start), decoded) != 0) {
      LOG(ERROR) << "uri decode failed: " << shown;
      return;
    }
    decodedPath += "/" + decoded;
    if (!last || !decoded.empty()) {
      elements.push_back(std::make_shared<std::string>(std::move(decoded)));
    }
    if (last) {
      break;
    }
    start = slash + 1;
  }
  if (decodedPath.empty() || decodedPath == "/") {
    LOG(ERROR) << "uri = " << shown << ", decodePath is NULL" << decodedPath;
    return;
  }
  _elements = std::move(elements);
  for (const auto& e : _elements) {
    if (*e == "." || *e == ".." || e->find('/') != std::string::npos) {
      _unsafe = true;
    }
  }
}

bool QvfsxMagicCommitPaths::isMagicPath() const {
  for (const auto& e : _elements) {
    if (e->rfind(_magicPrefix, 0) == 0) {
      return true;
    }
  }
  return false;
}

bool QvfsxMagicCommitPaths::isCommitMetadataFile() const {
  if (_elements.empty()) {
    return false;
  }
  const std::string& last = *_elements.back();
  return endsWith(last, _pendingSuffix) || endsWith(last, _pendingSetSuffix);
}

bool QvfsxMagicCommitPaths::isMagicFile() const { return isMagicPath() && !isCommitMetadataFile(); }

bool QvfsxMagicCommitPaths::isMagicCommitPath() {
  if (!_path) {
    return false;
  }
  splitPathToElements();
  if (!isMagicFile()) {
    return false;
  }
  if (_unsafe) {
    LOG(WARNING) << "Magic commit path with a \".\", \"..\" or \"/\" element is not committed: "
                 << QvfsxPath::maskUserInfo(*_path);
    return false;
  }
  return true;
}

QvfsxMagicCommitPaths::StrPtr QvfsxMagicCommitPaths::getDestinationPath() {
  if (!isMagicCommitPath()) {
    return _path;
  }
  auto parsed = parsedUrl(_path);
  std::string destination;
  enum { kBefore, kSkipping, kAfterBase } state = kBefore;
  for (const auto& e : _elements) {
    if (state == kBefore && e->rfind(_magicPrefix, 0) == 0) {
      state = kSkipping;
    }
    if (state == kSkipping) {
      if (*e == _baseMarker) {
        state = kAfterBase;
      }
      continue;
    }
    destination += "/" + *e;
  }
  parsed->setPath(std::make_shared<std::string>(destination));
  auto text = parsed->toString();
  return text ? text : _path;
}
