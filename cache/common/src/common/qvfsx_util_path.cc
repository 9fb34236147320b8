#include <cstdlib>

#include "common/qvfsx_util.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_records_proto.h"
#include "format/qvfsx_path.h"

namespace {

using StrPtr = QvfsxUtil::StrPtr;

bool startsWithAny(const StrPtr& text, std::initializer_list<const char*> prefixes) {
  if (!text) {
    return false;
  }
  for (const char* p : prefixes) {
    if (text->rfind(p, 0) == 0) {
      return true;
    }
  }
  return false;
}

bool endsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// What the RPC library's HTTP URL parser accepts: no blanks or control characters.
bool acceptedAsUri(const std::string& s) {
  if (s.empty()) {
    return false;
  }
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) {
      return false;
    }
  }
  return true;
}

// Reads the whole text as an optional sign and decimal digits; false for anything else ("5x"
// included) or a value out of range.
bool readInt32(const std::string& s, int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<int64_t>(INT32_MAX) + 1) {
      return false;
    }
  }
  if (i == digits || i != s.size()) {
    return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) {
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool QvfsxUtil::isHdfsPath(const StrPtr& text) { return startsWithAny(text, {"hdfs"}); }
bool QvfsxUtil::isLocalPath(const StrPtr& text) { return startsWithAny(text, {"local"}); }
bool QvfsxUtil::isObjectPath(const StrPtr& text) {
  return startsWithAny(text, {"vos", "s3", "s3a", "cos", "obs", "wyke"});
}

StrPtr QvfsxUtil::pathToVosPath(const StrPtr& path) {
  if (*path == "/") {
    return std::make_shared<std::string>();
  }
  if (!path->empty() && path->front() == '/') {
    return std::make_shared<std::string>(path->substr(1));
  }
  return std::make_shared<std::string>(*path);
}

StrPtr QvfsxUtil::getVosKey(const StrPtr& dir, const StrPtr& name) {
  if (QvoStrUtil::isEmpty(dir)) {
    return nullptr;
  }
  std::string full = *dir;
  if (!endsWithSlash(full)) {
    full.push_back('/');
  }
  if (name) {
    full += *name;
  }
  return pathToVosPath(std::make_shared<std::string>(std::move(full)));
}

StrPtr QvfsxUtil::getVosFullPath(const StrPtr& bucket, const StrPtr& dir, const StrPtr& name) {
  StrPtr key = getVosKey(dir, name);
  if (!key) {
    return nullptr;
  }
  return std::make_shared<std::string>("vos://" + (bucket ? *bucket : std::string()) + "/" + *key);
}

StrPtr QvfsxUtil::getMetadataDumpVosKey(const StrPtr& base, const StrPtr& dir, const StrPtr& name, int32_t n) {
  if (QvoStrUtil::isEmpty(base)) {
    return nullptr;
  }
  std::string key = *base;
  if (!endsWithSlash(key)) {
    key.push_back('/');
  }
  key += (dir ? *dir : std::string()) + "/inode_metadata_" + (name ? *name : std::string()) + "_" +
         std::to_string(n) + ".json";
  return pathToVosPath(std::make_shared<std::string>(std::move(key)));
}

QvoStringsPtr QvfsxUtil::getComponents(const StrPtr& path) {
  return QvoStrUtil::splitString(pathToVosPath(path), "/");
}

bool QvfsxUtil::hasTrailingSlash(const StrPtr& text) { return QvcomUtil::hasTrailingSlash(text); }

StrPtr QvfsxUtil::maybeAddTrailingSlash(const StrPtr& text) { return QvcomUtil::maybeAddTrailingSlash(text); }

StrPtr QvfsxUtil::ensureSlash(const StrPtr& text) {
  return endsWithSlash(*text) ? text : std::make_shared<std::string>(*text + "/");
}

StrPtr QvfsxUtil::stripSlash(const StrPtr& text) {
  if (text && text->size() > 1 && text->back() == '/') {
    return std::make_shared<std::string>(text->substr(0, text->size() - 1));
  }
  return text;
}

StrPtr QvfsxUtil::stripSlashDeep(const StrPtr& text) {
  if (!text || text->size() < 2 || text->back() != '/') {
    return text;
  }
  std::size_t end = text->size();
  while (end > 1 && (*text)[end - 1] == '/') {
    --end;
  }
  return std::make_shared<std::string>(text->substr(0, end));
}

StrPtr QvfsxUtil::pathToLegalPath(const StrPtr& path) { return QvcomUtil::pathToLegalPath(path); }

StrPtr QvfsxUtil::getParent(const StrPtr& path) { return QvcomUtil::getParent(path); }

StrPtr QvfsxUtil::getLastSection(const StrPtr& path) {
  if (*path == "/") {
    return std::make_shared<std::string>();
  }
  while (endsWithSlash(*path)) {
    path->pop_back();
  }
  const std::size_t slash = path->rfind('/');
  if (slash == std::string::npos) {
    return std::make_shared<std::string>();
  }
  return std::make_shared<std::string>(path->substr(slash + 1));
}

bool QvfsxUtil::acceptPath(const StrPtr& path, const StrPtr& prefix) {
  if (prefix->size() <= 1) {
    return true;
  }
  const std::size_t n = prefix->size() - 1;
  return path->compare(0, n, *prefix, 0, n) == 0;
}

StrPtr QvfsxUtil::joinBelow(const std::string& base, std::string_view rest) {
  // The path of a URI starts at the first "/" after its authority; a text without "://" is all path.
  const std::size_t scheme = base.find("://");
  const std::size_t pathAt = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::string joined = base;
  bool slash = false;
  if (pathAt != std::string::npos) {
    while (joined.size() > pathAt && joined.back() == '/') {
      joined.pop_back();
      slash = true;
    }
  }
  bool named = false;
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view name = rest.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    if (name == "." || name == "..") return nullptr;
    joined.push_back('/');
    joined.append(name);
    named = true;
  }
  if (!rest.empty() && rest.back() == '/') slash = true;
  if (slash && (!named || rest.back() == '/')) joined.push_back('/');
  return std::make_shared<std::string>(std::move(joined));
}

