// Option keys of the assume-role credential source, used verbatim.
#pragma once

#include <memory>
#include <string>

class QvoOptions;

class QvoAuthConfigKeys {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  static const StrPtr AR_STS_ACCESS_KEY_ID;          // "assume.role.sts.accessKeyId"
  static const StrPtr AR_STS_ACCESS_KEY_SECRET;      // "assume.role.sts.accessKeySecret"
  static const StrPtr AR_STS_ENDPOINT;               // "assume.role.sts.endpoint"
  static const StrPtr AR_ROLE_ARN;                   // "assume.role.roleArn"
  static const StrPtr AR_ROLE_SESSION_NAME;          // "assume.role.roleSessionName"
  static const StrPtr AR_POLICY;                     // "assume.role.policy"
  static const StrPtr AR_DURATION_SECONDS;           // "assume.role.durationSeconds"
  static const StrPtr AR_ASSUME_ROLE_FOR;            // "assume.role.assumeRoleFor"
  static const StrPtr AR_STS_RETRY_COUNT;            // "assume.role.retry.count"
  static const StrPtr AR_STS_RETRY_INTERVAL_MILLIS;  // "assume.role.retry.interval.mills"

  // The key's value as a new string; empty (never null) for null options, an empty key or a
  // missing entry.
  static StrPtr getProviderProperty(const std::shared_ptr<QvoOptions>& options, const StrPtr& key);
};
