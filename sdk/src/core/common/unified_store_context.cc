/*
 * Carries a unified store context from start-up to teardown. init copies the options, starts
 * logging, checks the user and the URI, applies root policies and opens the backing store.
 * Capability queries translate a path in the same spirit and then ask the cache store and the
 * backing store. destroy turns new starts away, waits for running entrances and then tears down
 * once. contextMutex covers start-up and teardown, while the configuration pointer has its own
 * lock. Work on a backing store runs on a handle context made by that store, separate from the
 * caller's.
 */
#include "core/common/unified_store_context.h"

#include <chrono>
#include <thread>

#include "core/auth/unified_java_credential_provider_helper.h"
#include "core/common/unified_entrance_counter.h"
#include "core/common/unified_path_util.h"
#include "core/common/unified_store_config.h"
#include "core/qvcom_fast_url.h"
#include "core/qvcom_logging.h"
#include "core/qvo_login_user.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "qvo_version.h"

namespace {

constexpr const char* kUserAgentModuleKey = "fs.vos.user.agent.module";
constexpr const char* kUserAgentFeaturesKey = "fs.vos.user.agent.features";
constexpr const char* kCacheFeature = "ZidarIzivi";
#ifdef NDEBUG
constexpr const char* kBuildVariant = "-release";
#else
constexpr const char* kBuildVariant = "-debug";
#endif

// The limit counts waits, not milliseconds: 10000 waits of 10 ms make about 100 seconds, with a
// progress line every 100 waits, or roughly once a second.
constexpr int kCloseWaitMillis = 10;
constexpr int kCloseWaitProgressEvery = 100;
constexpr int kCloseWaitLimit = 10000;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// ---- construction ----------------------------------------------------------------------------------

UnifiedStoreContext::UnifiedStoreContext(std::shared_ptr<QvoStoreConfig> config, StrPtr uri)
    : QvoStoreContext(std::move(config), std::move(uri)) {
  // The constructor arguments have been moved into the base class, so the options and the URI are
  // read back through its getters.
  const auto& initConfig = getInitConfig();
  std::string xengine = initConfig ? initConfig->getString("fs.xengine", "") : std::string();
  if (contains(xengine, "vozedevo") || contains(xengine, "zidarizivi")) xengineEnabled = true;
  // A store opened on such a URI needs the engine, so the URI switches it on even when fs.xengine
  // does not name it.
  if (QvoStrUtil::startsWith(getUri(), "tarvo")) xengineEnabled = true;
  if (xengineEnabled && initConfig) initWithFsxSystem = initConfig->getBool("fs.xengine.initWithFsxSystem", false);
}

UnifiedStoreContext::UnifiedStoreContext(std::shared_ptr<QvoStoreConfig> config, StrPtr uri, void* javaVm)
    : UnifiedStoreContext(std::move(config), std::move(uri)) {
  // A store made for a hosting virtual machine installs the process-wide Java state (once per
  // process) and makes the credential bridge ready from it.
  if (javaVm != nullptr) {
    javaCredentialHelper = UnifiedJavaCredentialProviderHelper::getInstance();
    javaCredentialHelper->setJavaRuntime(javaVm);
  }
}

// After an explicit destroy, tornDown makes this second call return before any teardown. With a
// null context, errors from the backing stores are dropped.
UnifiedStoreContext::~UnifiedStoreContext() { destroy(nullptr); }

// Returns a shared pointer copied under the lock, so the caller's configuration stays alive if
// another one is set meanwhile. The lock covers the pointer, not the options behind it.
std::shared_ptr<UnifiedStoreConfig> UnifiedStoreContext::getUnifiedConfig() const {
  std::lock_guard<std::mutex> lock(_configMutex);
  return unifiedConfig;
}

std::shared_ptr<QvoStoreConfig> UnifiedStoreContext::getConfig() const { return getUnifiedConfig(); }

void UnifiedStoreContext::setUnifiedConfig(std::shared_ptr<UnifiedStoreConfig> config) {
  std::lock_guard<std::mutex> lock(_configMutex);
  unifiedConfig = std::move(config);
}

// ---- start-up --------------------------------------------------------------------------------------

void UnifiedStoreContext::init(HandleCtxPtr ctx, std::shared_ptr<QvoLoginUser> user) {
  // The options are published before ctx is looked at, so getConfig works even if start-up stops
  // on a null or failed context. The user agent values set below go into this same object, not
  // into the caller's configuration.
  auto config = std::make_shared<UnifiedStoreConfig>();
  config->loadFrom(ctx, getInitConfig());
  setUnifiedConfig(config);
  if (!ctx || !ctx->isOk()) return;

  const auto& initConfig = getInitConfig();
  std::string module = initConfig ? initConfig->getString(kUserAgentModuleKey, "") : std::string();
  // A module named by the caller is kept. Otherwise the default joins the SDK version and the
  // build variant, ending in "-release" when NDEBUG is defined.
  if (module.empty()) {
    config->setString(kUserAgentModuleKey, std::string("TarvoSDK/") + QVO_VERSION + kBuildVariant);
  }
  if (xengineEnabled) {
    std::string features = initConfig ? initConfig->getString(kUserAgentFeaturesKey, "") : std::string();
    // The feature is added at most once: "a" becomes "a ZidarIzivi", while a value that already
    // contains it is kept as it is.
    if (!contains(features, kCacheFeature)) features.append(" ").append(kCacheFeature);
    config->setString(kUserAgentFeaturesKey, features);
  }

  // The entrance must be counted before closing is tested. destroy sets closing first and reads
  // the count afterwards, so a start-up racing with it is either refused or waited for.
  // weak_from_this().lock() yields null instead of throwing when no shared_ptr owns this context.
  UnifiedEntranceCounter counter(weak_from_this().lock());
  if (isClosing()) {
    LOG(WARNING) << "UnifiedSystem is closing, return";
    HandleError(ctx, QvoStatusCode::NOT_SUPPORTED, kClosingMessage);
    return;
  }

  // Held to the end of init, so teardown cannot begin halfway through, even when destroy has given
  // up waiting for the count. The mutex is recursive, so calls made from here may lock it again on
  // the same thread.
  std::lock_guard<std::recursive_mutex> lock(contextMutex);
  initLogging(ctx);
  if (!ctx->isOk()) return;

  if (!user) {
    HandleError(ctx, QvoStatusCode::INVALID_VALUE, "loginUser is empty");
    return;
  }
  // The name is dereferenced by the log lines below, so a null one has to be refused first.
  if (!user->getUserName()) {
    HandleError(ctx, QvoStatusCode::INVALID_VALUE, "loginUser _userName is empty");
    return;
  }
  loginUser = user;
  VLOG(99) << "login username: " << *user->getUserName();

  // A context built with a Java machine already holds the helper.
  if (javaCredentialHelper == nullptr) javaCredentialHelper = UnifiedJavaCredentialProviderHelper::getInstance();

  // Must follow setUnifiedConfig, whose options it reads, and precede the policy match below,
  // which needs the filled map.
  initRootPolicies(ctx);
  if (!ctx->isOk()) return;

  const std::string storeUri = QvoStrUtil::toCStr(getUri());
  QvcomFastUrl url(storeUri);
  // An invalid URI leaves scheme and bucket unset here and is refused by checkLegalUri just below.
  if (url.isValid()) {
    rootScheme = url.getScheme();
    rootBucket = url.getBucket();
  }
  StrPtr targetUri = getUri();

  if (!checkLegalUri(ctx, getUri())) return;

  if (rootPolicyEnabled) {
    StrPtr policyRoot = findMatchingRootPolicy(storeUri);
    if (policyRoot) {
      // The store is opened on the target root itself. The part of the URI below the policy root
      // is not appended here, whereas hasCapOf does append it for a path.
      targetUri = std::make_shared<std::string>(getRootPolicyTarget(*policyRoot));
      LOG(INFO) << "Root policy for " << *policyRoot << " from " << unified_path::printable(*targetUri) << " matches "
                << unified_path::printable(storeUri);
      // Tests the scheme and bucket of the original URI, not of the target, and only after a
      // policy has matched. A bucket such as "clg-x" qualifies because rfind with position 0 is a
      // prefix test.
      if (rootScheme == "wyke" && rootBucket.rfind("clg-", 0) == 0) marskStore = true;
    }
  }

  // init returns nothing, so the caller learns from ctx whether the store could be opened.
  getOrCreateRealSystem(ctx, targetUri);
  if (initWithFsxSystem) getFsxSystem(ctx);
  VLOG(1) << "init unified system, uri: " << unified_path::printable(storeUri)
          << ", login username: " << *user->getUserName();
}

void UnifiedStoreContext::initLogging(const HandleCtxPtr& ctx) {
  auto config = getUnifiedConfig();
  // This context holds at most one reference on the process logger.
  if (!config || loggingInited) return;
  std::string appender = config->getString("logger.appender", "");
  // These are substring tests, and file wins when both names appear: "console,file" starts the
  // file logger. An empty value leaves logging off without a warning.
  bool file = contains(appender, "file");
  if (!file && !contains(appender, "console")) {
    if (!appender.empty()) {
      LOG(WARNING) << "logger.appender \"" << appender
                   << "\" names neither of the accepted values file and console: logging is not started";
    }
    return;
  }

  // A malformed value refuses the start with its key; nothing is started then.
  auto read = std::make_shared<QvoHandleCtx>();
  auto dir = QvoStrUtil::toPtr(config->getString("logger.dir", QvcomLogging::kDefaultLogDir));
  auto program = QvoStrUtil::toPtr(config->getString("logger.program", "tarvosdk"));
  bool sync = config->getBool(read, "logger.sync", false);
  int32_t level = config->getInt32(read, "logger.level", 2);
  int32_t verbose = config->getInt32(read, "logger.verbose", 0);
  bool minicore = config->getBool(read, "logger.minicore.enable", false);
  bool single = config->getBool(read, "logger.single.instance.enable", false);
  // The cleaner and file count options are read only for the file logger, so a malformed value in
  // them cannot stop console logging.
  bool cleaner = file ? config->getBool(read, "logger.cleaner.enable", false) : false;
  const int32_t maxFiles = file ? config->getInt32(read, "logger.maxfiles", 3) : 3;
  if (!read->isOk()) {
    copyHandleCtxError(read, ctx);
    return;
  }
  QvcomLoggingConf conf(dir, program, level, verbose, sync, minicore, cleaner, QvoStrUtil::toPtr(QVO_VERSION),
                        QvoStrUtil::toPtr(QVO_REVISION), QvoStrUtil::toPtr(QvcomLoggingConf::kDefaultPattern));
  if (file) conf.setMaxFiles(maxFiles);
  conf.setSingleInstance(single);
  QvcomLogging::Factory factory;
  if (file) {
    factory = [] { return static_cast<QvcomLogging*>(new QvcomFileLogging()); };
  } else {
    factory = [] { return static_cast<QvcomLogging*>(new QvcomConsoleLogging()); };
  }
  // The result decides whether destroy has a logger reference to give back.
  loggingInited = QvcomLogging::initWith(conf, factory);
}

// ---- close -----------------------------------------------------------------------------------------

void UnifiedStoreContext::destroy(HandleCtxPtr ctx) {
  // Set before the count is read, so that init refuses new starts while this loop waits for the
  // running ones.
  closing.store(true);
  int waits = 0;
  int32_t count = _entranceCount.load();
  while (count > 0) {
    // Past the limit teardown goes ahead with entrances still counted, but the lock below still
    // waits for a thread that holds contextMutex.
    if (waits >= kCloseWaitLimit) {
      LOG(WARNING) << "_entranceCount=" << count << ", force close UnifiedSystem now";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kCloseWaitMillis));
    ++waits;
    count = _entranceCount.load();
    if (waits % kCloseWaitProgressEvery == 0) {
      LOG(INFO) << "wait to close UnifiedSystem, current _entranceCount=" << count << ", retry=" << waits;
    }
  }

