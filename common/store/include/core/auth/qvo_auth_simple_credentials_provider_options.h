// Options of the static access-key provider: one fixed credentials record.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_class_export.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_auth_credentials_provider_options.h"

class QVO_CLASS_EXPORT QvoAuthSimpleCredentialsProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvoAuthSimpleCredentialsProviderOptions(StrPtr accessKeyId, StrPtr accessKeySecret);
  QvoAuthSimpleCredentialsProviderOptions(StrPtr accessKeyId, StrPtr accessKeySecret, StrPtr securityToken);
  // A deep copy of the source's record; null source: no record.
  explicit QvoAuthSimpleCredentialsProviderOptions(const std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions>& other);
  ~QvoAuthSimpleCredentialsProviderOptions() override = default;

  std::string type() const override { return "SIMPLE"; }
  std::string getProviderType() const override { return "SIMPLE"; }
  // "AK:" + key id + ";SK-HASH:" + a hash of secret and token ("AK:EMPTY" without a record).
  std::shared_ptr<std::string> getCacheKey() const override;

  const std::shared_ptr<QvoAuthCredentials>& getCredentials() const { return _credentials; }

 private:
  std::shared_ptr<QvoAuthCredentials> _credentials;
};
