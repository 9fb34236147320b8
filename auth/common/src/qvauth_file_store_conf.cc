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

std::string QvauthFileStoreConf::getValue(const std::string& scheme, const std::string& bucket,
                                          const std::string& key, const char* def) const {
  const std::string fallback = def != nullptr ? def : "";
  if (scheme.empty() || bucket.empty()) return fallback;
  const std::string bucketKey = "fs." + scheme + ".bucket." + bucket + "." + key;
  auto it = kv.find(bucketKey);
  if (it != kv.end()) {
    VLOG(99) << "get filestore conf " << bucketKey << " for scheme " << scheme << " bucket " << bucket;
    return it->second;
  }
  const std::string schemeKey = "fs." + scheme + "." + key;
  it = kv.find(schemeKey);
  if (it != kv.end()) {
    VLOG(99) << "get filestore conf " << schemeKey << " for scheme " << scheme;
    return it->second;
  }
  return fallback;
}

bool QvauthFileStoreConf::getCredentials(const std::shared_ptr<QvauthPath>& path, StrPtr& accessKeyId,
                                         StrPtr& accessKeySecret, StrPtr& securityToken) const {
  if (!path || !path->isValid()) return false;
  const std::string scheme = path->getScheme();
  const std::string bucket = path->getBucket();
  if (scheme.empty() || bucket.empty()) return false;
  std::string id = getValue(scheme, bucket, "accessKeyId", "");
  std::string secret = getValue(scheme, bucket, "accessKeySecret", "");
  std::string token = getValue(scheme, bucket, "securityToken", "");
  if (id.empty() || secret.empty()) return false;
  accessKeyId = std::make_shared<std::string>(std::move(id));
  accessKeySecret = std::make_shared<std::string>(std::move(secret));
  securityToken = std::make_shared<std::string>(std::move(token));
  return true;
}