  std::lock_guard<std::recursive_mutex> lock(contextMutex);
  // A concurrent second caller gets past the lock only after the first has finished, and then
  // leaves here. This keeps stores from being destroyed twice and the logger from being shut down
  // twice.
  if (tornDown) return;
  tornDown = true;
  const std::string storeUri = unified_path::printable(QvoStrUtil::toCStr(getUri()));
  for (auto& [key, store] : realSystems) {
    if (!store) continue;
    auto realCtx = createRealHandleCtx(store, nullptr);
    store->destroy(realCtx);
    copyHandleCtxError(realCtx, ctx);
  }
  if (fsxSystem) {
    auto realCtx = createRealHandleCtx(fsxSystem, nullptr);
    fsxSystem->destroy(realCtx);
    copyHandleCtxError(realCtx, ctx);
    fsxSystem.reset();
    VLOG(3) << "destroy qvfsx system, uri: " << storeUri;
  }
  for (auto& [identity, auth] : tarvoAuthSystems) {
    auto realCtx = createRealHandleCtx(auth, nullptr);
    auth->destroy(realCtx);
    copyHandleCtxError(realCtx, ctx);
    VLOG(3) << "destroy qvauth system, uri: " << storeUri;
  }
  tarvoAuthSystems.clear();
  tarvoAuthIdentities.clear();
  {
    // Clearing the scopes and marking them closed happen under one lock, so a thread holding
    // checkScopesMutex cannot see one without the other.
    std::lock_guard<std::mutex> scopes(checkScopesMutex);
    checkScopes.clear();
    checkScopesConfig.reset();
    checkScopesClosed = true;
  }
  if (ctx) VLOG(1) << "destroy unified system, uri: " << storeUri;
  // Comes last because the lines above still log. A context that never started the logger must not
  // shut it down for the rest of the process.
  if (loggingInited) {
    QvcomLogging::shutDown();
    loggingInited = false;
  }
}

