#include "core/kyt/qvdc_kyt_client_impl_base.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/kyt/coreimpl/kyt_client.h"
#include "core/qvcom_util.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_kyt_options.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

using namespace corvane::columba;

namespace {

constexpr int32_t kMaxAttempts = 10;

std::string replaceAll(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

}  // namespace

QvdcKytClientImplBase::QvdcKytClientImplBase(std::shared_ptr<QvoKytOptions> options, std::string tableName)
    : options(std::move(options)),
      tableName(replaceAll(replaceAll(std::move(tableName), '-', '_'), '.', '_')),
      sleepMs([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      random([] { return thread_safe_rand_uint32(); }) {}

QvdcKytClientImplBase::~QvdcKytClientImplBase() = default;

void QvdcKytClientImplBase::setWaitFunctions(SleepFunction sleep, RandomFunction rand) {
  if (sleep) sleepMs = std::move(sleep);
  if (rand) random = std::move(rand);
}

bool QvdcKytClientImplBase::init() {
  credentialProviderOptions = options->getCredentialsProviderOptions();
  if (!credentialProviderOptions) {
    LOG(ERROR) << "get credential failed when init kyt client, no credential provider options";
    return false;
  }
  const auto& service = QvoStoreCore::getInstance().getCloudAuthService();
  auto ctx = std::make_shared<QvoHandleCtx>();
  credentialProvider = service->getCredentialProvider(ctx, credentialProviderOptions);
  if (!ctx->isOk()) {
    auto status = ctx->getStatus();
    LOG(ERROR) << "get credential failed when init kyt client, "
               << QvoStrUtil::toPrint(status ? status->errMsg() : QvoSharedString());
    return false;
  }
  if (!credentialProvider) {
    LOG(ERROR) << "get credential failed when init kyt client, no credential provider";
    return false;
  }
  return initKytClient();
}

bool QvdcKytClientImplBase::initKytClient() {
  auto credentialsOptions = std::make_shared<QvoAuthCredentialsOptions>();
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto credentials = credentialProvider->getCredentials(ctx, credentialsOptions);
  if (!credentials) {
    LOG(ERROR) << "get credential failed when init kyt client, the provider gave no credentials";
    return false;
  }
  accessKeyId = QvoStrUtil::toStrAllowingEmtpy(credentials->getAccessKeyId());
  accessKeySecret = QvoStrUtil::toStrAllowingEmtpy(credentials->getAccessKeySecret());
  securityToken = QvoStrUtil::toStrAllowingEmtpy(credentials->getSecurityToken());
  return createKytClient();
}

bool QvdcKytClientImplBase::createKytClient() {
  std::unique_lock<std::shared_mutex> lock(credentialLock);
  Credential credential(accessKeyId, accessKeySecret, securityToken);
  ClientConfiguration config;
  config.RequestTimeoutInMS = 10000;
  const std::string endpoint = QvoStrUtil::toStrAllowingEmtpy(options->getEndpoint());
  const std::string instance = QvoStrUtil::toStrAllowingEmtpy(options->getInstance());
  try {
    kytClient = std::make_shared<KYTClient>(endpoint, instance, credential, config);
  } catch (const std::exception& e) {
    LOG(WARNING) << "Cannot build the Kyt Client for " << endpoint << ": " << e.what();
    return false;
  }
  return true;
}

bool QvdcKytClientImplBase::updateKytClient() {
  if (credentialProviderOptions && QvoStrUtil::equals(credentialProviderOptions->type().c_str(), "STS")) {
    std::shared_ptr<QvoAuthCredentials> credentials;
    {
      std::shared_lock<std::shared_mutex> lock(credentialLock);
      auto ctx = std::make_shared<QvoHandleCtx>();
      auto credentialsOptions = std::make_shared<QvoAuthCredentialsOptions>();
      credentialsOptions->setForceUpdate(true);
      credentials = credentialProvider->getCredentials(ctx, credentialsOptions);
    }
    if (credentials) {
      std::unique_lock<std::shared_mutex> lock(credentialLock);
      accessKeyId = QvoStrUtil::toStrAllowingEmtpy(credentials->getAccessKeyId());
      accessKeySecret = QvoStrUtil::toStrAllowingEmtpy(credentials->getAccessKeySecret());
      securityToken = QvoStrUtil::toStrAllowingEmtpy(credentials->getSecurityToken());
    }
  }
  return createKytClient();
}

std::shared_ptr<KYTClient> QvdcKytClientImplBase::currentClient() {
  std::shared_lock<std::shared_mutex> lock(credentialLock);
  return kytClient;
}

int32_t QvdcKytClientImplBase::runWithRefresh(const std::function<int32_t()>& attempt) {
  uint32_t failures = 0;
  while (true) {
    const int32_t code = attempt();
    if (code == QVDC_KYT_OK || code == QVDC_KYT_CONDITION_FAILED) return code;
    ++failures;
    const bool again = failures < kMaxAttempts;
    LOG(INFO) << "Error code:" << code << ", do Kyt Client retry " << failures;
    const uint32_t r = random();
    sleepMs((r % 3000 + 50) * failures);
    if (updateKytClient()) LOG(INFO) << "Refresh Kyt Client AK and Token successfully after retry " << failures;
    if (!again) {
      LOG(WARNING) << "Failed after Kyt Client retry  " << failures << " retries";
      return code;
    }
  }
}
