// Provider options that carry fixed credentials.
#pragma once

#include <memory>
#include <string>

#include "core/auth/qvo_auth_credentials.h"
#include "core/qvo_auth_credentials_provider_options.h"

class QvoAuthSimpleCredentialsProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  QvoAuthSimpleCredentialsProviderOptions(std::shared_ptr<std::string> accessKeyId,
                                          std::shared_ptr<std::string> accessKeySecret)
      : _credentials(std::make_shared<QvoAuthCredentials>(std::move(accessKeyId), std::move(accessKeySecret))) {}
  QvoAuthSimpleCredentialsProviderOptions(std::shared_ptr<std::string> accessKeyId,
                                          std::shared_ptr<std::string> accessKeySecret,
                                          std::shared_ptr<std::string> securityToken)
      : _credentials(std::make_shared<QvoAuthCredentials>(std::move(accessKeyId), std::move(accessKeySecret),
                                                          std::move(securityToken))) {}

  std::string type() const override { return "SIMPLE"; }
  std::string getProviderType() const override { return "SIMPLE"; }
  // A digest of the credentials; never the keys themselves.
  std::shared_ptr<std::string> getCacheKey() const override;

  const std::shared_ptr<QvoAuthCredentials>& getCredentials() const { return _credentials; }

 private:
  std::shared_ptr<QvoAuthCredentials> _credentials;
};