// ---- capability query ------------------------------------------------------------------------------

bool UnifiedStoreContext::hasCapOf(HandleCtxPtr ctx, int capId, StrPtr path) {
  // The answer is true when either the cache store or the backing store has the capability. A null
  // path asks about the store's own URI; a given path is first translated to the place that really
  // serves it. False can also mean failure, so check ctx to tell the two apart.
  if (!ctx) return false;
  if (path && !checkLegalUri(ctx, path)) return false;
  if (!ctx->isOk()) return false;

  std::string query = QvoStrUtil::toCStr(getUri());
  if (!QvoStrUtil::isEmpty(path)) {
    query = *path;
    // The rewrite comes before the policy match because policies are matched against the resolved
    // URI. If resolving gives null without an error, the path is used unchanged.
    if (isQvfsxPathrewriteEnable(query.c_str())) {
      auto fsx = getFsxSystem();
      if (!fsx) return false;
      auto fsxCtx = createRealHandleCtx(fsx, ctx->getIOContext());
      auto resolved = fsx->getStoreContext()->resolveUri(fsxCtx, std::make_shared<std::string>(query));
      copyHandleCtxError(fsxCtx, ctx);
      if (!ctx->isOk()) return false;
      if (resolved) query = QvoStrUtil::toCStr(resolved->toString());
    }
    if (rootPolicyEnabled) {
      StrPtr policyRoot = findMatchingRootPolicy(query);
      if (policyRoot) {
        std::string target = getRootPolicyTarget(*policyRoot);
        query = policyRoot->size() == query.size() ? target : target + query.substr(policyRoot->size());
      }
    }
  }

  bool cacheAnswer = false;
  if (xengineEnabled) {
    auto fsx = getFsxSystem();
    if (fsx) {
      // Errors on this context are not copied to ctx, so a failing cache store does not keep the
      // backing store from being asked.
      auto fsxCtx = createRealHandleCtx(fsx, nullptr);
      cacheAnswer = fsx->getStoreContext()->hasCapOf(fsxCtx, capId, std::make_shared<std::string>(query));
    }
  }
  // Without a URI there is no backing store to open, so the cache answer stands alone.
  if (query.empty()) return cacheAnswer;

  auto queryPtr = std::make_shared<std::string>(query);
  auto store = getOrCreateRealSystem(ctx, queryPtr);
  // A backing store that cannot be opened makes the result false, whatever the cache store
  // answered.
  if (!ctx->isOk() || !store) return false;
  auto realCtx = createRealHandleCtx(store, ctx->getIOContext());
  bool backendAnswer = store->getStoreContext()->hasCapOf(realCtx, capId, queryPtr);
  return cacheAnswer || backendAnswer;
}

