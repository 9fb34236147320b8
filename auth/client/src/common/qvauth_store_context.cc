#include "auth/client/qvauth_store_context.h"

#include "auth/client/qvauth_client_backend_service.h"
#include "auth/client/qvauth_client_server_connector.h"
#include "auth/client/qvauth_store_config.h"
#include "auth/common/qvauth_common_util.h"
#include "core/qvcom_fallback_logger.h"
#include "core/qvcom_file_util.h"
#include "core/qvcom_logging.h"
#include "core/qvo_login_user.h"
#include "core/qvo_path.h"
#include "core/qvo_store_cap_set.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

// To the synchronous fallback logger and, once the process log is ready, to the log as well.
void report(const char* file, int line, int severity, const std::string& text) {
  SyncLogger::getInstance()->log(file, line, severity, text);
  if (QvcomLogging::isLoggingReady()) {
    if (severity == google::GLOG_ERROR) {
      LOG(ERROR) << text;
    } else {
      LOG(INFO) << text;
    }
  }
}

}  // namespace

QvauthStoreContext::QvauthStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : QvoStoreContext(std::move(config), std::move(uri)) {}

QvauthStoreContext::~QvauthStoreContext() = default;

bool QvauthStoreContext::isAsync() const { return _config && _config->isAsyncEnable(); }

std::shared_ptr<QvoPath> QvauthStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                        std::shared_ptr<std::string> uri) {
  if (QvoStrUtil::isEmpty(uri)) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is NULL");
    return nullptr;
  }
  auto path = std::make_shared<QvoPath>(uri);
  path->init(ctx);
  if (ctx->isOk() && path->isValid()) return path;
  ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is not valid");
  return nullptr;
}

void QvauthStoreContext::initCapSet(const std::shared_ptr<QvoStoreHandleCtx>&) {
  auto caps = std::make_shared<QvoStoreCapSet>();
  QVO_SET_CAP(*caps, QVO_OPERATION_CAP_CHECK_PERMISSION);
  _capSet = std::move(caps);
}

bool QvauthStoreContext::hasCapOf(std::shared_ptr<QvoStoreHandleCtx>, int capId, std::shared_ptr<std::string>) {
  return _capSet && _capSet->hasCapOf(capId);
}

void QvauthStoreContext::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) {
  _rootPath = resolveUri(ctx, _uri);
  if (!ctx->isOk()) return;
  _scheme = _rootPath->getScheme();
  _bucket = _rootPath->getBucket();
  auto config = std::make_shared<QvauthStoreConfig>();
  _config = config;
  if (_initConfig) {
    config->setUri(_initConfig->getUri());
    config->setLoginUser(_initConfig->getLoginUser());
    config->loadFrom(ctx, *_initConfig, _scheme, _bucket);
  } else {
    config->loadFrom(ctx, QvoStoreConfig(), _scheme, _bucket);
  }
  if (!ctx->isOk()) return;
  _loginUser = std::move(user);
  // The process default credential provider is left as it is: this store has no names for it.
  _backendService = std::make_shared<QvauthClientBackendService>(config);
  _backendService->start();

  auto pluginDir = config->getPluginDir();
  if (QvoStrUtil::isEmpty(pluginDir)) {
    report(__FILE__, __LINE__, google::GLOG_INFO, "TarvoAuth client plugin dir is null.");
  } else {
    std::string quoted;
    for (char c : *pluginDir) {
      if (c == '"' || c == '&') quoted.push_back('&');
      quoted.push_back(c);
    }
    if (!QvcomFileUtil::checkDir(pluginDir->c_str())) {
      const std::string text = "The client plugin lib dir isn't found as: \"" + quoted + "\"";
      report(__FILE__, __LINE__, google::GLOG_ERROR, text);
      ctx->setError(QvoStatusCode::INVALID_VALUE, text);
      return;
    }
    // The client plugin loader is not part of this build yet.
    ctx->setError(QvoStatusCode::NOT_SUPPORTED, "TarvoAuth client plugin is not supported yet.");
    return;
  }

  auto addresses = config->getServerAddresses();
  if (QvoStrUtil::isEmpty(addresses)) {
    LOG(ERROR) << "Failed to find tarvoauth server rpc address.";
    ctx->setError(QvoStatusCode::INVALID_VALUE, "failed to find tarvoauth rpc server address.");
    return;
  }
  _serverConnector = std::make_shared<QvauthClientServerConnector>(config);
  _serverConnector->start(ctx);
  if (!ctx->isOk()) {
    LOG(ERROR) << "Failed to start rpc client, " << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  VLOG(99) << "Client to server connector: " << QvoStrUtil::toPrint(_serverConnector->getServerRpcAddress());
  initCapSet(ctx);
  VLOG(99) << "Init QvauthClientMain success.";
}

void QvauthStoreContext::destroy(std::shared_ptr<QvoStoreHandleCtx>) {
  std::lock_guard<std::mutex> lock(_destroyMutex);
  VLOG(99) << "Start to stop QvauthClientMain.";
  if (!_destroyed.exchange(true)) {
    if (_serverConnector) {
      _serverConnector->stop();
      _serverConnector.reset();
    }
    if (_backendService) {
      _backendService->stop();
      _backendService.reset();
    }
    _config.reset();
  }
  VLOG(99) << "Stop QvauthClientMain success.";
}

void QvauthStoreHandleCtx::setStatus(int32_t code, const std::shared_ptr<std::string>& message) {
  if (code == 0) {
    clear();
    return;
  }
  if (QvauthErrorCodeParser::isNetworkErr(code)) {
    setError(code, std::make_shared<std::string>("ErrorCode=" + std::to_string(code) +
                                                 ", ErrorMsg: " + QvoStrUtil::toStrAllowingEmtpy(message)));
    return;
  }
  setError(code, message);
}
