// A set of cloud credentials: access key id, access key secret and an optional security token.
#pragma once

#include <memory>
#include <string>

class QvoAuthCredentials {
 public:
  QvoAuthCredentials(std::shared_ptr<std::string> accessKeyId, std::shared_ptr<std::string> accessKeySecret,
                     std::shared_ptr<std::string> securityToken = nullptr)
      : _accessKeyId(std::move(accessKeyId)),
        _accessKeySecret(std::move(accessKeySecret)),
        _securityToken(std::move(securityToken)) {}

  const std::shared_ptr<std::string>& getAccessKeyId() const { return _accessKeyId; }
  const std::shared_ptr<std::string>& getAccessKeySecret() const { return _accessKeySecret; }
  // Null when none was given.
  const std::shared_ptr<std::string>& getSecurityToken() const { return _securityToken; }

 private:
  std::shared_ptr<std::string> _accessKeyId;
  std::shared_ptr<std::string> _accessKeySecret;
  std::shared_ptr<std::string> _securityToken;
};