// ---- helpers ---------------------------------------------------------------------------------------

bool UnifiedStoreContext::isLegalUri(const StrPtr& uri) {
  if (!uri) return false;
  return QvcomFastUrl(*uri).isValid();
}

bool UnifiedStoreContext::checkLegalUri(const HandleCtxPtr& ctx, const StrPtr& uri) {
  // Logs the refusal and records it in ctx. With a null ctx the return value is the only sign for
  // the caller.
  if (!isLegalUri(uri)) {
    std::string message = "invalid path " + (uri ? unified_path::printable(*uri) : std::string("<null>"));
    LOG(WARNING) << message;
    HandleError(ctx, QvoStatusCode::INVALID_PATH, message.c_str());
    return false;
  }
  // uri can be dereferenced here because isLegalUri has already refused null.
  if (!xengineEnabled && uri->rfind("tarvo://", 0) == 0) {
    std::string message =
        "invalid path " + unified_path::printable(*uri) + " because fs.xengine tarvofsx is not enabled!";
    LOG(WARNING) << message;
    HandleError(ctx, QvoStatusCode::INVALID_PATH, message.c_str());
    return false;
  }
  return true;
}

UnifiedStoreContext::HandleCtxPtr UnifiedStoreContext::createRealHandleCtx(const std::shared_ptr<QvoStore>& store,
                                                                          const std::shared_ptr<QvoIOContext>& io) {
  // A null store gives a null context, so callers check the store before using the result.
  if (!store) return nullptr;
  return store->createStoreHandleCtx(io);
}

