#include "ccapi/common/qvfs_store_context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "ccapi/common/qvdc_client_services.h"
#include "ccapi/common/qvfs_context_status.h"
#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_url.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/http/qvfs_http_options.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/meta/call/qvfs_namespace_info_calls.h"
#include "core/qvcom_tmpfile_cleaner.h"
#include "core/qvo_login_user.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/ugi/qvfs_user_info.h"
#include "core/vev2_glog.h"

// After the project's headers: <netdb.h> defines names (TRY_AGAIN) that they use.
#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

std::mutex QvfsStoreContext::_tmpCleanerMtx;
std::shared_ptr<QvcomTmpfileCleaner> QvfsStoreContext::_tmpCleaner;

namespace {

using StrPtr = std::shared_ptr<std::string>;

// Vendor endpoints the service code, region and internal data endpoint are derived from.
constexpr const char* kVendorServiceAddress = "wyke.service.internal";
constexpr const char* kVendorServiceRegion = "region-internal";
constexpr const char* kCombinedDomainSuffix = ".vos-wyke.example.com";
constexpr const char* kDataLakeDomainSuffix = ".wyke.example.com";
constexpr const char* kSingledOutPlaceWord = "central";
constexpr const char* kSingledOutRegionId = "region-central-1";
constexpr const char* kInternalHostPrefix = "vos-";
constexpr const char* kInternalDomainSuffix = "-internal.example.com";

bool contains(const StrPtr& text, const char* part) { return text != nullptr && text->find(part) != std::string::npos; }

// The text before `suffix`, cut after its last "."; null when the suffix is absent.
StrPtr regionBefore(const StrPtr& endpoint, const char* suffix) {
  if (endpoint == nullptr) return nullptr;
  const auto p = endpoint->find(suffix);
  if (p == std::string::npos) return nullptr;
  std::string head = endpoint->substr(0, p);
  const auto dot = head.rfind('.');
  if (dot != std::string::npos) head = head.substr(dot + 1);
  return QvoStrUtil::toPtr(head);
}

std::string localAddress() {
  char host[256] = {0};
  if (gethostname(host, sizeof(host) - 1) != 0) return "<null>";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return "<null>";
  char text[INET_ADDRSTRLEN] = {0};
  const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  const bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr;
  freeaddrinfo(result);
  return ok ? std::string(text) : std::string("<null>");
}

}  // namespace

QvoSharedString QvfsStoreContext::getWorkingDir() const {
  std::lock_guard<std::mutex> lock(_workingDirMutex);
  return _workingDir;
}

