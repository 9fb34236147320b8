#include "core/auth/qvo_auth_sts_credentials_provider.h"

#include <chrono>
#include <cstdio>
#include <sstream>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_hash.h"
#include "core/auth/qvo_auth_sts_utils.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/qvcom_util.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/async_await.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/coro/sleep.h"
#include "runtime/coro/sync_await.h"
#include "runtime/fiber.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

// A source's plug-in may block (a synchronous HTTP send, which an I/O thread refuses), while a
// pause between attempts resumes on an I/O thread and an asynchronous caller may run on one: a
// fetch made there moves to a thread of the task pool first.
qvrt::coro::Lazy<void> leaveIoThread() {
  if (qvrt::coro::globalIoContextPool().currentExecutor() == nullptr) co_return;
  co_await qvrt::coro::asyncAwait<void>(nullptr, [](auto resume) {
    qvrt::fiber::fiber_t id;
    // Without a task the fetch stays here, as it did.
    if (qvrt::fiber::start(&id, [resume] { resume(); }) != 0) resume();
  });
}

std::mutex& clockLock() {
  static std::mutex m;
  return m;
}
QvoAuthStsCredentialsProvider::Clock& clockFunc() {
  static QvoAuthStsCredentialsProvider::Clock f;
  return f;
}
std::atomic<int64_t>& expiryMargin() {
  static std::atomic<int64_t> margin{5 * 60 * 1000};
  return margin;
}

bool removeAll(std::string& s, const std::string& what) {
  bool removed = false;
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos)) {
    s.erase(pos, what.size());
    removed = true;
  }
  return removed;
}

const char* flag(bool b) { return b ? "1" : "0"; }

}  // namespace

// ---- options ----

QvoAuthStsCredentialsProviderOptions::QvoAuthStsCredentialsProviderOptions(StrPtr providerEndpoint, StrPtr tokenFormat)
    : _tokenFormat(std::move(tokenFormat)), _providerEndpoint(std::move(providerEndpoint)) {}

QvoAuthStsCredentialsProviderOptions::QvoAuthStsCredentialsProviderOptions(StrPtr providerEndpoint, StrPtr tokenFormat,
                                                                           std::shared_ptr<QvoOptions> properties)
    : _tokenFormat(std::move(tokenFormat)),
      _providerEndpoint(std::move(providerEndpoint)),
      _properties(std::move(properties)) {}

QvoAuthStsCredentialsProviderOptions::QvoAuthStsCredentialsProviderOptions(
    const std::shared_ptr<QvoAuthStsCredentialsProviderOptions>& other)
    : _tokenFormat(std::make_shared<std::string>("JSON")), _providerEndpoint(std::make_shared<std::string>("GZR_ROLE")) {
  if (!other) return;
  if (other->_tokenFormat) _tokenFormat = std::make_shared<std::string>(*other->_tokenFormat);
  if (other->_providerEndpoint) _providerEndpoint = std::make_shared<std::string>(*other->_providerEndpoint);
  if (other->_properties) _properties = std::make_shared<QvoOptions>(other->_properties);
  if (other->_secondProperties) _secondProperties = std::make_shared<QvoOptions>(other->_secondProperties);
}

std::string QvoAuthStsCredentialsProviderOptions::getProviderType() const {
  if (QvoStrUtil::isEmpty(_providerEndpoint)) return "STS";
  const std::string& e = *_providerEndpoint;
  if (e == "PYX") return "PYX";
  if (e == "GZR_ROLE") return "GZR_ROLE";
  if (e.rfind("secrets://", 0) == 0) return "SECRETS";
  if (e == "ASSUME_ROLE") return "ASSUME_ROLE";
  std::string rest = e;
  if (removeAll(rest, "provider://")) return "GENERAL_" + rest.substr(0, rest.find('?'));
  return "OTHERS";
}

bool QvoAuthStsCredentialsProviderOptions::isAssumeRole() const {
  return QvoStrUtil::equals(_providerEndpoint, "ASSUME_ROLE") ||
         QvoStrUtil::startsWith(_providerEndpoint, "provider://ASSUME_ROLE");
}

namespace {

std::string cacheKeyOf(const std::string& endpointPart, const StrPtr& format, const std::shared_ptr<QvoOptions>& props) {
  std::ostringstream out;
  out << "PROVIDER:" << endpointPart << "?FORMAT=" << QvoStrUtil::toPrint(format);
  if (props) {
    uint64_t h = 0;
    for (const auto& [key, value] : props->getAll()) {
      h = qvo_auth::combineHash(h, key);
      h = qvo_auth::combineHash(h, value);
    }
    if (h != 0) out << "&HASH=" << h;
  }
  return out.str();
}

}  // namespace

