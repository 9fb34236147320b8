/*
 * Splits a VOS url into bucket, raw path and object key, and reports problems through a status
 * field. An invalid url ends the parsing at once, leaving the other parts unset. An empty bucket,
 * a wrong number of user-info pieces or a misplaced wildcard is recorded while parsing goes on, so
 * a later problem replaces an earlier one.
 */
#include "core/cloudbackend/qvfs_vos_url_parser.h"

#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

std::string QvfsVosUrlParser::printable(const std::string& path) {
  const size_t authority = path.find("://");
  if (authority == std::string::npos) return path;
  const size_t start = authority + 3;
  const size_t end = path.find_first_of("/?#", start);
  const size_t at = path.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return path;
  return path.substr(0, start) + "***" + path.substr(at);
}

QvfsVosUrlParser::QvfsVosUrlParser(const std::string& rawText) : url(rawText), status(std::make_shared<QvfsStatus>()) {
  const std::string path = printable(rawText);
  if (!url.isValid()) {
    LOG(WARNING) << "Invalid VOS path: " << path;
    fail("Invalid url for the path " + path);
    return;
  }
  rawPath = std::make_shared<std::string>(url.getRawPath());
  const std::string host = url.getHost();
  bucket = std::make_shared<std::string>(host.substr(0, host.find('.')));
  if (bucket->empty()) {
    LOG(WARNING) << "Failed parse VOS path due to bucket is empty: " << path;
    fail("Empty bucket");
  }
  const std::string userInfo = url.getUserInfo();
  QvoStrings pieces;
  QvoStrUtil::splitString(userInfo, ":", pieces);
  if (pieces.size() != 0 && pieces.size() != 2 && pieces.size() != 3) {
    // The user information may hold a key: the message names its size only.
    LOG(WARNING) << "Invalid user info of " << userInfo.size() << " characters in " << url.getHost();
    fail("Invalid user info of " + std::to_string(pieces.size()) + " pieces");
  }
  objectKey = pathToVosPath(rawPath);
  auto trimmed = std::make_shared<std::string>(url.getPath());
  if (trimmed->find('*') != std::string::npos) {
    auto components = getComponents(trimmed);
    for (size_t i = 0; i + 1 < components->size(); ++i) {
      if ((*components)[i]->find('*') != std::string::npos) {
        LOG(WARNING) << "Invalid vos path " << path;
        fail("Invalid url for the path " + path);
        break;
      }
    }
  }
}

void QvfsVosUrlParser::fail(const std::string& message) {
  status = std::make_shared<QvfsStatus>(kInvalidPathCode, message);
}

// Drops one leading slash at most, so "//a" becomes "/a". Null and "/" both give an empty string.
std::shared_ptr<std::string> QvfsVosUrlParser::pathToVosPath(const std::shared_ptr<std::string>& path) {
  if (path == nullptr || *path == "/") return std::make_shared<std::string>();
  if (!path->empty() && path->front() == '/') return std::make_shared<std::string>(path->substr(1));
  return std::make_shared<std::string>(*path);
}

std::shared_ptr<std::vector<std::shared_ptr<std::string>>> QvfsVosUrlParser::getComponents(
    const std::shared_ptr<std::string>& path) {
  auto out = std::make_shared<std::vector<std::shared_ptr<std::string>>>();
  QvoStrUtil::splitString(pathToVosPath(path), "/", *out);
  return out;
}
