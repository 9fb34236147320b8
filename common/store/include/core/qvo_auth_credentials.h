// Credentials that request signers read: access key id, secret and, for temporary credentials, a
// security token. Always held through shared pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvo_str_util.h"

class QvoAuthCredentials {
 public:
  // Key, secret and token empty; no expiration; time 0.
  QvoAuthCredentials();
  // An absent argument becomes a new empty string; a present one is shared, not copied.
  QvoAuthCredentials(QvoSharedString accessKeyId, QvoSharedString accessKeySecret);
  QvoAuthCredentials(QvoSharedString accessKeyId, QvoSharedString accessKeySecret, QvoSharedString securityToken);
  QvoAuthCredentials(QvoSharedString accessKeyId, QvoSharedString accessKeySecret, QvoSharedString securityToken,
                     int64_t lastUpdatedTime);
  // Deep copy: present strings are copied into new strings, absent ones stay absent. From null:
  // every string absent and time 0.
  explicit QvoAuthCredentials(const std::shared_ptr<QvoAuthCredentials>& other);

  const QvoSharedString& getAccessKeyId() const { return accessKeyId_; }
  const QvoSharedString& getAccessKeySecret() const { return accessKeySecret_; }
  const QvoSharedString& getSecurityToken() const { return securityToken_; }
  const QvoSharedString& getExpiration() const { return expiration_; }
  int64_t getLastUpdatedTime() const { return lastUpdatedTime_; }

  void setExpiration(QvoSharedString expiration) { expiration_ = std::move(expiration); }
  void setLastUpdatedTime(int64_t millis) { lastUpdatedTime_ = millis; }

  // True when both the key id and the secret are absent or empty; the token is not looked at.
  bool isEmpty() const;
  // Both null, or key id, secret and token pairwise equal (absent equals only absent); the
  // expiration and the time are not compared.
  static bool equals(const std::shared_ptr<QvoAuthCredentials>& a, const std::shared_ptr<QvoAuthCredentials>& b);

  // SHA-256 of the secret (32 raw bytes), for caches that must not hold the secret itself: worked
  // out at the first call and kept, as the secret does not change once the credentials are made.
  const std::string& getSecretDigest() const;

 private:
  QvoSharedString accessKeyId_;
  QvoSharedString accessKeySecret_;
  QvoSharedString securityToken_;
  QvoSharedString expiration_;
  int64_t lastUpdatedTime_ = 0;
  mutable std::once_flag secretDigestOnce_;
  mutable std::string secretDigest_;
};