void QvfsStoreContext::init(std::shared_ptr<QvoStoreHandleCtx> storeCtx, std::shared_ptr<QvoLoginUser> user) {
  std::shared_ptr<QvoHandleCtx> ctx = storeCtx;
  if (ctx == nullptr) ctx = std::make_shared<QvfsStoreHandleCtx>();
  if (_connected) {
    qvfs_ctx::setStatus(ctx, QvfsStatus::IOError("QvfsFileSystem: already connected."));
    return;
  }
  _url = std::make_shared<QvfsUrl>(_uri ? _uri : QvoStrUtil::toPtr());
  _rootPath = _url;
  _url->init(ctx);
  if (!ctx->isOk() || !_url->isValid()) {
    qvfs_ctx::setStatus(ctx, QvfsStatus::InvalidArgument("Invalid uri"));
    return;
  }
  const StrPtr scheme = _url->getScheme();
  _qvofs = QvoStrUtil::equals(scheme, "wyke");

  _config = std::make_shared<QvfsStoreConfig>();
  if (_initConfig != nullptr) {
    _config->setUri(_initConfig->getUri());
    _config->setLoginUser(_initConfig->getLoginUser());
  }
  // The name a wyke URI's host begins with; the URL splits the host at its first dot.
  const StrPtr host = _url->getHost();
  const bool noEndpoint = QvoStrUtil::isEmpty(_url->getEndpoint());
  const StrPtr name = noEndpoint ? host : _url->getBucket();
  _config->loadFrom(ctx, _initConfig, scheme, name);
  if (!ctx->isOk()) return;

  if (noEndpoint) {
    _bucket = QvoStrUtil::toPtr(host);
    _serviceEndpoint = _config->getEndpoint();
  } else {
    _bucket = QvoStrUtil::toPtr(_url->getBucket());
    _serviceEndpoint = QvoStrUtil::toPtr(_url->getEndpoint());
  }
  if (QvoStrUtil::isEmpty(_serviceEndpoint) && QvoStrUtil::isEmpty(_config->getHttpAddress())) {
    qvfs_ctx::setStatus(ctx, QvfsStatus::InvalidArgument("No endpoint or http-address provided"));
    return;
  }
  if (user == nullptr || user->getUserName() == nullptr) {
    qvfs_ctx::setStatus(ctx, QvfsStatus::InvalidArgument("TarvoFS user shouldn't be NULL."));
    return;
  }
  _nsName = _config->getNamespaceName();
  _loginUserName = QvoStrUtil::toPtr(user->getUserName());
  _vosUser = _config->getWykeUser();
  _clientAddress = _config->getClientAddress();

  _signerVersion = guessSignerVersion();
  _serviceCode = guessServiceCode();
  _region = guessRegion();
  VLOG(2) << "signerVersion: " << _signerVersion << ", serviceCode: " << *_serviceCode << ", region: " << *_region;

  initCredentialInfo(ctx);
  if (!ctx->isOk()) return;

  initCapSet(ctx);
  initClientService(ctx);
  startCleanerService(ctx);

  initUser(ctx);
  if (!ctx->isOk()) return;
  initClientName();
  initWorkingDir();

  if (_qvofs) {
    // The service's own endpoint stands in for the block store only when neither the setting
    // nor the service names one.
    _namespaceInfo = getQvfsNamespaceInfo(ctx, getKnownDataEndpoint());
    if (_namespaceInfo != nullptr && QvoStrUtil::isEmpty(_namespaceInfo->dataEndpoint)) {
      _namespaceInfo->dataEndpoint = getQvdcObjectEndpoint();
      _namespaceInfo->dataEndpointKnown = false;
    }
  } else {
    auto info = std::make_shared<QvfsNamespaceInfo>();
    info->dataEndpoint = getQvdcObjectEndpoint();
    info->dataUri = _url->getRoot();
    info->connectionSupportMode = QvoStrUtil::toPtr("ENDPOINT");
    _namespaceInfo = info;
  }
  _dataProviderEndpoint = guessDataProviderEndpoint();
  VLOG(2) << "dataProviderEndpoint: " << *_dataProviderEndpoint;
  if (!ctx->isOk()) {
    LOG(WARNING) << "Failed to get namespace access info, errMsg " << qvfs_ctx::statusText(ctx);
    return;
  }
  if (_namespaceInfo == nullptr || QvoStrUtil::isEmpty(_namespaceInfo->dataUri)) {
    qvfs_ctx::setStatus(ctx, QvfsStatus::InvalidArgument("data uri is empty"));
    return;
  }
  initBackendService(ctx);
  if (!ctx->isOk()) {
    LOG(WARNING) << "Failed to init cloud backend, errMsg " << qvfs_ctx::statusText(ctx);
    return;
  }
  auto options = getQvfsHttpOptions(nullptr, false);
  VLOG(2) << "Successfully init " << _url->toPrintable() << " with user=" << *_loginUserName
          << ", dataUri=" << QvoStrUtil::toPrint(_namespaceInfo->dataUri)
          << ", dataEndpoint=" << QvoStrUtil::toPrint(_namespaceInfo->dataEndpoint)
          << ", accessMethod=" << QvoStrUtil::toPrint(options->getAccessMethod())
          << ", accessTo=" << QvoStrUtil::toPrint(options->getEndpoint());
  _connected = true;
}

int32_t QvfsStoreContext::guessSignerVersion() const {
  const int32_t v = _config != nullptr ? _config->getWykeSignerVersion() : 0;
  return v != 0 ? v : 4;
}

QvoSharedString QvfsStoreContext::guessServiceCode() const {
  auto configured = _config != nullptr ? _config->getServiceCode() : nullptr;
  if (!QvoStrUtil::isEmpty(configured)) return configured;
  if (!_qvofs) return QvoStrUtil::toPtr("vos");
  if (contains(_serviceEndpoint, kVendorServiceAddress)) return QvoStrUtil::toPtr("vos");
  if (contains(_serviceEndpoint, kCombinedDomainSuffix)) return QvoStrUtil::toPtr("vos");
  if (!contains(_serviceEndpoint, kDataLakeDomainSuffix)) return QvoStrUtil::toPtr("vos");
  return QvoStrUtil::toPtr("wyke");
}

