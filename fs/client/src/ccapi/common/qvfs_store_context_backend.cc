// The block store's object-store configuration and the data credentials the gateway issues.
#include <chrono>
#include <map>
#include <mutex>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvfs_context_status.h"
#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/http/qvfs_http_options.h"
#include "core/http/qvfs_http_utils.h"
#include "core/meta/call/qvfs_gateway_token_call.h"
#include "core/qvcom_fast_url.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string str(const std::shared_ptr<std::string>& s) { return s ? *s : std::string(); }

std::mutex& dataRoleMutex() {
  static std::mutex m;
  return m;
}

// Provider name -> the context whose gateway serves it.
std::map<std::string, std::weak_ptr<QvfsStoreContext>>& dataRoleContexts() {
  static std::map<std::string, std::weak_ptr<QvfsStoreContext>> contexts;
  return contexts;
}

}  // namespace

std::shared_ptr<QvdcStoreConfig> QvfsStoreContext::getQvdcStoreConfig(const std::shared_ptr<QvoHandleCtx>& ctx,
                                                                      const std::shared_ptr<QvfsHttpOptions>& http) {
  const auto& c = *_config;
  auto out = std::make_shared<QvdcStoreConfig>();
  for (const auto& [key, value] : c.getAll()) {
    const bool vos = key.rfind("fs.vos", 0) == 0 && key.rfind("fs.vos.bucket", 0) != 0;
    if (vos || key.rfind("fs.qvo", 0) == 0) out->setString(key, value);
  }
  out->setString("fs.vos.endpoint", _namespaceInfo != nullptr ? str(_namespaceInfo->dataEndpoint) : std::string());

  const auto staticKeys = [&](const QvoSharedString& id, const QvoSharedString& secret, const QvoSharedString& token) {
    if (QvoStrUtil::isEmpty(id) && QvoStrUtil::isEmpty(secret)) {
      ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "data credential config invalid");
      return false;
    }
    out->setString("fs.vos.accessKeyId", str(id));
    out->setString("fs.vos.accessKeySecret", str(secret));
    out->setString("fs.vos.securityToken", str(token));
    VLOG(43) << "init data credential with ak: " << str(id);
    return true;
  };
  const auto provider = [&](const QvoSharedString& endpoint, const QvoSharedString& format) {
    out->setString("fs.vos.provider.endpoint", str(endpoint));
    out->setString("fs.vos.provider.format", QvoStrUtil::isEmpty(format) ? std::string("JSON") : *format);
    VLOG(43) << "init data credential with provider endpoint: " << str(endpoint);
  };
  const bool providerSet = !QvoStrUtil::isEmpty(_dataProviderEndpoint);
  if (isQvofsHasUid()) {
    if (!providerSet) {
      if (!staticKeys(c.getDataAccessKey(), c.getDataAccessKeySecret(), c.getDataAccessToken())) return nullptr;
    } else {
      auto local = std::make_shared<QvfsStoreHandleCtx>();
      if (getDataCredential(local) == nullptr) {
        ctx->setStatus(local->getStatus());
        return nullptr;
      }
      provider(_dataProviderEndpoint, c.getDataTokenProviderFormat());
    }
  } else if (!providerSet) {
    if (!staticKeys(c.getAccessKey(), c.getAccessKeySecret(), c.getAccessToken())) return nullptr;
  } else {
    provider(c.getTokenProviderEndpoint(), c.getTokenProviderFormat());
  }

  out->setString("fs.vos.http.impl", str(c.getHttpImpl()));
  out->setInt32("fs.vos.max.connections.per.host", c.getMaxConnsPerHost());
  out->setInt32("fs.vos.retry.count", c.getRetryCount());
  out->setInt32("fs.vos.retry.interval.millisecond", c.getRetryInterval());
  out->setInt32("fs.vos.connection.timeout.millisecond", c.getConnectionTimeout());
  out->setInt32("fs.vos.timeout.millisecond", c.getTimeout());
  out->setInt32("fs.vos.io.timeout.millisecond", c.getIOTimeout());
  out->setInt32("fs.vos.idle.timeout.millisecond", c.getIdleConnectionTimeout());
  out->setBool("fs.vos.https.enable", c.isWykeEnableHttps());
  out->setBool("fs.vos.checksum.md5.enable", c.isWykeEnableMd5());
  out->setBool("fs.vos.checksum.crc64.enable", c.isWykeEnableCrc64());
  out->setBool("fs.vos.second.level.domain.enable", c.isWykeUseSecondLevelDomain());
  out->setInt32("fs.vos.signer.version", _signerVersion);
  out->setString("fs.vos.region", str(_region));
  out->setBool("fs.vos.download.async.enable", c.isDownloadAsyncEnable());
  out->setBool("fs.vos.upload.async.enable", c.isUploadAsyncEnable());
  out->setBool("fs.vos.upload.sendfile.enable", c.isUploadSendFileEnable());
  out->setInt32("fs.vos.async.executor.number", c.getAsyncExecutorNumber());
  out->setInt32("fs.vos.download.async.concurrency", c.getDownloadAsyncConcurrency());
  out->setInt32("fs.vos.upload.async.concurrency", c.getUploadAsyncConcurrency());
  out->setBool("fs.qvo.metrics.file.enable", c.isMetricsFileEnable());
  out->setInt32("fs.qvo.metrics.level", c.getMetricsLevel());
  out->setInt32("fs.qvo.metrics.file.interval.sec", c.getMetricsFileInterval());
  out->setString("fs.qvo.metrics.file.dir", str(c.getMetricsFileDir()));
  out->setString("fs.qvo.metrics.process.name", str(c.getMetricsCustomLabel()));
  out->setInt64("fs.qvo.metrics.file.json.size", c.getMetricsMaxJsonSize());
  out->setInt64("fs.qvo.metrics.dynamic.label.size", c.getMaxLabelSize());
  out->setInt64("fs.qvo.metrics.summary.window.seconds", c.getWindowSize());
  out->setBool("fs.qvo.metrics.file.clean.enable", c.getCleanFiles());
  out->setString("fs.qvo.metrics.file.conf.dir", str(c.getMetricsFileConf()));
  out->setInt32("fs.qvo.metrics.file.number", c.getMetricsFileNumber());
  out->setBool("fs.qvo.metrics.file.pid.enable", c.getMetricsPidUsed());
  out->setBool("fs.qvo.metrics.file.pid.append.enable", c.getMetricsPidAppendUsed());
  out->setBool("fs.qvo.metrics.vlog.enable", c.getMetricsVlogEnable());
  out->setBool("fs.qvo.metrics.summary.enable", c.getMetricsSummaryEnable());
  out->setInt64("fs.qvo.memory.pool.size.max.mb", c.getMemoryPoolSize() / 1048576);
  out->setDouble("fs.qvo.memory.io.buffer.size.max.ratio", c.getBufferSizeMaxRatio());
  out->setDouble("fs.qvo.memory.io.buffer.size.min.ratio", c.getBufferSizeMinRatio());

  out->setString("fs.vos.user.agent.module", str(c.getUserAgentModule()));
  std::string features = str(c.getUserAgentFeatures());
  if (features.find("VOS-HDFS") == std::string::npos) features += " VOS-HDFS";
  out->setString("fs.vos.user.agent.features", features);
  out->setString("fs.vos.user.agent.extended", str(c.getUserAgentExtended()));
  if (http != nullptr && !QvoStrUtil::isEmpty(http->getTenant())) out->setString(kTenantKey, *http->getTenant());
  return out;
}

