#include "common/qvfsx_path_rule.h"

#include <charconv>
#include <cstring>

#include "common/qvfsx_util.h"

namespace {

std::string containerPathOf(const std::string& dataDir, int64_t c) {
  std::string path = dataDir;
  path += "/subdir";
  path += std::to_string(c % 32);
  path += "/subdir";
  path += std::to_string((c / 32) % 32);
  path += '/';
  path += QvfsxPathRule::CONTAINER_FILE_PREFIX;
  path += std::to_string(c);
  return path;
}

}  // namespace

QvfsxPathRule::StrPtr QvfsxPathRule::getContainerPath(const StrPtr& dataDir, int64_t containerId) {
  if (!dataDir) {
    return nullptr;
  }
  return std::make_shared<std::string>(containerPathOf(*dataDir, containerId));
}

QvfsxPathRule::StrPtr QvfsxPathRule::getDataDirByContainerPath(const StrPtr& containerPath) {
  if (!containerPath || containerPath->empty()) {
    return nullptr;
  }
  StrPtr current = containerPath;
  for (int level = 0; level < 3; ++level) {
    StrPtr stripped = QvfsxUtil::stripSlashDeep(current);
    StrPtr parent = QvfsxUtil::getParent(stripped);
    if (*parent == *stripped) {
      return nullptr;
    }
    current = parent;
  }
  return QvfsxUtil::stripSlashDeep(current);
}

bool QvfsxPathRule::isContainerPathOf(const std::string& dataDir, const std::string& path, int64_t* containerId) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return false;
  }
  const std::size_t prefixLen = std::strlen(CONTAINER_FILE_PREFIX);
  if (path.compare(slash + 1, prefixLen, CONTAINER_FILE_PREFIX) != 0) {
    return false;
  }
  const char* first = path.data() + slash + 1 + prefixLen;
  const char* last = path.data() + path.size();
  int64_t c = 0;
  auto [end, ec] = std::from_chars(first, last, c);
  if (ec != std::errc() || end != last || first == last) {
    return false;
  }
  // Rebuilding the path rejects every other spelling: leading zeros, "+", extra or doubled
  // slashes, "." and ".." elements, another directory.
  if (containerPathOf(dataDir, c) != path) {
    return false;
  }
  if (containerId) {
    *containerId = c;
  }
  return true;
}