std::shared_ptr<std::string> QvoAuthStsCredentialsProviderOptions::getCacheKey() const {
  // The user information of an endpoint URL and its query (the assume-role plug-in form carries
  // keys there) may hold secrets: they enter the key as hashes only.
  std::string endpointPart = QvoStrUtil::toPrint(_providerEndpoint);
  const auto [userInfo, at] = qvo_auth::userInfoSpan(endpointPart);
  if (at != std::string::npos) {
    uint64_t h = qvo_auth::combineHash(0, endpointPart.substr(userInfo, at - userInfo));
    endpointPart.replace(userInfo, at - userInfo, "USERINFO-HASH:" + std::to_string(h));
  }
  size_t mark = endpointPart.find('?');
  if (mark != std::string::npos) {
    uint64_t h = qvo_auth::combineHash(0, endpointPart.substr(mark + 1));
    endpointPart = endpointPart.substr(0, mark) + "?QUERY-HASH:" + std::to_string(h);
  }
  return std::make_shared<std::string>(cacheKeyOf(endpointPart, _tokenFormat, _properties));
}

std::string QvoAuthStsCredentialsProviderOptions::getTokenKey() const {
  return cacheKeyOf(qvo_auth::shownEndpoint(_providerEndpoint), _tokenFormat, _properties);
}

// ---- provider ----

void QvoAuthStsCredentialsProvider::setClock(Clock clock) {
  std::lock_guard<std::mutex> lock(clockLock());
  clockFunc() = std::move(clock);
}

int64_t QvoAuthStsCredentialsProvider::now() {
  Clock f;
  {
    std::lock_guard<std::mutex> lock(clockLock());
    f = clockFunc();
  }
  return f ? f() : CommonTimer::currentTimeMillis();
}

void QvoAuthStsCredentialsProvider::setExpiryMarginMillis(int64_t margin) { expiryMargin().store(margin); }

QvoAuthStsCredentialsProvider::Registrator::Registrator() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto repository = QvoStoreCore::getInstance().getCloudAuthService()->getCloudAuthRepository();
    repository->registerIdentityFunc("STS", &QvoAuthStsCredentialsProvider::identify);
    repository->registerCreateFunc("STS", &QvoAuthStsCredentialsProvider::create);
  });
}

std::string QvoAuthStsCredentialsProvider::identify(std::shared_ptr<QvoHandleCtx>,
                                                    std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
  std::string identity = "TYPE:STS";
  if (options) {
    auto key = options->getCacheKey();
    if (!QvoStrUtil::isEmpty(key)) identity += ";" + *key;
  }
  return identity;
}

std::shared_ptr<QvoAuthCredentialsProvider> QvoAuthStsCredentialsProvider::create(
    std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
  auto provider = std::make_shared<QvoAuthStsCredentialsProvider>();
  provider->init(std::move(ctx), std::move(options));
  return provider;
}

void QvoAuthStsCredentialsProvider::init(std::shared_ptr<QvoHandleCtx> ctx,
                                         std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  _providerOptions = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(options);
  if (!_providerOptions) {
    char text[200];
    std::snprintf(text, sizeof(text), "%s:%s(%d) - %s null", "qvo_auth_sts_credentials_provider.cc", "init",
                  __LINE__, "_providerOptions");
    ctx->setError(23003, text);
    return;
  }
  internalInit(ctx, _providerOptions->getProviderType());
}

void QvoAuthStsCredentialsProvider::internalInit(std::shared_ptr<QvoHandleCtx> ctx, const std::string& providerType) {
  qvrt::coro::syncAwait(asyncInternalInit(std::move(ctx), providerType));
}

bool QvoAuthStsCredentialsProvider::expiresSoon(const std::shared_ptr<QvoAuthCredentials>& record, int64_t nowMillis) {
  if (!record || QvoStrUtil::isEmpty(record->getExpiration())) return false;
  int64_t seconds = INT64_MIN;
  QvoAuthStsUtils::fast_convertGMTtoTimeStamp(*record->getExpiration(), "%Y-%m-%dT%H:%M:%SZ", seconds);
  if (seconds == INT64_MIN) return false;
  return seconds * 1000 - expiryMargin().load() <= nowMillis;
}