std::shared_ptr<QvfsxPath> QvfsxUtil::getRemoteUrl(const StrPtr& url) {
  if (!url || !acceptedAsUri(*url)) {
    return nullptr;
  }
  if (isObjectPath(url) || isHdfsPath(url) || isLocalPath(url)) {
    return std::make_shared<QvfsxPath>(url);
  }
  return nullptr;
}

StrPtr QvfsxUtil::getBackendFullPath(const StrPtr& url) {
  auto path = getRemoteUrl(url);
  if (!path || !path->isValid()) {
    return nullptr;
  }
  return std::make_shared<std::string>(path->toString());
}

StrPtr QvfsxUtil::getBackendPath(const StrPtr& url) {
  if (!url || !acceptedAsUri(*url)) {
    return nullptr;
  }
  if (isObjectPath(url) || isHdfsPath(url) || isLocalPath(url)) {
    return std::make_shared<std::string>(QvfsxPath(url).toString());
  }
  LOG(WARNING) << "Scheme not support transparent cache/archive currently.";
  return nullptr;
}

StrPtr QvfsxUtil::getBlockletId(const StrPtr& fileId, int32_t index) {
  return std::make_shared<std::string>((fileId ? *fileId : std::string()) + "-" + std::to_string(index));
}

namespace {

// The file id (before the last "-") or the index (after it) of a blocklet id; missing for a
// missing or empty id, and, with a warning naming `part`, for an id without "-".
StrPtr blockletIdPart(const StrPtr& id, bool fileId, const char* part) {
  if (QvoStrUtil::isEmpty(id)) {
    return nullptr;
  }
  const std::size_t dash = id->rfind('-');
  if (dash == std::string::npos) {
    LOG(WARNING) << "Failed to parse blockletId to " << part << ", wrong format for blockletId " << *id;
    return nullptr;
  }
  return std::make_shared<std::string>(fileId ? id->substr(0, dash) : id->substr(dash + 1));
}

}  // namespace

StrPtr QvfsxUtil::blockletId2BlobId(const StrPtr& id) { return blockletIdPart(id, true, "blobId"); }

StrPtr QvfsxUtil::blockletId2BlockletIdx(const StrPtr& id) { return blockletIdPart(id, false, "blockletIdx"); }

StrPtr QvfsxUtil::generateBlockletLocation(const StrPtr& address, const StrPtr& suffix) {
  std::string out = address ? *address : std::string();
  if (suffix) {
    out += "#" + *suffix;
  }
  return std::make_shared<std::string>(std::move(out));
}

StrPtr QvfsxUtil::generateBlockletLocation(const StrPtr& address, int32_t number) {
  return std::make_shared<std::string>((address ? *address : std::string()) + "#" + std::to_string(number));
}

void QvfsxUtil::parseBlockletLocation(const StrPtr& location, StrPtr& address, int32_t& number) {
  if (!location) {
    return;
  }
  QvoStrings pieces;
  QvoStrUtil::splitString(*location, "#", pieces);
  if (pieces.empty()) {
    return;
  }
  address = pieces[0];
  int32_t value = 0;
  if (pieces.size() >= 2 && readInt32(*pieces[1], value)) {
    number = value;
  }
}

std::shared_ptr<QvfsxBlockletGroupListProto> QvfsxUtil::convertSimpleBlock(
    const std::vector<std::shared_ptr<QvfsxSimpleBlockletInfoProto>>& infos) {
  auto groups = std::make_shared<QvfsxBlockletGroupListProto>();
  groups->setBlocks(std::make_shared<std::vector<std::shared_ptr<QvfsxBlockletGroupProto>>>());
  for (const auto& info : infos) {
    if (!info) {
      continue;
    }
    auto strings = std::make_shared<QvfsxStringListProto>();
    strings->addString(info->getHosts());
    auto group = std::make_shared<QvfsxBlockletGroupProto>();
    group->setLocationsData(strings->encode());
    groups->addBlock(group);
  }
  return groups;
}

StrPtr QvfsxUtil::getDataCacheTmpFileName(const StrPtr& name) {
  return std::make_shared<std::string>(std::string(DATA_CACHE_TMP_FILE_PREFIX) + *name + "_" +
                                       std::to_string(static_cast<uint64_t>(currentTimeMillis())));
}