QvoSharedString QvfsStoreContext::guessRegion() const {
  auto configured = _config != nullptr ? _config->getRegion() : nullptr;
  if (!QvoStrUtil::isEmpty(configured)) return configured;
  if (contains(_serviceEndpoint, kVendorServiceAddress)) return QvoStrUtil::toPtr(kVendorServiceRegion);
  if (auto region = regionBefore(_serviceEndpoint, kCombinedDomainSuffix)) return region;
  if (auto region = regionBefore(_serviceEndpoint, kDataLakeDomainSuffix)) {
    if (region->find(kSingledOutPlaceWord) != std::string::npos) return QvoStrUtil::toPtr(kSingledOutRegionId);
    return region;
  }
  return QvoStrUtil::toPtr();
}

void QvfsStoreContext::initCredentialInfo(const std::shared_ptr<QvoHandleCtx>& ctx) {
  const auto& c = *_config;
  auto endpoint = c.getTokenProviderEndpoint();
  if (!QvoStrUtil::isEmpty(endpoint)) {
    auto format = c.getTokenProviderFormat();
    if (QvoStrUtil::isEmpty(format)) format = QvoStrUtil::toPtr("JSON");
    _providerOptions = std::make_shared<QvoAuthStsCredentialsProviderOptions>(endpoint, format);
  } else if (QvoStrUtil::isEmpty(c.getAccessKey()) && QvoStrUtil::isEmpty(c.getAccessKeySecret())) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT,
                  "Init credential failed: none of " + c.keysText({"accessKeyId", "accessKeySecret", "provider.endpoint"}) +
                      " is set");
    return;
  } else {
    _providerOptions = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(
        c.getAccessKey(), c.getAccessKeySecret(), c.getAccessToken());
  }
  auto secondaryEndpoint = c.getSecondaryWykeTokenProviderEndpoint();
  if (!QvoStrUtil::isEmpty(secondaryEndpoint)) {
    _secondaryProviderOptions = std::make_shared<QvoAuthStsCredentialsProviderOptions>(
        secondaryEndpoint, c.getSecondaryWykeTokenProviderFormat());
  } else if (!QvoStrUtil::isEmpty(c.getSecondaryWykeAccessKey()) ||
             !QvoStrUtil::isEmpty(c.getSecondaryWykeAccessKeySecret())) {
    _secondaryProviderOptions = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(
        c.getSecondaryWykeAccessKey(), c.getSecondaryWykeAccessKeySecret(), c.getSecondaryWykeAccessToken());
  }
}

void QvfsStoreContext::initUser(const std::shared_ptr<QvoHandleCtx>& ctx) {
  if (!QvoStrUtil::isEmpty(_loginUserName)) {
    QvfsUserInfo info;
    auto status = info.parse(_loginUserName);
    if (status->code() != QVFS_OK) {
      qvfs_ctx::setStatus(ctx, status);
      return;
    }
    _effectiveUser = QvoStrUtil::toPtr(info.getEffectiveUser());
  }
  if (_effectiveUser == nullptr) {
    LOG(WARNING) << "User info is empty, request.user or request.token must be set properly";
    qvfs_ctx::setStatus(ctx, QvfsStatus::IOError("request.user or request.token must be set properly"));
  }
}

void QvfsStoreContext::initClientName() {
  static thread_local std::mt19937 random(std::random_device{}());
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  char thread[32];
  std::snprintf(thread, sizeof(thread), "%p", reinterpret_cast<void*>(pthread_self()));
  _clientName = QvoStrUtil::toPtr("H" + localAddress() + "s" + std::to_string(seconds) + "r" +
                                  std::to_string(static_cast<uint32_t>(random())) + "p" + std::to_string(getpid()) +
                                  "t" + thread);
  VLOG(10) << "FileSystem clientName is " << *_clientName;
}

void QvfsStoreContext::initWorkingDir() {
  auto home = getHomeDirectory();
  std::lock_guard<std::mutex> lock(_workingDirMutex);
  _workingDir = std::move(home);
}

