// Provider options that name a token-service style credential provider by its endpoint and the
// format of the tokens it hands out.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_auth_credentials_provider_options.h"

class QvoAuthStsCredentialsProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  QvoAuthStsCredentialsProviderOptions(std::shared_ptr<std::string> providerEndpoint,
                                       std::shared_ptr<std::string> tokenFormat)
      : _providerEndpoint(std::move(providerEndpoint)), _tokenFormat(std::move(tokenFormat)) {}

  std::string type() const override { return "STS"; }
  std::string getProviderType() const override { return "STS"; }
  // A digest of endpoint and format: an endpoint may carry encoded keys.
  std::shared_ptr<std::string> getCacheKey() const override;

  const std::shared_ptr<std::string>& getProviderEndpoint() const { return _providerEndpoint; }
  const std::shared_ptr<std::string>& getTokenFormat() const { return _tokenFormat; }

 private:
  std::shared_ptr<std::string> _providerEndpoint;
  std::shared_ptr<std::string> _tokenFormat;
};