qvrt::coro::Lazy<void> QvoAuthStsCredentialsProvider::asyncInternalInit(std::shared_ptr<QvoHandleCtx> ctx,
                                                                       std::string providerType) {
  auto guard = co_await _initMutex.coScopedLock();
  if (_initialized.load()) co_return;
  auto fetcher = QvoCorvaneMetaClient::instance(providerType);
  CommonTimer timer;
  if (providerType == "GZR_ROLE") {
    co_await fetcher->setGzrRoleName(QvoStoreCore::getInstance().getCloudAuthService()->getDefaultGzrRole());
  }
  const int attempts = _providerOptions->isAssumeRole() ? 1 : 6;
  std::shared_ptr<QvoAuthCredentials> record;
  for (int i = 0; i < attempts; ++i) {
    int64_t pause = 1000LL * i * i;
    if (pause > 0) co_await qvrt::coro::sleepFor(std::chrono::milliseconds(pause));
    co_await leaveIoThread();
    ctx->clear();
    record = co_await fetcher->asyncGetCredentials(ctx, _providerOptions, nullptr, false);
    if (ctx->getErrCode() == 5002) break;
    if (!ctx->isOk()) continue;
    if (!record || record->isEmpty()) continue;
    break;
  }
  const std::string shown = qvo_auth::shownEndpoint(_providerOptions->getProviderEndpoint());
  if (!ctx->isOk()) {
    LOG(WARNING) << "failed to get token from provider: " << shown << " , ErrorCode: " << ctx->getErrCode()
                 << " , ErrorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    _credentials = std::make_shared<QvoAuthCredentials>();
  } else if (!record || record->isEmpty()) {
    LOG(WARNING) << "cannot get token from provider: " << shown;
    ctx->setError(23005, "cannot get token from provider " + shown);
    _credentials = std::make_shared<QvoAuthCredentials>();
  } else {
    _credentials = record;
    LOG(INFO) << "Auth initialized" << ", current time: " << now() << ", updated time: " << record->getLastUpdatedTime()
              << ", accessKeyId: " << QvoStrUtil::toPrint(record->getAccessKeyId())
              << ", time elapsed: " << timer.elapsed2();
  }
  _initialized.store(true);
}

std::shared_ptr<QvoAuthCredentials> QvoAuthStsCredentialsProvider::getCredentials(
    std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) {
  return qvrt::coro::syncAwait(asyncGetCredentials(std::move(ctx), std::move(options)));
}

qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> QvoAuthStsCredentialsProvider::asyncGetCredentials(
    std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  if (!_providerOptions) {
    ctx->setError(23003, "credential provider is not initialized");
    co_return std::make_shared<QvoAuthCredentials>();
  }
  const std::string providerType = _providerOptions->getProviderType();
  bool force = false;
  int64_t interval = 60000;
  if (options) {
    force = options->isForceUpdate();
    interval = static_cast<int32_t>(options->getForceUpdateIntervalMillis());
  }
  VLOG(99) << "Token key: " << _providerOptions->getTokenKey() << ", force update: " << flag(force);
  if (!_initialized.load()) {
    co_await asyncInternalInit(ctx, providerType);
    if (!ctx->isOk()) co_return std::make_shared<QvoAuthCredentials>();
    std::shared_lock<std::shared_mutex> lock(_credentialsLock);
    co_return _credentials;
  }
  std::shared_ptr<QvoAuthCredentials> seen;
  uint64_t seenRefreshes = 0;
  {
    std::shared_lock<std::shared_mutex> lock(_credentialsLock);
    seen = _credentials;
    seenRefreshes = _refreshesEnded;
  }
  const int64_t nowMillis = now();
  const bool expiring = expiresSoon(seen, nowMillis);
  if (!force && seen && !seen->isEmpty() && !expiring) {
    VLOG(99) << "Get the updated token from cache, token key: " << _providerOptions->getTokenKey()
             << ", force update: " << flag(force) << ", accessKeyId: " << QvoStrUtil::toPrint(seen->getAccessKeyId());
    co_return seen;
  }
  const int64_t seenTime = seen ? seen->getLastUpdatedTime() : 0;
  LOG(INFO) << "Credential provider: " << qvo_auth::shownEndpoint(_providerOptions->getProviderEndpoint())
            << ", current time: " << nowMillis << ", updated time: " << seenTime << ", interval millis: " << interval
            << ", force update: " << flag(force)
            << ", accessKeyId: " << (seen ? QvoStrUtil::toPrint(seen->getAccessKeyId()) : "<null>");
  // Within the interval a forced request is served from the cache; a record about to expire
  // is fetched again whatever its age.
  if (!expiring && nowMillis - interval < seenTime) co_return seen;
  auto result = co_await refresh(ctx, providerType, force, seenRefreshes);
  if (!ctx->isOk() && !force && expiring && seen && !seen->isEmpty() && !expiresSoon(seen, nowMillis - expiryMargin().load())) {
    // The early renewal failed but the record is still valid: serve it until it expires.
    LOG(WARNING) << "Early renewal failed, the cached credentials stay in use until they expire";
    ctx->clear();
    co_return seen;
  }
  co_return result;
}

qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> QvoAuthStsCredentialsProvider::refresh(
    std::shared_ptr<QvoHandleCtx> ctx, std::string providerType, bool force, uint64_t seenRefreshes) {
  // One refresh at a time. A caller that queued behind one takes its outcome, the record it
  // brought or its failure, instead of asking the source again.
  auto refreshGuard = co_await _refreshMutex.coScopedLock();
  {
    std::shared_lock<std::shared_mutex> lock(_credentialsLock);
    if (_refreshesEnded != seenRefreshes) {
      if (_lastRefreshCode != 0) {
        ctx->setError(_lastRefreshCode, _lastRefreshMessage);
        co_return std::make_shared<QvoAuthCredentials>();
      }
      co_return _credentials;
    }
  }
  CommonTimer timer;
  auto fetcher = QvoCorvaneMetaClient::instance(providerType);
  if (providerType == "GZR_ROLE") {
    co_await fetcher->setGzrRoleName(QvoStoreCore::getInstance().getCloudAuthService()->getDefaultGzrRole());
  }
  const int attempts = providerType == "ASSUME_ROLE" ? 1 : 6;
  std::shared_ptr<QvoAuthCredentials> old;
  {
    std::shared_lock<std::shared_mutex> lock(_credentialsLock);
    old = std::make_shared<QvoAuthCredentials>(
        _credentials ? _credentials->getAccessKeyId() : nullptr, _credentials ? _credentials->getAccessKeySecret() : nullptr,
        _credentials ? _credentials->getSecurityToken() : nullptr, _credentials ? _credentials->getLastUpdatedTime() : 0);
  }
  const bool pyx = QvoStrUtil::equals(_providerOptions->getProviderEndpoint(), "PYX");
  const std::string shown = qvo_auth::shownEndpoint(_providerOptions->getProviderEndpoint());
  std::shared_ptr<QvoAuthCredentials> fresh;
  for (int i = 0; i < attempts; ++i) {
    int64_t pause = 1000LL * i * i;
    if (pause > 0) co_await qvrt::coro::sleepFor(std::chrono::milliseconds(pause));
    co_await leaveIoThread();
    ctx->clear();
    fresh = co_await fetcher->asyncGetCredentials(ctx, _providerOptions, old, force);
    if (ctx->getErrCode() == 5002) break;
    if (!ctx->isOk()) continue;
    if (!fresh) {
      LOG(WARNING) << "the newCredentials is nullptr.";
      continue;
    }
    LOG(INFO) << "Update auth retry " << i << ": key updated = "
              << flag(!QvoStrUtil::equals(fresh->getAccessKeyId(), old->getAccessKeyId()))
              << ", secret updated = " << flag(!QvoStrUtil::equals(fresh->getAccessKeySecret(), old->getAccessKeySecret()))
              << ", token updated = " << flag(!QvoStrUtil::equals(fresh->getSecurityToken(), old->getSecurityToken()));
    if (pyx) {
      LOG(INFO) << "Credential provider: " << shown << " is deprecated, please use the GZR_ROLE provider.";
      if ((QvoAuthCredentials::equals(old, fresh) && force) || fresh->isEmpty()) continue;
      break;
    }
    if (fresh->isEmpty()) continue;
    break;
  }
  if (ctx->isOk() && (!fresh || fresh->isEmpty())) {
    // A refresh that brought nothing keeps the record it has: an empty record would leave
    // every request unsigned.
    LOG(WARNING) << "cannot get token from provider: " << shown;
    ctx->setError(23005, "cannot get token from provider " + shown);
  }
  if (!ctx->isOk()) {
    LOG(WARNING) << "Failed to update token from provider: " << shown << " , ErrorCode: " << ctx->getErrCode()
                 << " , ErrorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
    std::unique_lock<std::shared_mutex> lock(_credentialsLock);
    _lastRefreshCode = ctx->getErrCode();
    _lastRefreshMessage = QvoStrUtil::toPrint(ctx->getErrMsg());
    ++_refreshesEnded;
    co_return std::make_shared<QvoAuthCredentials>();
  }
  std::unique_lock<std::shared_mutex> lock(_credentialsLock);
  _lastRefreshCode = 0;
  _lastRefreshMessage.clear();
  ++_refreshesEnded;
  if (QvoAuthCredentials::equals(_credentials, fresh)) {
    LOG(INFO) << "Auth not entirely updated, time elapsed " << timer.elapsed2();
  } else {
    _credentials = fresh;
    LOG(INFO) << "Auth updated" << ", current time: " << now() << ", updated time: " << fresh->getLastUpdatedTime()
              << ", force update: " << flag(force) << ", accessKeyId: " << QvoStrUtil::toPrint(fresh->getAccessKeyId())
              << ", time elapsed: " << timer.elapsed2();
  }
  co_return _credentials;
}
