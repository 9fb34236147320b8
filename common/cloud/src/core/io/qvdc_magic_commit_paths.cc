/*
 * Maps the path of a job's output file below a __magic directory to the object it is to become, by
 * splitting the path at its slashes and leaving out what stands between the marker and __base. The
 * split is done once, by the first isMagicCommitPath call on a non-null uri, which
 * getDestinationPath makes itself. isMagicPath and isCommitMetadataFile read the same elements, so
 * they depend on that split having run. getFinalUri needs none of this and gives the
 * percent-encoded form of a uri.
 */
#include "core/io/qvdc_magic_commit_paths.h"

#include "core/object/qvdc_vos_utils.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_path.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::shared_ptr<QvoPath> parsed(const StrPtr& uri) {
  auto path = std::make_shared<QvoPath>(uri ? uri : std::make_shared<std::string>());
  path->init(std::make_shared<QvoHandleCtx>());
  return path;
}

}  // namespace

void QvdcMagicCommitPaths::splitPathToElements() {
  auto path = parsed(_uri)->getPath();
  std::string p = path ? *path : std::string();
  if (p.empty() || p == "/") {
    LOG(ERROR) << "uri = " << QvoStrUtil::toPrint(_uri) << ", inPath is NULL" << p;
    return;
  }
  // One leading slash is dropped and a trailing one adds nothing, but an empty element in the
  // middle is kept: "/a//b/" gives "a", "" and "b".
  size_t start = p[0] == '/' ? 1 : 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) {
      if (start < p.size()) _elements.push_back(std::make_shared<std::string>(p.substr(start)));
      break;
    }
    _elements.push_back(std::make_shared<std::string>(p.substr(start, slash - start)));
    start = slash + 1;
  }
}

bool QvdcMagicCommitPaths::isMagicPath() const {
  for (const auto& e : _elements)
    if (startsWith(*e, "__magic")) return true;
  return false;
}

bool QvdcMagicCommitPaths::isCommitMetadataFile() const {
  if (_elements.empty()) return false;
  const std::string& last = *_elements.back();
  return endsWith(last, ".pending") || endsWith(last, ".pendingset");
}

bool QvdcMagicCommitPaths::isMagicCommitPath() {
  if (!_uri) return false;
  if (!_elementsSplit) {
    splitPathToElements();
    _elementsSplit = true;
  }
  return isMagicFile();
}

StrPtr QvdcMagicCommitPaths::getDestinationPath() {
  if (!isMagicCommitPath()) return _uri;
  auto path = parsed(_uri);
  std::string dest;
  size_t i = 0;
  // For "/out/__magic/job/__base/x/f" this loop yields "/out" and the next one skips to __base,
  // then appends "/x/f". Without __base, "/out/__magic/job/f" becomes "/out/f". A second __base is
  // copied like an ordinary element.
  for (; i < _elements.size() && !startsWith(*_elements[i], "__magic"); ++i) dest += "/" + *_elements[i];
  const size_t magicAt = i;
  bool based = false;
  for (; i < _elements.size(); ++i) {
    if (based) {
      dest += "/" + *_elements[i];
    } else if (*_elements[i] == "__base") {
      based = true;
    }
  }
  // Without a base the file keeps its name, so that the files of one job do not share a key.
  if (!based && magicAt + 1 < _elements.size()) dest += "/" + *_elements.back();
  // Object paths are not percent-encoded: the destination names the object a plain writer of it
  // would write.
  path->setPath(std::make_shared<std::string>(dest));
  return path->toString();
}

StrPtr QvdcMagicCommitPaths::getFinalUri(const StrPtr& uri) {
  auto path = parsed(uri);
  auto p = path->getPath();
  auto encoded = QvdcVosUtils::urlEncode(p ? p : std::make_shared<std::string>(), "/.@;=");
  path->setPath(encoded);
  return path->toString();
}
