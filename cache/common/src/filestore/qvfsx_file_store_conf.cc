#include "filestore/qvfsx_file_store_conf.h"

#include <string>

#include "common/qvfsx_util.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "format/qvfsx_path.h"

namespace {

bool validPath(const std::shared_ptr<QvfsxPath>& path) { return path != nullptr && path->isValid(); }

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string QvfsxFileStoreConf::getValue(const std::string& scheme, const std::string& bucket, const std::string& key,
                                         const char* def) const {
  if (scheme.empty() || bucket.empty()) {
    return def;
  }
  enum Scope { kBucket, kScheme, kGlobal };
  static const char* const kFamilies[] = {"zidarizivi.", "vozedevo."};
  // One key buffer for every candidate, tried in order: bucket, scheme and global keys of each
  // family, then the namespace keys.
  std::string k;
  k.reserve(32 + scheme.size() + bucket.size() + key.size());
  const std::string* value = nullptr;
  const auto tried = [&](Scope scope) {
    auto it = kv.find(k);
    if (it == kv.end()) return false;
    if (VLOG_IS_ON(99)) {
      if (scope == kBucket) {
        VLOG(99) << "get filestore conf " << k << " for scheme " << scheme << " bucket " << bucket;
      } else if (scope == kScheme) {
        VLOG(99) << "get filestore conf " << k << " for scheme " << scheme;
      } else {
        VLOG(99) << "get default filestore conf " << k;
      }
    }
    value = &it->second;
    return true;
  };
  for (const char* f : kFamilies) {
    k.assign(f).append(scheme).append(".bucket.").append(bucket).append(".").append(key);
    if (tried(kBucket)) return *value;
    k.assign(f).append(scheme).append(".").append(bucket).append(".").append(key);
    if (tried(kScheme)) return *value;
    k.assign(f).append(scheme).append(".").append(key);
    if (tried(kScheme)) return *value;
    k.assign(f).append("filestore.").append(key);
    if (tried(kGlobal)) return *value;
  }
  for (const char* f : kFamilies) {
    k.assign(f).append(scheme).append(".namespace.").append(bucket).append(".").append(key);
    if (tried(kBucket)) return *value;
  }
  return def;
}

std::string QvfsxFileStoreConf::getValue(const std::string& key, const char* def) const {
  auto it = kv.find(key);
  return it == kv.end() ? std::string(def) : it->second;
}

void QvfsxFileStoreConf::setKv(const Map& map) {
  kv = map;
  refresh();
}

void QvfsxFileStoreConf::refresh() {
  std::string name;
  std::string error;
  if (!QvfsxUtil::getLocalUser(name, &error)) {
    LOG(WARNING) << error;
    return;
  }
  user = std::make_shared<std::string>(std::move(name));
}

QvfsxFileStoreConf::StrPtr QvfsxFileStoreConf::getUser(const std::shared_ptr<QvfsxPath>& path) const {
  if (!validPath(path)) {
    return std::make_shared<std::string>();
  }
  std::string found = getValue(path->getScheme(), path->getBucket(), "user", "");
  if (found.empty()) {
    LOG(WARNING) << "can not find user in configuration, user default local user.";
    return user;
  }
  return std::make_shared<std::string>(std::move(found));
}

bool QvfsxFileStoreConf::getEndpoint(const std::shared_ptr<QvfsxPath>& path, StrPtr& out) const {
  if (!validPath(path) || path->getScheme().empty() || path->getBucket().empty()) {
    return false;
  }
  std::string own = path->getEndpoint();
  if (!own.empty()) {
    out = std::make_shared<std::string>(std::move(own));
    return true;
  }
  std::string found = getValue(path->getScheme(), path->getBucket(), "endpoint", "");
  if (found.empty()) {
    return false;
  }
  out = std::make_shared<std::string>(std::move(found));
  return true;
}

bool QvfsxFileStoreConf::getCredentials(const std::shared_ptr<QvfsxPath>& path, StrPtr& id, StrPtr& secret,
                                        StrPtr& token) const {
  if (!validPath(path) || path->getScheme().empty() || path->getBucket().empty()) {
    return false;
  }
  const std::string scheme = path->getScheme();
  const std::string bucket = path->getBucket();
  std::string keyId = getValue(scheme, bucket, "accessKeyId", "");
  std::string keySecret = getValue(scheme, bucket, "accessKeySecret", "");
  std::string securityToken = getValue(scheme, bucket, "securityToken", "");
  if (keyId.empty() || keySecret.empty()) {
    return false;
  }
  id = std::make_shared<std::string>(std::move(keyId));
  secret = std::make_shared<std::string>(std::move(keySecret));
  token = std::make_shared<std::string>(std::move(securityToken));
  return true;
}

bool QvfsxFileStoreConf::checkWykeBucket(const std::shared_ptr<QvfsxPath>& path) const {
  if (!validPath(path)) {
    return false;
  }
  const std::string scheme = path->getScheme();
  if (scheme == "wyke") {
    return true;
  }
  if (scheme == "vos" && !path->getBucket().empty()) {
    return QvoStrUtil::isTrue(
        std::make_shared<std::string>(getValue(scheme, path->getBucket(), "data.lake.storage.enable", "")));
  }
  return false;
}

bool QvfsxFileStoreConf::getHdfsHAConf(const std::string& nameService, std::string& names,
                                       std::vector<std::pair<std::string, std::string>>& list) const {
  std::string value = getValue("hdfs", nameService, "dfs.ha.namenodes", "");
  if (value.empty()) {
    return false;
  }
  names = value;
  size_t wanted = 0;
  size_t begin = 0;
  while (begin <= value.size()) {
    size_t end = value.find(',', begin);
    if (end == std::string::npos) {
      end = value.size();
    }
    std::string name = trimmed(value.substr(begin, end - begin));
    begin = end + 1;
    if (name.empty()) {
      continue;
    }
    ++wanted;
    std::string address = getValue("hdfs", nameService, "dfs.namenode.rpc-address." + name, "");
    if (!address.empty()) {
      list.emplace_back(name, std::move(address));
    }
  }
  return list.size() == wanted;
}

void QvfsxFileStoreConf::printKv(const Map& map) {
  if (!VLOG_IS_ON(99)) {
    return;
  }
  for (const auto& [key, value] : map) {
    const bool secret = QvoStrUtil::isEndWith(key, "accessKeySecret") || QvoStrUtil::isEndWith(key, "securityToken") ||
                        QvoOptions::isSecretKey(key);
    VLOG(99) << key << " -> " << (secret ? std::string("******") : value);
  }
}
