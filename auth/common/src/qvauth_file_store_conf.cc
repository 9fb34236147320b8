#include "auth/common/qvauth_file_store_conf.h"

#include "auth/common/qvauth_common_util.h"
#include "auth/common/qvauth_path.h"
#include "core/vev2_glog.h"

bool QvauthFileStoreConf::setKv(Kv value) {
  kv = std::move(value);
  return refresh();
}

bool QvauthFileStoreConf::refresh() {
  auto name = QvauthCommonUtil::getLocalUser();
  if (!name) return false;
  user = std::move(name);
  return true;
}

std::string QvauthFileStoreConf::getValue(const std::string& key, const char* def) const {
  auto it = kv.find(key);
  if (it != kv.end()) return it->second;
  return def != nullptr ? def : "";
}

const std::string* QvauthFileStoreConf::findLayered(const std::string& scheme, const std::string& bucket,
                                                    std::string_view key) const {
  if (scheme.empty() || bucket.empty()) return nullptr;
  // Keys are composed in a buffer kept per thread: no allocation once it has grown.
  thread_local std::string name;
  name.assign("fs.").append(scheme).append(".bucket.").append(bucket).append(".").append(key);
  auto it = kv.find(name);
  if (it != kv.end()) {
    VLOG(99) << "get filestore conf " << name << " for scheme " << scheme << " bucket " << bucket;
    return &it->second;
  }
  name.assign("fs.").append(scheme).append(".").append(key);
  it = kv.find(name);
  if (it != kv.end()) {
    VLOG(99) << "get filestore conf " << name << " for scheme " << scheme;
    return &it->second;
  }
  return nullptr;
}

std::string QvauthFileStoreConf::getValue(const std::string& scheme, const std::string& bucket, std::string_view key,
                                          const char* def) const {
  if (const std::string* value = findLayered(scheme, bucket, key)) return *value;
  return def != nullptr ? def : "";
}

bool QvauthFileStoreConf::getCredentials(const std::shared_ptr<QvauthPath>& path, StrPtr& accessKeyId,
                                         StrPtr& accessKeySecret, StrPtr& securityToken) const {
  if (!path || !path->isValid()) return false;
  const std::string scheme = path->getScheme();
  const std::string bucket = path->getBucket();
  if (scheme.empty() || bucket.empty()) return false;
  const std::string* id = findLayered(scheme, bucket, "accessKeyId");
  const std::string* secret = findLayered(scheme, bucket, "accessKeySecret");
  const std::string* token = findLayered(scheme, bucket, "securityToken");
  if (id == nullptr || id->empty() || secret == nullptr || secret->empty()) return false;
  accessKeyId = std::make_shared<std::string>(*id);
  accessKeySecret = std::make_shared<std::string>(*secret);
  securityToken = token != nullptr ? std::make_shared<std::string>(*token) : std::make_shared<std::string>();
  return true;
}