QvoSharedString QvfsStoreContext::dataRoleNameFor(const QvoSharedString& gatewayEndpoint) const {
  // The credentials a gateway issues belong to one account, bucket and gateway: each such
  // identity gets its own provider name, so stores of other namespaces never receive them.
  const std::string bucket =
      _namespaceInfo && _namespaceInfo->dataUri ? QvcomFastUrl(*_namespaceInfo->dataUri).getBucket() : "";
  const std::string identity =
      str(_namespaceInfo ? _namespaceInfo->uid : nullptr) + "\n" + bucket + "\n" + str(gatewayEndpoint);
  auto digest = QvfsHttpUtils::SHA256_HEX(std::string_view(identity), false);
  return QvoStrUtil::toPtr(str(_dataRoleName) + "_" + digest->substr(0, 16));
}

QvfsStoreContext::ProviderOptionsPtr QvfsStoreContext::getDataCredential(const std::shared_ptr<QvoHandleCtx>& ctx) {
  VLOG(99) << "getDataCredential start, isQvofs " << _qvofs << ", uid "
           << QvoStrUtil::toPrint(_namespaceInfo ? _namespaceInfo->uid : nullptr);
  const auto refuse = [&](const char* text, bool log) -> ProviderOptionsPtr {
    if (log) LOG(ERROR) << text;
    qvfs_ctx::setStatus(ctx, QvfsStatus::NotSupported(text));
    return nullptr;
  };
  if (!isQvofsHasUid()) {
    return refuse("shouldn't here, getDataCredential only support if isQvofs and uid is not empty", false);
  }
  if (_namespaceInfo == nullptr) return refuse("shouldn't here, nsInfo is null", true);
  if (_namespaceInfo->uid == nullptr) return refuse("shouldn't here, nsInfo uid is null", true);
  if (_namespaceInfo->dataUri == nullptr) return refuse("shouldn't here, nsInfo dataUri is null", true);
  auto gateway = getQvfsHttpOptions(nullptr, true);
  if (QvoStrUtil::isEmpty(gateway->getEndpoint())) return refuse("gateway endpoint shouldn't be empty", false);

  const auto name = dataRoleNameFor(gateway->getEndpoint());
  // The registry keeps the first function of a name for the life of the process. The function
  // asks the latest live context of that identity, held weakly: a released store is not kept
  // alive by it, and a later store of the same identity takes over.
  {
    std::lock_guard<std::mutex> lock(dataRoleMutex());
    _gatewayOptions = gateway;
    dataRoleContexts()[*name] = weak_from_this();
  }
  QvoCorvaneMetaClient::registerPlugin(
      *name,
      [name](std::shared_ptr<QvoHandleCtx> providerCtx, QvoCorvaneMetaClient::OptionsPtr,
             QvoCorvaneMetaClient::CredentialsPtr, bool) -> QvoCorvaneMetaClient::CredentialsPtr {
        std::shared_ptr<QvfsStoreContext> context;
        std::shared_ptr<QvfsHttpOptions> gatewayOptions;
        {
          std::lock_guard<std::mutex> lock(dataRoleMutex());
          auto it = dataRoleContexts().find(*name);
          if (it != dataRoleContexts().end()) context = it->second.lock();
          if (context != nullptr) gatewayOptions = context->_gatewayOptions;
        }
        if (context == nullptr) {
          if (providerCtx) providerCtx->setError(QvoStatusCode::IO_ERROR, "file-system store is released");
          return nullptr;
        }
        return context->fetchDataCredential(providerCtx, gatewayOptions);
      });
  VLOG(99) << "Register plugin " << *name << " successfully.";
  return std::make_shared<QvoAuthStsCredentialsProviderOptions>(QvoStrUtil::toPtr("provider://" + *name),
                                                                QvoStrUtil::toPtr("JSON"));
}