void UnifiedStoreContext::copyHandleCtxError(const std::shared_ptr<QvoHandleCtx>& from,
                                             const std::shared_ptr<QvoHandleCtx>& to) {
  // Code and message are overwritten even when the source is ok, so an earlier error in the target
  // does not survive the copy.
  if (!from || !to) return;
  to->setErrCode(from->getErrCode());
  to->setErrMsg(from->getErrMsg());
}

void UnifiedStoreContext::HandleError(const std::shared_ptr<QvoHandleCtx>& ctx, int32_t code, const char* message) {
  HandleError(ctx, code, QvoStrUtil::toPtr(message));
}

void UnifiedStoreContext::HandleError(const std::shared_ptr<QvoHandleCtx>& ctx, int32_t code, const StrPtr& message) {
  // A null context drops the error, which lets callers with an optional context report without a
  // check. An existing error is replaced.
  if (!ctx) return;
  ctx->setErrCode(code);
  ctx->setErrMsg(message);
}

std::string UnifiedStoreContext::ctxToString(const std::shared_ptr<QvoHandleCtx>& ctx) {
  // A null context reads as "ok", the same as one without an error.
  if (!ctx || ctx->isOk()) return "ok";
  return "code=" + std::to_string(ctx->getErrCode()) + ", msg=" + QvoStrUtil::toPrint(ctx->getErrMsg());
}

std::shared_ptr<QvoStoreConfig> UnifiedStoreContext::cloneInitConfig() const {
  auto copy = std::make_shared<QvoStoreConfig>();
  // Despite the name, the copy comes from the loaded configuration, so it includes the user agent
  // values init added. Before init it is empty. The map is copied, so changes to the result do not
  // reach this context.
  auto config = getUnifiedConfig();
  if (config) copy->getAll() = config->getAll();
  return copy;
}

std::vector<std::string> UnifiedStoreContext::getRealSystemKeys() {
  // The keys are copied under the lock, so the list stays usable after it is released but may no
  // longer match the map.
  std::lock_guard<std::recursive_mutex> lock(contextMutex);
  std::vector<std::string> keys;
  keys.reserve(realSystems.size());
  for (const auto& entry : realSystems) keys.push_back(entry.first);
  return keys;
}
