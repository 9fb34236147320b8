#include "helpers/client_test_support.h"

#include <stdexcept>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_store_core.h"

namespace client_test {

std::shared_ptr<QvoAuthCredentials> SteeredProvider::getCredentials(std::shared_ptr<QvoHandleCtx> ctx,
                                                                    std::shared_ptr<QvoAuthCredentialsOptions> options) {
  requests_.fetch_add(1);
  std::lock_guard<std::mutex> lock(mutex_);
  const bool forced = options && options->isForceUpdate();
  if (forced) forced_.fetch_add(1);
  if (failCode_ != 0 && (forced || !failForcedOnly_)) {
    ctx->setError(failCode_, failMessage_);
    return nullptr;
  }
  if (forced) {
    if (index_ + 1 < records_.size()) ++index_;
  }
  const Credential& c = records_.at(index_);
  return std::make_shared<QvoAuthCredentials>(std::make_shared<std::string>(c.accessKeyId),
                                              std::make_shared<std::string>(c.secret),
                                              std::make_shared<std::string>(c.token));
}

qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> SteeredProvider::asyncGetCredentials(
    std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) {
  co_return getCredentials(ctx, options);
}

void SteeredProvider::failWith(int32_t code, std::string message, bool forcedOnly) {
  std::lock_guard<std::mutex> lock(mutex_);
  failCode_ = code;
  failForcedOnly_ = forcedOnly;
  failMessage_ = std::move(message);
}

void SteeredProviderOptions::registerType() {
  static const bool registered = [] {
    auto repository = QvoStoreCore::getInstance().getCloudAuthService()->getCloudAuthRepository();
    repository->registerIdentityFunc("CLIENTTEST", [](auto, auto options) { return *options->getCacheKey(); });
    repository->registerCreateFunc("CLIENTTEST", [](auto, std::shared_ptr<QvoAuthCredentialsProviderOptions> o)
                                                     -> std::shared_ptr<QvoAuthCredentialsProvider> {
      auto options = std::dynamic_pointer_cast<SteeredProviderOptions>(o);
      return options ? options->provider() : nullptr;
    });
    return true;
  }();
  (void)registered;
}

RecordingSleepClock::~RecordingSleepClock() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void RecordingSleepClock::after(Duration d, qvrt::coro::Executor*, std::function<void()> fire) {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  threads_.emplace_back([fire = std::move(fire)] { fire(); });
}

std::vector<int64_t> RecordingSleepClock::waitsMillis() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_;
}

void RecordingSleepClock::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.clear();
}

ScopedRecordingClock::ScopedRecordingClock() : previous_(qvrt::coro::setSleepClock(clock_)) {}

ScopedRecordingClock::~ScopedRecordingClock() { qvrt::coro::setSleepClock(previous_); }

std::shared_ptr<QvdcObjectHttpOptions> optionsFor(const std::string& endpoint, QvdcObjectType dialect,
                                                  std::shared_ptr<QvoAuthCredentialsProviderOptions> credentials) {
  auto options = std::make_shared<QvdcObjectHttpOptions>(std::make_shared<std::string>(endpoint), std::move(credentials));
  options->setObjectType(dialect);
  options->setRetryCount(3);
  options->setRetryInterval(500);
  return options;
}

std::shared_ptr<QvoAuthCredentialsProviderOptions> fixedKeys(const std::string& ak, const std::string& secret,
                                                             const std::string& token) {
  return std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(
      std::make_shared<std::string>(ak), std::make_shared<std::string>(secret), std::make_shared<std::string>(token));
}

std::string uniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(++counter);
}

std::shared_ptr<QvdcObjectHttpClient> clientFor(const std::shared_ptr<QvdcObjectHttpOptions>& options,
                                               std::shared_ptr<QvoHandleCtx> ctx) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  return std::dynamic_pointer_cast<QvdcObjectHttpClient>(
      QvoStoreCore::getInstance().getHttpClientService()->getHttpClient(ctx, options));
}

std::shared_ptr<QvdcObjectHttpRequest> objectRequest(QvdcObjectType dialect, QvoHttpMethod method,
                                                     const std::string& bucket, const std::string& key,
                                                     const std::shared_ptr<QvdcObjectHttpOptions>& options) {
  auto request = std::make_shared<QvdcObjectHttpRequest>();
  request->setObjectType(dialect);
  request->setMethod(method);
  request->setOperation(method == QvoHttpMethod::PUT ? QvdcObjectOperationType::PutObject
                                                      : QvdcObjectOperationType::GetObject);
  request->setBucket(std::make_shared<std::string>(bucket));
  request->setObject(std::make_shared<std::string>(key));
  request->setEndpoint(options->getEndpoint());
  request->setEnableHttps(options->getEnableHttps());
  request->setSignerVersion(options->getSignerVersion());
  request->setSecondLevelDomain(options->isSecondLevelDomain());
  if (!QvoStrUtil::isEmpty(options->getS3SldSignedEndpoint())) {
    request->setS3SldSignedEndpoint(options->getS3SldSignedEndpoint());
  }
  return request;
}

LoopbackStore::LoopbackStore(qvo::testing::ObjectDialect dialect,
                             std::vector<qvo::testing::ObjectCredential> credentials)
    : dialect_(dialect == qvo::testing::ObjectDialect::kVos ? QvdcObjectType::Vos : QvdcObjectType::S3) {
  qvo::testing::FakeObjectStore::Options o;
  o.dialect = dialect;
  o.credentials = std::move(credentials);
  store_ = std::make_unique<qvo::testing::FakeObjectStore>(o);
  store_->createBucket("alpha");
  endpoint_ = "localhost:" + std::to_string(store_->server().port());
  if (!QvoHttpTransportSettings::setConnectTo({"alpha." + endpoint_ + ":127.0.0.1:"})) {
    throw std::runtime_error("connect-to rule refused");
  }
}

LoopbackStore::~LoopbackStore() { QvoHttpTransportSettings::setConnectTo({}); }

}  // namespace client_test