std::shared_ptr<QvoAuthCredentials> QvfsStoreContext::fetchDataCredential(
    const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvfsHttpOptions>& gateway) {
  const int64_t now = nowMs();
  VLOG(3) << "getDataCredential from " << str(gateway->getEndpoint()) << ", current time: " << now
          << ", lastExpiration: " << _lastDataExpiration.load();
  auto local = std::make_shared<QvfsStoreHandleCtx>(std::weak_ptr<QvoStore>(), shared_from_this());
  QvfsGatewayGetAssumeRoleTokenCall call(gateway);
  call.setAccountId(_namespaceInfo->uid);
  call.setInternalDstId(QvoStrUtil::toPtr(QvcomFastUrl(*_namespaceInfo->dataUri).getBucket()));
  call.execute(local);
  auto status = local->getQvfsStatus();
  if (!status->isOk() || call.getCredentialInfo() == nullptr) {
    if (status->isOk()) status = QvfsStatus::Corruption("gateway reply without credentials");
    qvfs_ctx::setStatus(ctx, status);
    LOG(ERROR) << "Failed to getDataCredential, errMsg " << qvfs_ctx::statusText(ctx);
    return nullptr;
  }
  _lastDataExpiration.store(call.getExpiration());
  auto credentials = call.getCredentialInfo();
  LOG(INFO) << "getDataCredential from " << str(gateway->getEndpoint()) << ", current time: " << now
            << ", token expiration time: " << call.getExpiration()
            << ", token accessKeyId: " << str(credentials->getAccessKeyId());
  return credentials;
}
