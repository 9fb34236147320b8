#include "core/qvo_auth_credentials.h"

#include <openssl/evp.h>

#include <string_view>

namespace {

QvoSharedString orEmpty(QvoSharedString s) { return s ? std::move(s) : QvoStrUtil::toPtr(); }

QvoSharedString copyOf(const QvoSharedString& s) { return s ? std::make_shared<std::string>(*s) : nullptr; }

}  // namespace

QvoAuthCredentials::QvoAuthCredentials()
    : accessKeyId_(QvoStrUtil::toPtr()), accessKeySecret_(QvoStrUtil::toPtr()), securityToken_(QvoStrUtil::toPtr()) {}

QvoAuthCredentials::QvoAuthCredentials(QvoSharedString accessKeyId, QvoSharedString accessKeySecret)
    : QvoAuthCredentials(std::move(accessKeyId), std::move(accessKeySecret), nullptr, 0) {}

QvoAuthCredentials::QvoAuthCredentials(QvoSharedString accessKeyId, QvoSharedString accessKeySecret,
                                       QvoSharedString securityToken)
    : QvoAuthCredentials(std::move(accessKeyId), std::move(accessKeySecret), std::move(securityToken), 0) {}

QvoAuthCredentials::QvoAuthCredentials(QvoSharedString accessKeyId, QvoSharedString accessKeySecret,
                                       QvoSharedString securityToken, int64_t lastUpdatedTime)
    : accessKeyId_(orEmpty(std::move(accessKeyId))),
      accessKeySecret_(orEmpty(std::move(accessKeySecret))),
      securityToken_(orEmpty(std::move(securityToken))),
      lastUpdatedTime_(lastUpdatedTime) {}

QvoAuthCredentials::QvoAuthCredentials(const std::shared_ptr<QvoAuthCredentials>& other) {
  if (!other) return;
  accessKeyId_ = copyOf(other->accessKeyId_);
  accessKeySecret_ = copyOf(other->accessKeySecret_);
  securityToken_ = copyOf(other->securityToken_);
  expiration_ = copyOf(other->expiration_);
  lastUpdatedTime_ = other->lastUpdatedTime_;
}

bool QvoAuthCredentials::isEmpty() const { return QvoStrUtil::isEmpty(accessKeyId_) && QvoStrUtil::isEmpty(accessKeySecret_); }

bool QvoAuthCredentials::equals(const std::shared_ptr<QvoAuthCredentials>& a,
                                const std::shared_ptr<QvoAuthCredentials>& b) {
  if (!a || !b) return !a && !b;
  return QvoStrUtil::equals(a->accessKeyId_, b->accessKeyId_) &&
         QvoStrUtil::equals(a->accessKeySecret_, b->accessKeySecret_) &&
         QvoStrUtil::equals(a->securityToken_, b->securityToken_);
}

const std::string& QvoAuthCredentials::getSecretDigest() const {
  std::call_once(secretDigestOnce_, [this] {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const std::string_view secret = accessKeySecret_ ? std::string_view(*accessKeySecret_) : std::string_view();
    if (EVP_Digest(secret.data(), secret.size(), out, &n, EVP_sha256(), nullptr) == 1) {
      secretDigest_.assign(reinterpret_cast<const char*>(out), n);
    }
  });
  return secretDigest_;
}
