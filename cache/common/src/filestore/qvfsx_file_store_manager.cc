#include "filestore/qvfsx_file_store_manager.h"

#include <condition_variable>
#include <utility>

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_local_file_store.h"
#include "filestore/qvfsx_object_stores.h"
#include "filestore/qvfsx_wyke_file_store.h"
#include "format/qvfsx_path.h"

namespace {

void setStatus(QvfsxCtxRef ctx, int32_t code, const std::string& message) {
  if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
  ctx->setError(code, message);
}

}  // namespace

bool QvfsxFileStoreManager::supportScheme(const std::string& scheme) {
  for (const char* served : {"vos", "s3", "s3a", "cos", "hdfs", "local", "obs", "wyke"}) {
    if (scheme == served) return true;
  }
  return false;
}

QvfsxFileStoreManager::QvfsxFileStoreManager(std::string name) : _name(std::move(name)) {}

QvfsxFileStoreManager::~QvfsxFileStoreManager() {
  std::atomic_store(&_localStore, std::shared_ptr<QvfsxFileStore>());
  _vosStores.clear();
  _s3Stores.clear();
  _wykeStores.clear();
}

std::shared_ptr<QvfsxFileStore> QvfsxFileStoreManager::newVosStore(const std::shared_ptr<std::string>& root) {
  return std::make_shared<QvfsxVosFileStore>(root);
}

std::shared_ptr<QvfsxFileStore> QvfsxFileStoreManager::newS3Store(const std::shared_ptr<std::string>& root) {
  return std::make_shared<QvfsxS3FileStore>(root);
}

std::shared_ptr<QvfsxFileStore> QvfsxFileStoreManager::newWykeStore(const std::shared_ptr<std::string>& root,
                                                                    const std::shared_ptr<std::string>& user) {
  return std::make_shared<QvfsxWykeFileStore>(root, user);
}

QvfsxFileStoreManager::StorePtr QvfsxFileStoreManager::getFileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                                                    ConfPtr conf) {
  if (path == nullptr || !path->isValid()) {
    LOG(WARNING) << "Input path is invalid.";
    return nullptr;
  }
  if (conf != nullptr && conf->checkWykeBucket(path)) {
    path->setWykePathFlag();
  }
  if (path->isVosPath()) return getVosFileStore(ctx, path, std::move(conf));
  if (path->isWykePath()) return getWykeFileStore(ctx, path, std::move(conf));
  if (path->isS3Path()) return getS3FileStore(ctx, path, std::move(conf));
  if (path->isLocalPath()) {
    auto local = getLocalFileStore(ctx, path, std::move(conf));
    local->forceSync(path);
    return local;
  }
  LOG(ERROR) << "Unknown scheme!";
  setStatus(ctx, QvfsxErrorCode::kParseError, "Unknown scheme for initialize QvfsxFileStore.");
  return nullptr;
}

struct QvfsxFileStoreManager::Startup {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  StorePtr store;  // null when the start-up failed; then its status:
  int32_t code = 0;
  std::shared_ptr<std::string> message;
};

QvfsxFileStoreManager::StorePtr QvfsxFileStoreManager::getKeyed(QvfsxCtxRef ctx, StoreMap& map,
                                                                const std::string& key, const char* kind,
                                                                ConfPtr& conf, const std::function<StorePtr()>& make) {
  std::shared_ptr<Startup> startup;
  bool starter = false;
  {
    std::lock_guard<std::mutex> guard(_lock);
    if (auto cached = map.get(key)) {
      VLOG(99) << "Get cached " << kind << ", key " << key;
      return *cached;
    }
    auto& slot = _startups[{&map, key}];
    if (slot == nullptr) {
      slot = std::make_shared<Startup>();
      starter = true;
    }
    startup = slot;
  }
  if (starter) {
    return startStore(ctx, map, key, kind, conf, make, *startup);
  }
  std::unique_lock<std::mutex> wait(startup->mu);
  startup->cv.wait(wait, [&] { return startup->done; });
  if (startup->store == nullptr) {
    if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
    ctx->setError(startup->code, startup->message);
  }
  return startup->store;
}

