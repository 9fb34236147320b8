/*
 * Builds and tears down the client side of one authorization store. init resolves the URI, loads
 * the settings for its scheme and bucket, starts the backend service, initialises the plugin if a
 * directory is configured, and last connects to the servers. Each step reports failure through the
 * handle context and ends init there, so later members stay null. destroy therefore checks each
 * service before stopping it, and takes them down in the reverse order of their start. Handle
 * contexts use setStatus to turn a code and message into their own state.
 */
#include "auth/client/qvauth_store_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "auth/client/qvauth_client_backend_service.h"
#include "auth/client/qvauth_client_handle_ctx.h"
#include "auth/client/qvauth_client_server_connector.h"
#include "auth/client/qvauth_store_config.h"
#include "auth/common/qvauth_common_util.h"
#include "core/qvcom_fast_url.h"
#include "core/qvcom_file_util.h"
#include "core/qvo_login_user.h"
#include "core/qvo_path.h"
#include "core/qvo_store_cap_set.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kPluginProgramName = "tarvoauth-client-plugin-velden";
// Must stay equal to the default of "tarvoauth.logger.dir" in the store configuration, or the
// default directory would no longer be replaced by the per-user one.
constexpr const char* kSharedPluginLogDir = "/tmp/tarvoauth-log/";

void report(const char* file, int line, int severity, const std::string& text) {
  QvauthCommonUtil::report(file, line, severity, text);
}

// The plugin's log directory. The shared default becomes a directory of the effective user,
// created 0700; an existing one must be a directory of that user (not a link) and is made 0700.
// Empty when no private directory can be had.
std::string privatePluginLogDir(const std::string& configured) {
  // The comparison is exact: any other path, even the same one without its final slash, is
  // returned as configured. For effective user 1000 the shared default becomes
  // "/tmp/tarvoauth-log-1000/".
  if (configured != kSharedPluginLogDir) return configured;
  std::string dir = "/tmp/tarvoauth-log-" + std::to_string(::geteuid()) + "/";
  // A directory left by an earlier run is the normal case, so EEXIST goes on to the checks below;
  // other errors give the empty result.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    LOG(WARNING) << "Plugin log directory " << dir << " is not a private directory; not used.";
    return {};
  }
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

}  // namespace

QvauthStoreContext::QvauthStoreContext(std::shared_ptr<QvoStoreConfig> config, std::shared_ptr<std::string> uri)
    : QvoStoreContext(std::move(config), std::move(uri)) {}

QvauthStoreContext::~QvauthStoreContext() = default;

// False before init has set the configuration and again after destroy has dropped it.
bool QvauthStoreContext::isAsync() const { return _config && _config->isAsyncEnable(); }

std::shared_ptr<QvoPath> QvauthStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                        std::shared_ptr<std::string> uri) {
  if (QvoStrUtil::isEmpty(uri)) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is NULL");
    return nullptr;
  }
  auto path = std::make_shared<QvoPath>(uri);
  path->init(ctx);
  // A path that fails to parse and one that parses but is not valid both end as INVALID_ARGUMENT.
  // A non-null result thus goes with an ok context, which lets init test the context alone.
  if (ctx->isOk() && path->isValid()) return path;
  ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "url is not valid");
  return nullptr;
}

