#include "core/auth/qvo_auth_config_keys.h"

#include "core/qvo_options.h"

namespace {
QvoAuthConfigKeys::StrPtr key(const char* text) { return std::make_shared<std::string>(text); }
}  // namespace

const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_STS_ACCESS_KEY_ID = key("assume.role.sts.accessKeyId");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_STS_ACCESS_KEY_SECRET = key("assume.role.sts.accessKeySecret");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_STS_ENDPOINT = key("assume.role.sts.endpoint");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_ROLE_ARN = key("assume.role.roleArn");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_ROLE_SESSION_NAME = key("assume.role.roleSessionName");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_POLICY = key("assume.role.policy");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_DURATION_SECONDS = key("assume.role.durationSeconds");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_ASSUME_ROLE_FOR = key("assume.role.assumeRoleFor");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_STS_RETRY_COUNT = key("assume.role.retry.count");
const QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::AR_STS_RETRY_INTERVAL_MILLIS =
    key("assume.role.retry.interval.mills");

QvoAuthConfigKeys::StrPtr QvoAuthConfigKeys::getProviderProperty(const std::shared_ptr<QvoOptions>& options,
                                                                 const StrPtr& key) {
  if (!options || !key || key->empty()) return std::make_shared<std::string>();
  return std::make_shared<std::string>(options->getString(*key, ""));
}