QvfsxFileStoreManager::StorePtr QvfsxFileStoreManager::startStore(QvfsxCtxRef ctx, StoreMap& map,
                                                                  const std::string& key, const char* kind,
                                                                  ConfPtr& conf, const std::function<StorePtr()>& make,
                                                                  Startup& startup) {
  // Ends the start-up: a store is cached before it is taken out of the start-ups, so that a
  // request finds one or the other; the waiters take the outcome.
  const auto finish = [&](const StorePtr& store, int32_t code, std::shared_ptr<std::string> message) {
    {
      std::lock_guard<std::mutex> guard(_lock);
      if (store != nullptr) map.insert(key, store);
      _startups.erase({&map, key});
    }
    std::lock_guard<std::mutex> guard(startup.mu);
    startup.store = store;
    startup.code = code;
    startup.message = std::move(message);
    startup.done = true;
    startup.cv.notify_all();
  };
  StorePtr store;
  try {
    store = make();
    store->init(ctx, conf);
  } catch (...) {
    finish(nullptr, QvfsxErrorCode::kLackOfComponent,
           std::make_shared<std::string>(std::string("Initialize ") + kind + " failed"));
    throw;
  }
  if (ctx != nullptr && ctx->isOk()) {
    LOG(INFO) << "Initialize " << kind << " success.";
    finish(store, 0, nullptr);
    return store;
  }
  auto cause = ctx != nullptr ? ctx->getErrMsg() : nullptr;
  const std::string message =
      std::string("Initialize ") + kind + " failed, cause " + (cause != nullptr ? *cause : std::string("<null>"));
  LOG(ERROR) << message;
  if (ctx == nullptr) {
    // A store's init always leaves a context; keep the failure visible if one did not.
    setStatus(ctx, QvfsxErrorCode::kLackOfComponent, message);
  } else {
    ctx->setError(ctx->getErrCode(), message);
  }
  finish(nullptr, ctx->getErrCode(), ctx->getErrMsg());
  return nullptr;
}

QvfsxFileStoreManager::StorePtr QvfsxFileStoreManager::getVosFileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                                                       ConfPtr conf) {
  auto root = std::make_shared<std::string>(path->getRoot());
  return getKeyed(ctx, _vosStores, *root, "QvfsxVosFileStore", conf, [&] { return newVosStore(root); });
}

QvfsxFileStoreManager::StorePtr QvfsxFileStoreManager::getS3FileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                                                      ConfPtr conf) {
  auto root = std::make_shared<std::string>(path->getRoot());
  return getKeyed(ctx, _s3Stores, *root, "QvfsxS3FileStore", conf, [&] { return newS3Store(root); });
}

QvfsxFileStoreManager::StorePtr QvfsxFileStoreManager::getWykeFileStore(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                                                        ConfPtr conf) {
  auto user = conf != nullptr ? conf->getUser(path) : nullptr;
  if (user == nullptr || user->empty()) {
    LOG(ERROR) << "QvfsxWykeFileStore need user name.";
    setStatus(ctx, QvfsxErrorCode::kNeedUserName, "QvfsxWykeFileStore need user name.");
    return nullptr;
  }
  auto root = std::make_shared<std::string>(path->getRoot());
  return getKeyed(ctx, _wykeStores, *root + "-" + *user, "QvfsxWykeFileStore", conf,
                  [&] { return newWykeStore(root, user); });
}

QvfsxFileStoreManager::StorePtr QvfsxFileStoreManager::getLocalFileStore(QvfsxCtxRef ctx, const QvfsxPathPtr&,
                                                                         ConfPtr conf) {
  if (auto local = std::atomic_load(&_localStore)) return local;
  std::lock_guard<std::mutex> guard(_localLock);
  auto local = std::atomic_load(&_localStore);
  if (local == nullptr) {
    LOG(INFO) << "Initialize QvfsxLocalFileStore success,";
    local = std::make_shared<QvfsxLocalFileStore>();
    local->init(ctx, conf);
    std::atomic_store(&_localStore, local);
  }
  return local;
}
