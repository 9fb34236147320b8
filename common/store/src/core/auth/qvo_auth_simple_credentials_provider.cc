#include "core/auth/qvo_auth_simple_credentials_provider.h"

#include <cstdio>
#include <string>

#include "core/auth/qvo_auth_hash.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"

QvoAuthSimpleCredentialsProviderOptions::QvoAuthSimpleCredentialsProviderOptions(StrPtr accessKeyId,
                                                                                 StrPtr accessKeySecret)
    : _credentials(std::make_shared<QvoAuthCredentials>(std::move(accessKeyId), std::move(accessKeySecret))) {}

QvoAuthSimpleCredentialsProviderOptions::QvoAuthSimpleCredentialsProviderOptions(StrPtr accessKeyId,
                                                                                 StrPtr accessKeySecret,
                                                                                 StrPtr securityToken)
    : _credentials(std::make_shared<QvoAuthCredentials>(std::move(accessKeyId), std::move(accessKeySecret),
                                                        std::move(securityToken))) {}

QvoAuthSimpleCredentialsProviderOptions::QvoAuthSimpleCredentialsProviderOptions(
    const std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions>& other) {
  if (other && other->_credentials) _credentials = std::make_shared<QvoAuthCredentials>(other->_credentials);
}

std::shared_ptr<std::string> QvoAuthSimpleCredentialsProviderOptions::getCacheKey() const {
  if (!_credentials) return std::make_shared<std::string>("AK:EMPTY");
  uint64_t h = qvo_auth::combineHash(0, _credentials->getAccessKeySecret());
  h = qvo_auth::combineHash(h, _credentials->getSecurityToken());
  // Asked on every request signed with these options: composed without a stream.
  std::string key = "AK:";
  key.append(QvoStrUtil::toPrint(_credentials->getAccessKeyId())).append(";SK-HASH:").append(std::to_string(h));
  return std::make_shared<std::string>(std::move(key));
}

QvoAuthSimpleCredentialsProvider::Registrator::Registrator() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto repository = QvoStoreCore::getInstance().getCloudAuthService()->getCloudAuthRepository();
    repository->registerIdentityFunc("SIMPLE", &QvoAuthSimpleCredentialsProvider::identify);
    repository->registerCreateFunc("SIMPLE", &QvoAuthSimpleCredentialsProvider::create);
  });
}

std::string QvoAuthSimpleCredentialsProvider::identify(std::shared_ptr<QvoHandleCtx>,
                                                       std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
  std::string identity = "TYPE:SIMPLE";
  if (options) {
    auto key = options->getCacheKey();
    if (!QvoStrUtil::isEmpty(key)) identity += ";" + *key;
  }
  return identity;
}

std::shared_ptr<QvoAuthCredentialsProvider> QvoAuthSimpleCredentialsProvider::create(
    std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
  auto provider = std::make_shared<QvoAuthSimpleCredentialsProvider>();
  provider->init(std::move(ctx), std::move(options));
  return provider;
}

void QvoAuthSimpleCredentialsProvider::init(std::shared_ptr<QvoHandleCtx> ctx,
                                            std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
  auto simpleOptions = std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(options);
  if (!simpleOptions) {
    char text[200];
    std::snprintf(text, sizeof(text), "%s:%s(%d) - %s null", "qvo_auth_simple_credentials_provider.cc", "init",
                  __LINE__, "simpleOptions");
    if (ctx) ctx->setError(23003, text);
    return;
  }
  _credentials = simpleOptions->getCredentials();
}

std::shared_ptr<QvoAuthCredentials> QvoAuthSimpleCredentialsProvider::getCredentials(
    std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoAuthCredentialsOptions>) {
  if (!_credentials) LOG(WARNING) << "shouldn't be here, credentials is null";
  return _credentials;
}

qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> QvoAuthSimpleCredentialsProvider::asyncGetCredentials(
    std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) {
  co_return getCredentials(std::move(ctx), std::move(options));
}