void QvauthStoreContext::initCapSet(const std::shared_ptr<QvoStoreHandleCtx>&) {
  auto caps = std::make_shared<QvoStoreCapSet>();
  // Permission checking is the one capability set, so hasCapOf answers false for other ids, and
  // for this one too until init has finished.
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
  // Settings are read under the bucket a call acts on: an "s3" host is a bucket, dots included.
  _bucket = QvoStrUtil::toPtr(QvcomFastUrl(*_uri).getBucket());
  auto config = std::make_shared<QvauthStoreConfig>();
  // The member and the local pointer share one object: the values loaded below through the local
  // are the ones isAsync sees.
  _config = config;
  if (_initConfig) {
    config->setUri(_initConfig->getUri());
    config->setLoginUser(_initConfig->getLoginUser());
    config->loadFrom(ctx, *_initConfig, _scheme, _bucket);
  } else {
    // Without an initial configuration an empty one is loaded, so the options fall back to their
    // defaults. The server address defaults to empty, so init then fails further down.
    config->loadFrom(ctx, QvoStoreConfig(), _scheme, _bucket);
  }
  if (!ctx->isOk()) return;
  _loginUser = std::move(user);
  // The process default credential provider is left as it is: this store has no names for it.
  _backendService = std::make_shared<QvauthClientBackendService>(config);
  // Started before the plugin and the connector. If one of those fails, the service is still held
  // by the member, and destroy stops it.
  _backendService->start();

  auto pluginDir = config->getPluginDir();
  if (QvoStrUtil::isEmpty(pluginDir)) {
    report(__FILE__, __LINE__, google::GLOG_INFO, "TarvoAuth client plugin dir is null.");
  } else {
    std::string quoted;
    for (char c : *pluginDir) {
      // Puts '&' before each quote and each '&', so the quoted path in the message can be read
      // back unambiguously: a"b becomes a&"b and a&b becomes a&&b. Only the message uses this
      // form; the check and the plugin get the raw path.
      if (c == '"' || c == '&') quoted.push_back('&');
      quoted.push_back(c);
    }
    if (!QvcomFileUtil::checkDir(pluginDir->c_str())) {
      const std::string text = "The client plugin lib dir isn't found as: \"" + quoted + "\"";
      report(__FILE__, __LINE__, google::GLOG_ERROR, text);
      ctx->setError(QvoStatusCode::INVALID_VALUE, text);
      return;
    }
    auto options = std::make_shared<QvauthClientPluginOptions>();
    auto logDir = config->getAuthPluginLogDir();
    if (!QvoStrUtil::isEmpty(logDir)) {
      std::string dir = privatePluginLogDir(*logDir);
      // When no private directory can be had, logDir stays unset and init goes on; a log directory
      // is not worth failing the store for.
      if (!dir.empty()) options->logDir = std::make_shared<std::string>(dir);
    }
    options->programName = std::make_shared<std::string>(kPluginProgramName);
    options->logVerbose = config->getLogVerbose();
    options->logLevel = config->getLogLevel();
    options->syncLog = config->syncLogOn();
    options->asyncLogger = config->isAsyncLogger();
    options->logCleaner = config->enableCleaner();
    options->pluginDir = pluginDir;
    VLOG(99) << "Start to init QvauthClientPlugin.";
    // The plugin gets a handle context of its own, so its error has to be copied to the caller's
    // below. shared_from_this needs this object to be owned by a shared_ptr already.
    auto pluginCtx = std::make_shared<QvauthClientHandleCtx>(shared_from_this());
    QvauthClientPlugin::getInstance()->init(pluginCtx, options);
    if (!pluginCtx->isOk()) {
      ctx->setError(pluginCtx->getErrCode(), pluginCtx->getErrMsg());
      LOG(ERROR) << "Failed to init QvauthClientPlugin, " << QvoStrUtil::toPrint(pluginCtx->getErrMsg());
      return;
    }
    VLOG(99) << "Init QvauthClientPlugin success.";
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
  // Done last, so the store claims its capability only once the connector has started.
  initCapSet(ctx);
  VLOG(99) << "Init QvauthClientMain success.";
}

void QvauthStoreContext::destroy(std::shared_ptr<QvoStoreHandleCtx>) {
  std::lock_guard<std::mutex> lock(_destroyMutex);
  VLOG(99) << "Start to stop QvauthClientMain.";
  // The exchange lets just the first destroy do the work. A second caller waits for the mutex,
  // finds the flag set and leaves.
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
  // Code 0 clears the context, wiping an earlier error. A network code has its number put into the
  // text: code 7 with message "x", if classed as network, reads "ErrorCode=7, ErrorMsg: x". Other
  // codes keep their message unchanged.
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
