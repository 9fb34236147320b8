// Options of the refreshing credential provider: the provider endpoint that names the credential
// source, the token format and the provider properties the source reads.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_class_export.h"
#include "core/qvo_auth_credentials_provider_options.h"

class QvoOptions;

class QVO_CLASS_EXPORT QvoAuthStsCredentialsProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // The given objects are kept, not copied.
  QvoAuthStsCredentialsProviderOptions(StrPtr providerEndpoint, StrPtr tokenFormat);
  QvoAuthStsCredentialsProviderOptions(StrPtr providerEndpoint, StrPtr tokenFormat,
                                       std::shared_ptr<QvoOptions> properties);
  // Deep copy; from null: endpoint "GZR_ROLE", format "JSON", no maps.
  explicit QvoAuthStsCredentialsProviderOptions(const std::shared_ptr<QvoAuthStsCredentialsProviderOptions>& other);
  ~QvoAuthStsCredentialsProviderOptions() override = default;

  std::string type() const override { return "STS"; }
  // "STS", "PYX", "GZR_ROLE", "SECRETS", "ASSUME_ROLE", "GENERAL_<plug-in>" or "OTHERS".
  std::string getProviderType() const override;
  // "PROVIDER:" + endpoint + "?FORMAT=" + format [+ "&HASH=" + hash of the properties]. The
  // query part of the endpoint may carry keys and enters the key only as a hash.
  std::shared_ptr<std::string> getCacheKey() const override;
  // The cache key with the endpoint cut before its "?": what log lines show.
  std::string getTokenKey() const;

  bool isAssumeRole() const;

  const StrPtr& getProviderEndpoint() const { return _providerEndpoint; }
  const StrPtr& getTokenFormat() const { return _tokenFormat; }
  const std::shared_ptr<QvoOptions>& getProperties() const { return _properties; }
  void setProperties(std::shared_ptr<QvoOptions> properties) { _properties = std::move(properties); }
  const std::shared_ptr<QvoOptions>& getSecondProperties() const { return _secondProperties; }
  void setSecondProperties(std::shared_ptr<QvoOptions> properties) { _secondProperties = std::move(properties); }

 private:
  StrPtr _tokenFormat;
  StrPtr _providerEndpoint;
  std::shared_ptr<QvoOptions> _properties;
  std::shared_ptr<QvoOptions> _secondProperties;
};