QvoSharedString QvfsStoreContext::getHomeDirectory() const {
  return QvoStrUtil::toPtr("/user/" + (_effectiveUser ? *_effectiveUser : std::string()));
}

QvoSharedString QvfsStoreContext::getKnownDataEndpoint() const {
  auto configured = _config->getDataEndpoint();
  if (!QvoStrUtil::isEmpty(configured)) {
    LOG(INFO) << "Data endpoint is explicitly configured as " << *configured;
    return configured;
  }
  const auto p = _serviceEndpoint ? _serviceEndpoint->find(kCombinedDomainSuffix) : std::string::npos;
  if (p != std::string::npos) {
    auto result =
        QvoStrUtil::toPtr(std::string(kInternalHostPrefix) + _serviceEndpoint->substr(0, p) + kInternalDomainSuffix);
    VLOG(99) << "Wyke endpoint " << *_serviceEndpoint << ", backend endpoint " << *result;
    return result;
  }
  return nullptr;
}

QvoSharedString QvfsStoreContext::getQvdcObjectEndpoint() const {
  if (auto known = getKnownDataEndpoint()) return known;
  LOG(INFO) << "Data endpoint leave as is " << QvoStrUtil::toPrint(_serviceEndpoint);
  return QvoStrUtil::toPtr(_serviceEndpoint);
}

std::shared_ptr<QvfsNamespaceInfo> QvfsStoreContext::getQvfsNamespaceInfo(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                                          const QvoSharedString& dataEndpoint) {
  auto local = std::make_shared<QvfsStoreHandleCtx>(std::weak_ptr<QvoStore>(), shared_from_this());
  QvfsGetNamespaceAccessInfoCall call(getQvfsHttpOptions(nullptr, false));
  call.execute(local);
  if (!local->isOk()) {
    qvfs_ctx::setStatus(ctx, local->getQvfsStatus());
    LOG(WARNING) << "Failed to init cloud backend, errMsg " << qvfs_ctx::statusText(ctx);
    return nullptr;
  }
  const auto& response = call.getResponse();
  auto info = std::make_shared<QvfsNamespaceInfo>();
  info->dataUri = response->getDataUri();
  info->httpAddress = response->getHttpAddress();
  info->rpcAddress = response->getRpcAddress();
  info->connectionSupportMode = response->getConnectionSupportMode();
  info->uid = response->getUid();
  info->dataEndpoint = !QvoStrUtil::isEmpty(dataEndpoint) ? dataEndpoint : response->getDataEndpoint();
  return info;
}

QvoSharedString QvfsStoreContext::guessDataProviderEndpoint() {
  const auto& c = *_config;
  if (!isQvofsHasUid()) return c.getTokenProviderEndpoint();
  auto configured = c.getDataTokenProviderEndpoint();
  if (!QvoStrUtil::isEmpty(configured)) return configured;
  if (!QvoStrUtil::isEmpty(c.getDataAccessKey()) || !QvoStrUtil::isEmpty(c.getDataAccessKeySecret())) {
    return QvoStrUtil::toPtr();
  }
  auto gateway = getQvfsHttpOptions(nullptr, true);
  return QvoStrUtil::toPtr("provider://" + *dataRoleNameFor(gateway->getEndpoint()));
}

void QvfsStoreContext::initBackendService(const std::shared_ptr<QvoHandleCtx>& ctx) {
  if (_backend != nullptr) {
    qvfs_ctx::setStatus(ctx, QvfsStatus::Corruption("Cloud backend has been initialized"));
    return;
  }
  static std::mutex mtx;
  std::lock_guard<std::mutex> lock(mtx);
  if (_backend != nullptr) return;
  QvfsBackendConf conf;
  conf.uri = _namespaceInfo->dataUri;
  conf.storeConfig = getQvdcStoreConfig(ctx, nullptr);
  if (!ctx->isOk()) return;
  _backend = std::make_shared<QvfsCloudBackendService>(conf);
  auto status = _backend->init();
  if (status->code() != QVFS_OK) qvfs_ctx::setStatus(ctx, status);
}

std::shared_ptr<QvfsCloudBackendService> QvfsStoreContext::getBackendService() const {
  if (!_connected) {
    LOG(ERROR) << "Fail to get cloud backend as filesystem is not connected";
    return nullptr;
  }
  if (_backend == nullptr) {
    LOG(ERROR) << "Fail to get cloud backend as filesystem, cloud backend is not initialized";
    return nullptr;
  }
  return _backend;
}

QvoSharedString QvfsStoreContext::getBackendUri() const { return _namespaceInfo ? _namespaceInfo->dataUri : nullptr; }

bool QvfsStoreContext::isQvofsHasUid() const {
  return _qvofs && _namespaceInfo != nullptr && !QvoStrUtil::isEmpty(_namespaceInfo->uid);
}

// ---- capabilities and process-wide services

void QvfsStoreContext::initCapSet(const std::shared_ptr<QvoHandleCtx>& /*ctx*/) {
  auto& caps = *_capSet;
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_MKDIR);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_REMOVE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_STATUS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_DIR);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_RENAME);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_RENAME_ATOMIC);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_METRICS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_CONTENT_SUMMARY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_OWNER);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_PERMISSION);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_TIMES);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_TRUNCATE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_CONCAT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_CHECKSUM);
  const auto mode = _config->getChecksumMode();
  if (QvoStrUtil::equals(mode, "MD5MD5CRC")) {
    VLOG(99) << "Support MD5MD5_CRC32 checksum";
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_CHECKSUM_MD5MD5_CRC32);
  } else {
    if (QvoStrUtil::equals(mode, "COMPOSITE_CRC")) {
      VLOG(99) << "Support COMPOSITE_CRC checksum";
    } else {
      VLOG(1) << "Unknown checksum mode " << QvoStrUtil::toPrint(mode) << ", will use default COMPOSITE_CRC";
    }
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_CHECKSUM_COMPOSITE_CRC);
  }
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_SERVER_DEFAULTS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_RECOVER_LEASE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_IS_FILE_CLOSED);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_CORRUPT_FILE_BLOCKS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_CREATE_SNAPSHOT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_DELETE_SNAPSHOT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_RENAME_SNAPSHOT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SNAPSHOT_DIFF);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_ALLOW_SNAPSHOT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_DISALLOW_SNAPSHOT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_META);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_ACL);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_REMOVE_ACL);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_ACL_STATUS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_REMOVE_ACL_ENTRIES);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_MODIFY_ACL_ENTRIES);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_XATTR);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_REMOVE_XATTR);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_XATTRS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_XATTRS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_CREATE_SYMLINK);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_LINK_TARGET);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_LINK_STATUS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_MKNOD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_FALLOCATE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_LOCK);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_LOCK);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_STORAGE_POLICY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_UNSET_STORAGE_POLICY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_STORAGE_POLICY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_CHECK_STORAGE_POLICY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_BATCH_JOB);

  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_CREATE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_OVERWRITE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_APPEND);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_READ_ONLY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_RANDOM_WRITE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_CREATE_ONLY_PARENT_EXIST);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_CLOSE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_READ);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_PREAD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_WRITE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_FLUSH);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SEEK);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_TELL);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_LENGTH);
}

void QvfsStoreContext::initClientService(const std::shared_ptr<QvoHandleCtx>& ctx) {
  startClientServices(clientServicesOf(*_config), ctx);
}

void QvfsStoreContext::startCleanerService(const std::shared_ptr<QvoHandleCtx>& /*ctx*/) {
  const auto& c = *_config;
  if (!c.enableTmpFileCleaner()) {
    VLOG(99) << " Disabled tmp file cleaner thread.";
    return;
  }
  std::shared_ptr<QvcomTmpfileCleaner> cleaner = getTmpCleaner();
  if (cleaner == nullptr) {
    VLOG(99) << "Tmp file cleaner enabled, start cleaner with min clean hour " << c.getMinTmpFileCleanerHours();
    std::lock_guard<std::mutex> lock(_tmpCleanerMtx);
    if (_tmpCleaner == nullptr) {
      _tmpCleaner =
          std::make_shared<QvcomTmpfileCleaner>(c.getMinTmpFileCleanerHours(), QvoStrUtil::toPtr(kTmpFilePrefix));
      _tmpCleaner->start();
    }
    cleaner = _tmpCleaner;
  }
  cleaner->addDirs(c.getTmpDataDirs());
}

std::shared_ptr<QvcomTmpfileCleaner> QvfsStoreContext::getTmpCleaner() {
  std::lock_guard<std::mutex> lock(_tmpCleanerMtx);
  return _tmpCleaner;
}
